#!/usr/bin/env python3
"""portbench on the kernel's real serial drivers: the cases that a
pseudo-terminal cannot make honestly, run in a virtual machine (vm.py)
against its 16550 UART and its FTDI USB adapter, with the far end of both
played on this host by portbench-vdevice.

One line a case, then a summary; exit status 1 if any case failed, 2 if the
rig itself could not run.
Usage: rig.py [--keep-log] [CASE ...]
"""

import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import rigkit  # noqa: E402
import vm  # noqa: E402

BUILD = vm.REPO / "build" / "default"
CLI = BUILD / "bin" / "portbench-cli"
VDEVICE = BUILD / "bin" / "portbench-vdevice"
CYCLES = BUILD / "bench" / "bench_cycles"

DEV = {"uart": "/dev/ttyS1", "ftdi": "/dev/ttyUSB0"}
OTHER = {"uart": "ftdi", "ftdi": "uart"}
NOBODY_IN_DIALOUT = "setpriv --reuid=65534 --regid=65534 --groups=20"
NOBODY = "setpriv --reuid=65534 --regid=65534 --clear-groups"
ASYNC_LOW_LATENCY = 1 << 13


class CaseFailed(Exception):
    pass


class EmulatorStuck(CaseFailed):
    """QEMU did not carry out a device_del it was given (7.2 has hung in one with the adapter busy)."""


def check(cond, why):
    if not cond:
        raise CaseFailed(why)


qt_warnings = rigkit.qt_warnings


class FarEnd:
    """portbench-vdevice on the host side of the guest's two ports."""

    def __init__(self, rig, mode, out, inn, pace=True, timing=False, extra=(), control=False):
        self.rig = rig
        self.out_path = rig.work / f"vdevice-{rig.far_count}.out"
        self.timing = rig.work / f"vdevice-{rig.far_count}.timing" if timing else None
        self.record_path = rig.work / f"vdevice-{rig.far_count}.record"
        rig.far_count += 1
        # The guest's UART and USB stacks can pause a few ms inside a probe under
        # emulation, which a 2 ms end-of-probe gap would cut in two.
        cmd = [str(VDEVICE), "--out-tty", rig.machine.ptys[out], "--in-tty", rig.machine.ptys[inn],
               "--gap", "30", "--record", str(self.record_path), *extra, mode]
        if pace:
            cmd.append("--pace")
        if self.timing:
            cmd += ["--timing", str(self.timing)]
        self.out = open(self.out_path, "w")
        self.proc = subprocess.Popen(cmd, stdout=self.out, stderr=subprocess.STDOUT,
                                     stdin=subprocess.PIPE if control else subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while "far end" not in self.text():
            check(self.proc.poll() is None, f"the virtual device ended at once: {self.text()!r}")
            check(time.monotonic() < deadline, "the virtual device did not start within 10 s")
            time.sleep(0.05)

    def text(self):
        return self.out_path.read_text(errors="replace")

    def record(self):
        """The far end's record so far: one dict an event."""
        if not self.record_path.exists():
            return []
        return [json.loads(line) for line in self.record_path.read_text().splitlines() if line.endswith("}")]

    def command(self, line):
        """One line on the far end's standard input (with control=True)."""
        self.proc.stdin.write(f"{line}\n".encode())
        self.proc.stdin.flush()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        if self.proc.stdin:
            self.proc.stdin.close()
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self.out.close()
        check(self.proc.returncode == 0, f"the virtual device failed: {self.text()[-300:]!r}")


class Rig:
    def __init__(self, work, console_log):
        self.work = Path(work)
        self.machine = vm.Machine(work, console_log)
        self.far_count = 0
        self.summary = None
        self.figures = []

    def boot(self):
        """The machine started, udev running in it."""
        self.machine.start()
        self.ok("SYSTEMD_IGNORE_CHROOT=1 /lib/systemd/systemd-udevd --daemon && udevadm trigger --action=add "
                "&& udevadm settle -t 60")

    def emulator_crashed(self):
        """QEMU itself ended by a signal (QEMU 7.2 has crashed at device_del, SIGSEGV in its own code):
        the signal's number, or 0 while it runs or after it ended of its own accord."""
        code = self.machine.proc.poll() if self.machine.proc is not None else None
        return -code if code is not None and code < 0 else 0

    def reboot_after_crash(self, what, stuck=None):
        """A fresh machine after QEMU crashed or hung in a device_del (Stuck: what it said), said
        plainly: a fault of the emulator, not of what ran in it."""
        fault = f"hung ({stuck})" if stuck else f"ended by signal {self.emulator_crashed()}"
        print(f"vm-test: QEMU {fault} during {what}: a fault of the emulator, not of "
              f"portbench (its stderr: {self.machine.workdir / 'qemu.stderr'}); a fresh boot, and {what} "
              f"once more", flush=True)
        self.machine.stop()
        self.machine = vm.Machine(self.work, self.machine.log)
        self.boot()

    def far(self, mode, out, inn, **kw):
        return FarEnd(self, mode, out, inn, **kw)

    def sh(self, command, timeout=60):
        return self.machine.sh(command, timeout)

    def ok(self, command, timeout=60):
        rc, out = self.sh(command, timeout)
        check(rc == 0, f"`{command}` gave status {rc}: {out.strip()[-400:]!r}")
        return out

    def wait_guest(self, condition, timeout, what):
        """Polls a shell condition in the guest, bounded inside the guest too."""
        tenths = int(timeout * 10)
        rc, _ = self.sh(f"for i in $(seq {tenths}); do {condition} && exit 0; sleep 0.1; done; exit 1",
                        timeout + 30)
        check(rc == 0, f"{what} did not happen within {timeout} s")

    @staticmethod
    def with_summary(name, args):
        """A run's arguments with its summary for scripts asked for, in /tmp/NAME.json."""
        return f"{args} --summary-json /tmp/{name}.json" if args.split()[0] in ("echo", "pairs") else args

    def read_summary(self, name):
        """The summary for scripts of the last run called NAME (None for a command that writes none)."""
        rc, text = self.sh(f"cat /tmp/{name}.json")
        self.summary = json.loads(text) if rc == 0 else None
        if rc == 0:
            problems = rigkit.schema_problems(text)
            check(not problems, f"the summary of {name} does not fit the schema: {problems}")
        return self.summary

    def cli(self, args, timeout=120):
        """portbench-cli in the guest: (status, stdout, stderr); its summary for scripts in self.summary."""
        rc, out = self.sh(f"rm -f /tmp/cli.json; {CLI} {self.with_summary('cli', args)} >/tmp/cli.out "
                          f"2>/tmp/cli.err; s=$?; cat /tmp/cli.out; echo @@stderr; cat /tmp/cli.err; exit $s",
                          timeout)
        stdout, _, stderr = out.partition("@@stderr\n")
        self.no_qt_warnings(stderr)
        self.read_summary("cli")
        return rc, stdout, stderr

    def start(self, name, args):
        """A portbench-cli run in the background; its PID and, once it ends, its status are kept."""
        self.ok(f"rm -f /tmp/{name}.*; ( {CLI} {self.with_summary(name, args)} >/tmp/{name}.out "
                f"2>/tmp/{name}.err & echo $! >/tmp/{name}.pid; "
                f"wait $!; echo $? >/tmp/{name}.status ) >/dev/null 2>&1 & "
                f"for i in $(seq 50); do test -s /tmp/{name}.pid && exit 0; sleep 0.1; done; exit 1")

    def finish(self, name, timeout):
        """Waits for a background run to end: (status, stdout, stderr)."""
        self.wait_guest(f"test -s /tmp/{name}.status", timeout, f"the end of the {name} run")
        rc = int(self.ok(f"cat /tmp/{name}.status").strip())
        stdout = self.ok(f"cat /tmp/{name}.out")
        stderr = self.ok(f"cat /tmp/{name}.err")
        self.no_qt_warnings(stderr)
        self.read_summary(name)
        return rc, stdout, stderr

    @staticmethod
    def no_qt_warnings(stderr):
        bad = qt_warnings(stderr)
        check(not bad, f"Qt warned: {bad[:3]}")

    def stty(self, dev):
        return self.ok(f"stty -F {dev} -a")

    def opened(self, dev, timeout=20):
        self.wait_guest(f"test -e {rigkit.lock_file(dev)}", timeout, f"portbench's open of {dev}")


def flags(stty_text):
    """The flags and speed from `stty -a`, as a set of words."""
    words = set(re.findall(r"(?<![\w-])-?[a-z0-9]+(?![\w=])", stty_text.split(";")[-1]))
    speed = re.search(r"speed (\d+) baud", stty_text)
    return words | ({f"speed={speed.group(1)}"} if speed else set())


# ---- the cases ----

def flags_of_a_run(r, name, args):
    """An echo run from the UART to the FTDI against an echoing far end: its status and standard error,
    and both ports' flags while it ran."""
    with r.far("echo", "uart", "ftdi"):
        r.start(name, f"echo --out {DEV['uart']} --in {DEV['ftdi']} {args}")
        r.opened(DEV["uart"])
        r.opened(DEV["ftdi"])
        during = {p: flags(r.stty(DEV[p])) for p in DEV}
        rc, _, err = r.finish(name, 30)
    return rc, err, during


def check_as_found(r, before):
    """Both ports' flags now are those found before (echo aside: the far end is never echoed to)."""
    after = {p: flags(r.stty(DEV[p])) for p in DEV}
    for p in DEV:
        drop = {w for w in before[p] | after[p] if "echo" in w}
        check(before[p] - drop == after[p] - drop,
              f"{p} after close differs from before open: gone {sorted(before[p] - after[p] - drop)}, "
              f"new {sorted(after[p] - before[p] - drop)}")


def case_line_format(r):
    """19200 7E1 from the real drivers while a run is active; what was found comes back after."""
    before = {p: flags(r.stty(DEV[p])) for p in DEV}
    rc, err, during = flags_of_a_run(r, "lf", "--duration 6")
    check(rc == 0, f"the run was not clean (status {rc}): {err.strip()[-300:]!r}")
    want = {f"speed={rigkit.TEST_BAUD}", f"cs{rigkit.TEST_DATA_BITS}",
            "parenb", "-parodd", "-cstopb", "-cmspar", "istrip", "-ixon", "-ixoff"}
    for p in DEV:
        missing = want - during[p]
        check(not missing, f"{p} while running lacks {sorted(missing)}")
    check_as_found(r, before)
    return (f"both ports {rigkit.TEST_BAUD} cs{rigkit.TEST_DATA_BITS} parenb -parodd -cstopb -cmspar istrip"
            " -ixon -ixoff; restored after")


def case_line_option(r):
    """--line on the real drivers: a format they take is set on both ports for the run; one they do not
    (6 data bits on the FTDI, a rate past the 16550's clock) is refused with what the driver holds."""
    before = {p: flags(r.stty(DEV[p])) for p in DEV}
    rc, err, during = flags_of_a_run(r, "lo", "--line 115200,8N1 --duration 5")
    check(rc == 0, f"echo at 115200,8N1: status {rc}: {err.strip()[-300:]!r}")
    check("line: 115200,8N1" in err, f"the summary does not name the format: {err.strip()[-300:]!r}")
    for p in DEV:
        missing = {"speed=115200", "cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff"} - during[p]
        check(not missing, f"{p} at --line 115200,8N1 lacks {sorted(missing)}")
    refused = {}
    for port, line in (("ftdi", "115200,6N1"), ("uart", "250000,8N1")):
        rc, _, err = r.cli(f"pairs --out {DEV[port]} --line {line} --count 1")
        said = next((l for l in err.splitlines() if "did not take" in l), "")
        check(rc == 2 and f"did not take {line}: it holds" in said,
              f"{port} at {line}: status {rc}, not refused: {err.strip()[-300:]!r}")
        refused[port] = said.split(": ", 2)[-1]
    check_as_found(r, before)
    return ("115200,8N1 on both, clean; refused: " + "; ".join(f"{p} {why!r}" for p, why in refused.items())
            + "; both restored after")


def echo_run(r, out, inn, count, mode="echo", timing=True):
    with r.far(mode, out, inn, timing=timing) as f:
        rc, stdout, stderr = r.cli(f"echo --out {DEV[out]} --in {DEV[inn]} --count {count}"
                                   f" --timings /tmp/rt.csv", timeout=count + 60)
        csv = r.ok("cat /tmp/rt.csv")
    return rc, stdout, stderr, csv, f


def percentile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(p / 100 * (len(v) - 1) + 0.5))] if v else 0


def case_echo_across(r):
    """The Echo Test between the two drivers, both ways, at wire pace."""
    notes = []
    for out, inn in (("uart", "ftdi"), ("ftdi", "uart")):
        rc, stdout, stderr, csv, far = echo_run(r, out, inn, 300)
        check(rc == 0, f"{out} out, {inn} in: status {rc}: {stdout.strip()[-300:]!r}")
        rows = [l.split(",") for l in csv.strip().splitlines()[1:]]
        verdicts = {row[4] for row in rows}
        check(len(rows) == 300 and verdicts == {"clean"}, f"{out}->{inn}: verdicts {verdicts} over {len(rows)}")
        trips = [float(row[3]) for row in rows if row[3]]
        figures = subprocess.run([str(CYCLES), str(far.timing)], capture_output=True, text=True)
        check(figures.returncode == 0, f"bench_cycles: {figures.stderr.strip()}")
        row = (f"| {out} out, {inn} in | round trip p50 {percentile(trips, 50):.1f} / p90 "
               f"{percentile(trips, 90):.1f} / p99 {percentile(trips, 99):.1f} ms | {figures.stdout.strip()} |")
        r.figures.append(row)
        notes.append(f"{out}->{inn} 300 clean, round trip p50 {percentile(trips, 50):.0f} ms")
    return "; ".join(notes)


def case_seven_bits(r):
    """Bit 7 set on every byte of the reply: the real line discipline strips it."""
    notes = []
    for mode in ("high-bit", "wrong-parity"):
        for out, inn in (("uart", "ftdi"), ("ftdi", "uart")):
            rc, stdout, _, csv, _ = echo_run(r, out, inn, 40, mode=mode, timing=False)
            check(rc == 0, f"{mode}, {inn} in: status {rc}: {stdout.strip()[-300:]!r}")
            notes.append(f"{mode} into {inn}")
    return "clean: " + ", ".join(notes)


def sentences(far):
    """Every sentence the far end took, from its record: ("OK" or "BAD", "$GPGGA" or ...)."""
    return [("OK" if e["ok"] else "BAD", e["text"][:6]) for e in far.record() if e["event"] == "sentence"]


def case_send_pairs(r):
    """Two sentences a second at the UART's pace; Disconnect after a pair loses none of it."""
    with r.far("gps-sink", "uart", "ftdi", timing=True) as f:
        rc, stdout, stderr = r.cli(f"pairs --out {DEV['uart']} --duration 6", timeout=60)
        check(rc == 0, f"pairs: status {rc}: {stderr.strip()[-300:]!r}")
        time.sleep(0.5)
        got = sentences(f)
        bad = [g for g in got if not g[0].startswith("OK")]
        check(not bad, f"sentences that did not parse: {bad[:3]}")
        kinds = [g[1] for g in got]
        check(5 <= kinds.count("$GPGGA") <= 7 and kinds.count("$GPGGA") == kinds.count("$GPRMC"),
              f"in 6 s: {kinds.count('$GPGGA')} GGA, {kinds.count('$GPRMC')} RMC")
        stamps = [(w, int(t)) for t, w in re.findall(r"^sentence (\d+) (\S+)", f.timing.read_text(), re.M)]
        gga = [t for w, t in stamps if w == "$GPGGA"]
        gaps = [(b - a) / 1e6 for a, b in zip(gga, gga[1:])]
        check(all(900 < g < 1100 for g in gaps), f"GGA to GGA gaps {gaps} ms")
        # QEMU's 16550 empties its FIFO at once, whatever the rate: the spread
        # shows whether anything paced the pair.
        rmc = [t for w, t in stamps if w == "$GPRMC"]
        spread = [(b - a) / 1e6 for a, b in zip(gga, rmc)]
        n0 = len(got)
        rc, _, stderr = r.cli(f"pairs --out {DEV['uart']} --count 1", timeout=60)
        check(rc == 0, f"pairs --count 1: status {rc}: {stderr.strip()[-300:]!r}")
        time.sleep(0.5)
        last = sentences(f)[n0:]
        check([g[1] for g in last] == ["$GPGGA", "$GPRMC"] and all(g[0] == "OK" for g in last),
              f"after a Disconnect right after one pair the far end got {last}")
    return (f"{len(gga)} pairs, GGA gaps {min(gaps):.0f}-{max(gaps):.0f} ms, GGA first byte to RMC first byte "
            f"{min(spread):.0f}-{max(spread):.0f} ms; the pair before Disconnect arrived whole")


def device_faults(far):
    """What the far end's record shows it did wrong itself: probes it cut in two or read as one (each
    probe holds one '='), replies it wrote 900 ms or more after their probe; and the lines it wrote."""
    starts, faults, written = [], 0, []
    for e in far.record():
        if e["event"] == "probe":
            starts.append(e["ns"])
            faults += bytes.fromhex(e["hex"]).count(b"=") != 1
        elif e["event"] == "in":
            if len(written) < len(starts) and e["ns"] - starts[len(written)] >= 900_000_000:
                faults += 1
            written.append(bytes.fromhex(e["hex"]).rstrip(b"\r").decode("latin-1"))
    return faults, written


def check_echo(far, rc, stdout, what):
    """An Echo Test against an echoing far end is clean, or its verdicts are all the far end's own, as
    its record shows: an emulated port can pause past the far end's gap inside a probe on a busy host.
    Each such fault accounts for a timeout and the mismatch after it; a mismatch against a line the
    far end never wrote, or more verdicts than its faults explain, fails. Returns a note, if any."""
    if rc == 0:
        return ""
    faults, written = device_faults(far)
    lines = stdout.splitlines()
    verdicts = 0
    for i, line in enumerate(lines):
        if line.endswith("] Timeout."):
            verdicts += 1
        elif line.endswith("] Data mismatch:"):
            verdicts += 1
            received = lines[i + 1].split(" <> ")[0] if i + 1 < len(lines) else ""
            check(received in written, f"{what}: a mismatch against a line the far end never wrote, "
                                       f"{received!r}: {stdout.strip()[-300:]!r}")
    check(rc == 1 and 0 < verdicts <= 2 * faults,
          f"{what}: status {rc}, {verdicts} verdicts, {faults} of them explained by the far end: "
          f"{stdout.strip()[-300:]!r}")
    return f" ({verdicts} verdicts the far end's own: {faults} probes it cut wrong or answered late)"


def drain(fd, quiet=0.5, limit=30):
    """Reads and drops what a far end holds, until it has been quiet a while."""
    got, last, t0 = 0, time.monotonic(), time.monotonic()
    while time.monotonic() - last < quiet and time.monotonic() - t0 < limit:
        try:
            chunk = os.read(fd, 65536)
            got += len(chunk)
            last = time.monotonic()
        except BlockingIOError:
            time.sleep(0.02)
    return got


def case_stalled_uart(r):
    """A far end that stops reading: the UART's queue really fills; each send gives up at its bound and
    drops what stays queued, so Disconnect does not wait out the driver's 30 s closing wait."""
    fd = open_far(r, "uart", os.O_NONBLOCK)
    try:
        # QEMU notices a reopened host side only on its once-a-second poll, and until then drops
        # what the host side cannot take at once: a fill in that window never stalls the UART.
        time.sleep(1.5)
        stalled = False
        for _ in range(3):
            # Fill everything between the UART and the far end that nobody reads.
            r.sh(f"timeout -s KILL 8 sh -c 'head -c 400000 /dev/zero > {DEV['uart']}'", timeout=60)
            # Stalled when a write of twice the driver's queue cannot finish.
            probe, _ = r.sh(f"timeout -s KILL 2 sh -c 'head -c 8192 /dev/zero > {DEV['uart']}'", timeout=30)
            stalled = probe != 0
            if stalled:
                break
        check(stalled, "three fills of the UART never stalled it: the far end took what it was sent")
        rc, out = r.sh(f"t0=$(date +%s%N); {CLI} pairs --out {DEV['uart']} --count 2 --summary-json /tmp/st.json "
                       f">/tmp/st.out 2>/tmp/st.err; "
                       f"s=$?; echo took $(( ($(date +%s%N) - t0) / 1000000 )) ms status $s; cat /tmp/st.out "
                       f"/tmp/st.err", timeout=90)
        took = int(re.search(r"took (\d+) ms", out).group(1))
        status = int(re.search(r"status (\d+)", out).group(1))
        queued = r.ok(SERIAL_OUTQ + DEV["uart"]).strip()
        summary = r.read_summary("st")
    finally:
        dropped = drain(fd)
        os.close(fd)
    check(took < 10000, f"two sends and a Disconnect on a stalled UART took {took} ms: {out.strip()[-300:]!r}")
    check(queued == "0", f"output still queued in the UART after Disconnect: {queued}")
    check(status == 1 and summary and summary["written_short"] == 2,
          f"the run did not report both sends short: {out.strip()!r}")
    return (f"pairs --count 2 against a far end that reads nothing: {took} ms, status {status}, nothing left "
            f"queued; {dropped} bytes drained from the far end afterwards")


def case_busy(r):
    """Locks, exclusive mode against a second user, the dialout group, by-id names and link."""
    uart = Path(DEV["uart"]).name
    lock = f"/run/lock/LCK..{uart}"
    with r.far("echo", "uart", "ftdi", pace=False):
        r.ok(f"sleep 300 >/dev/null 2>&1 & printf '%10d\\n' $! > {lock}")
        held = r.ok(f"cat {lock}")
        rc, stdout, stderr = r.cli(f"echo --out {DEV['uart']} --in {DEV['ftdi']} --count 3")
        check(rc == 2, f"a live lock: status {rc}, not 2")
        check(re.search(r"lock", stderr + stdout, re.I), f"a live lock: no word of it: {stderr.strip()!r}")
        check(r.ok(f"cat {lock}") == held, "the live lock was touched")
        r.ok(f"kill $(cat {lock}); sh -c 'echo $$' > /tmp/gone; printf '%10d\\n' $(cat /tmp/gone) > {lock}")
        rc, stdout, stderr = r.cli(f"echo --out {DEV['uart']} --in {DEV['ftdi']} --count 5")
        check(rc == 0, f"a stale lock: status {rc}: {stderr.strip()[-200:]!r}")
        check(r.sh(f"test -e {lock}")[0] != 0, "the stale lock taken over was left behind")
        # A second program opening after portbench gets the driver's refusal.
        # The run outlasts the checks on a slowed guest; a port it no longer held would let `cat`
        # wait for bytes, so the wait is bounded.
        r.start("busy", f"echo --out {DEV['uart']} --in {DEV['ftdi']} --duration 15")
        r.opened(DEV["uart"])
        r.opened(DEV["ftdi"])
        refusals = {}
        for p in DEV:
            _, out = r.sh(f"{NOBODY_IN_DIALOUT} timeout 5 cat {DEV[p]} 2>&1 | head -1")
            refusals[p] = out.strip()
        rc, _, _ = r.finish("busy", 30)
        check(rc == 0, f"the run beside the refused opener: status {rc}")
    for p, why in refusals.items():
        check("busy" in why.lower(), f"a second user opening {p} got {why!r}, not the driver's busy")
    # udev: by-id name, vendor, product, serial, and who may open.
    ls = r.ok(f"stat -c '%U:%G %a' {DEV['ftdi']} {DEV['uart']}")
    check(ls.split() == ["root:dialout", "660"] * 2, f"udev did not give the ports to dialout: {ls!r}")
    rc, ports, _ = r.cli("ports")
    check(rc == 0 and vm.FTDI_BY_ID in ports and "QEMU USB SERIAL" in ports and vm.FTDI_SERIAL in ports,
          f"ports does not show the adapter's by-id name, product and serial: {ports!r}")
    # From a copy in the guest: the build tree may sit where only its owner may enter.
    rc, out = r.sh(f"install -m 755 {CLI} /tmp/cli-for-nobody && {NOBODY} env HOME=/tmp /tmp/cli-for-nobody ports --json")
    listed = json.loads(out) if rc == 0 else {}
    devices = [p["device"] for p in listed.get("ports", []) if p["device"]] + listed.get("unnumbered", [])
    ours = {d["path"]: d for d in devices if d["path"] in (DEV["uart"], DEV["ftdi"])}.values()
    check(len(ours) == 2 and all(not d["openable"] and d["group"] == "dialout" for d in ours),
          f"ports for a user outside dialout does not say so: {out!r}")
    r.ok(f"{CLI} link 9 {vm.FTDI_BY_ID}")
    with r.far("echo", "uart", "ftdi") as far:
        rc, stdout, _ = r.cli("echo --out 2 --in 9 --count 20")
    check_echo(far, rc, stdout, "COM2 to COM9 (linked by its by-id name)")
    return ("live lock refused and untouched; stale lock taken over and removed; second user: "
            + "; ".join(f"{p} {why!r}" for p, why in refusals.items())
            + "; ports shows by-id, product, serial, and 'not openable' outside dialout; link 9 by-id runs")


def case_other_opener(r):
    """A program that opened the port before us with no lock (as ser2net does, as root past the exclusive
    mode) is named by the companion and by ports, and --exclusive refuses the port."""
    notes = []
    for p in DEV:
        r.ok(f"sleep 60 < {DEV[p]} > /dev/null 2>&1 & echo $! > /tmp/holder.pid")
        holder = r.ok("cat /tmp/holder.pid").strip()
        try:
            rc, _, err = r.cli(f"pairs --out {DEV[p]} --count 1")
            check(rc == 0 and f"open in another program too: sleep ({holder})" in err,
                  f"{p}: the opener before us is not named: status {rc}: {err.strip()[-300:]!r}")
            rc, _, err = r.cli(f"pairs --out {DEV[p]} --count 1 --exclusive")
            check(rc == 2 and r.summary and r.summary["refused"][0]["cause"] == "open-elsewhere",
                  f"{p} with --exclusive: status {rc}: {err.strip()[-300:]!r}")
            rc, listed = r.sh(f"{CLI} ports --json")
            devices = json.loads(listed) if rc == 0 else {}
            rows = [d["device"] for d in devices.get("ports", []) if d.get("device")] + devices.get("unnumbered", [])
            open_by = [d["open_by"] for d in rows if d["path"] == DEV[p]]
            check(open_by and {"pid": int(holder), "process": "sleep"} in open_by[0],
                  f"{p}: ports does not show the opener: {open_by!r}")
        finally:
            r.sh(f"kill {holder}")
        notes.append(f"{p}: named, refused with --exclusive, in ports")
    return "; ".join(notes)


def case_console(r):
    """The guest's kernel console (console=ttyS0) is named by ports, and every test refuses it with 2, naming
    it, unless --force; the test UART beside it (ttyS1) is no console."""
    rc, listed = r.sh(f"{CLI} ports --json")
    devices = json.loads(listed) if rc == 0 else {}
    rows = [d["device"] for d in devices.get("ports", []) if d.get("device")] + devices.get("unnumbered", [])
    consoles = sorted(d["path"] for d in rows if d.get("console"))
    check(consoles == ["/dev/ttyS0"], f"ports --json names as the console {consoles!r}, not /dev/ttyS0")
    _, text = r.sh(f"{CLI} ports")
    console_rows = [line for line in text.splitlines() if "/dev/ttyS0 " in line]
    check(console_rows and "[the kernel's console: tests refuse it without --force]" in console_rows[0]
          and not any("console" in line for line in text.splitlines() if "/dev/ttyS1 " in line),
          f"ports does not say the console: {text!r}")
    for args in ("lines --port /dev/ttyS0", "loop --port /dev/ttyS0 --bytes 100", "pairs --out 1 --count 1",
                 f"echo --out /dev/ttyS0 --in {DEV['uart']} --count 1"):
        rc, _, err = r.cli(args, timeout=30)
        check(rc == 2 and "is the kernel's console: a test would write to it" in err and "--force" in err,
              f"{args}: status {rc}: {err.strip()[-300:]!r}")
    # Told to, a test goes on: one pair written onto the console.
    rc, _, err = r.cli("pairs --out 1 --count 1 --force", timeout=30)
    check(rc == 0, f"pairs on the console with --force: status {rc}: {err.strip()[-300:]!r}")
    with r.far("echo", "uart", "ftdi") as far:
        rc, stdout, _ = r.cli(f"echo --out {DEV['uart']} --in {DEV['ftdi']} --count 5")
    check_echo(far, rc, stdout, "the UART beside the console")
    return ("ports names /dev/ttyS0 as the console; lines, loop, pairs and echo refuse it with 2 without --force; "
            "pairs --force writes to it")


def ioctl_int(request, offset):
    """A guest command printing the int at offset in what ioctl request fills in for the device given after it."""
    return ("python3 -c \"import fcntl,os,struct,sys; f=os.open(sys.argv[1],os.O_RDONLY|os.O_NONBLOCK|os.O_NOCTTY);"
            f" b=bytearray(128); fcntl.ioctl(f,{request:#x},b); print(struct.unpack_from('i',b,{offset})[0])\" ")


SERIAL_FLAGS = ioctl_int(0x541E, 16)  # TIOCGSERIAL: serial_struct.flags
SERIAL_OUTQ = ioctl_int(0x5411, 0)    # TIOCOUTQ: bytes still queued for output


def case_low_latency(r):
    """The FTDI's latency_timer and the UART's serial flags, during a run and after it."""
    timer = "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer"
    timer_before = r.ok(f"cat {timer}").strip()
    uart_before = int(r.ok(SERIAL_FLAGS + DEV["uart"]).strip())
    with r.far("echo", "uart", "ftdi"):
        # The run outlasts the reads on a slowed guest, where each takes a while.
        r.start("lat", f"echo --out {DEV['uart']} --in {DEV['ftdi']} --duration 12")
        # A port's lock is taken before the port is set up, and the in port is opened before
        # the out port: the flags are read until they show, within the run's first 8 s.
        r.opened(DEV["ftdi"])
        r.opened(DEV["uart"])
        until = time.monotonic() + 8
        while True:
            timer_during = r.ok(f"cat {timer}").strip()
            uart_during = int(r.ok(SERIAL_FLAGS + DEV["uart"]).strip())
            if (timer_during == "1" and uart_during & ASYNC_LOW_LATENCY) or time.monotonic() > until:
                break
            time.sleep(0.1)
        running = r.sh("kill -0 $(cat /tmp/lat.pid)")[0] == 0
        rc, _, _ = r.finish("lat", 30)
    timer_after = r.ok(f"cat {timer}").strip()
    uart_after = int(r.ok(SERIAL_FLAGS + DEV["uart"]).strip())
    check(rc == 0, f"the run: status {rc}")
    ended = "" if running else " (the run had ended by then)"
    check(timer_during == "1", f"latency_timer during the run is {timer_during}, not 1{ended}")
    check(timer_after == timer_before, f"latency_timer after the run is {timer_after}, found {timer_before}")
    check(uart_during & ASYNC_LOW_LATENCY, f"the UART's flags during the run lack low latency: {uart_during:#x}{ended}")
    check(uart_after == uart_before, f"the UART's flags after close {uart_after:#x}, found {uart_before:#x}")
    return (f"latency_timer {timer_before} -> {timer_during} -> {timer_after}; UART flags {uart_before:#x} -> "
            f"{uart_during:#x} -> {uart_after:#x}")


def case_unplug(r):
    """The adapter pulled in the middle of an Echo Test, then plugged back: the run ends there with 2,
    the port's loss named and listed, no timeout charged to the device for it."""
    notes = []
    r.ok(f"{CLI} link 9 {vm.FTDI_BY_ID} --force")
    for role in ("in", "out"):
        args = "--out 2 --in 9" if role == "in" else "--out 9 --in 2"
        out, inn = ("uart", "ftdi") if role == "in" else ("ftdi", "uart")
        with r.far("echo", out, inn):
            r.start("up", f"echo {args} --duration 10")
            r.opened(DEV["ftdi"])
            time.sleep(3)
            pull_adapter(r)
            rc, stdout, stderr = r.finish("up", 40)
        s = r.summary or {}
        outages = s.get("outages", [])
        check(rc == 2 and "COM9 went away during the test" in stderr,
              f"adapter as {role} port: status {rc}, not 2 naming COM9: {stderr.strip()[-300:]!r}")
        check(len(outages) == 1 and not outages[0]["recovered"] and s.get("timeouts") == 0
              and s.get("written_short") == 0,
              f"adapter as {role} port: outages {outages}, {s.get('timeouts')} timeouts, "
              f"{s.get('written_short')} written short")
        leftover = r.ok("ls /run/lock").split()
        check(not leftover, f"lock files left after the run: {leftover}")
        # What was still on its way when the run and its far end ended (the far end's last
        # replies behind the pulled adapter, the run's last probe from the UART) waits in the
        # host's ptys and would reach the next run: a rig's leftover, not a device's.
        # The host's sides stay open until the guest has taken what is left: QEMU reads its side
        # of a pty only while the other side is open, so a flush cannot reach what its side
        # already holds, and a far end opened later would hand it to the next run.
        held = [open_far(r, port) for port in ("ftdi", "uart")]
        try:
            for fd in held:
                termios.tcflush(fd, termios.TCIOFLUSH)
            plug_adapter_back(r)
            # The far end's replies to the probes sent while the adapter was away, which QEMU
            # still holds, go to whoever opens the adapter next: a port held open for two
            # seconds takes them, as a real adapter's empty buffer would have none.
            r.sh(f"timeout 2 cat {DEV['ftdi']} > /dev/null; true", 15)
        finally:
            for fd in held:
                os.close(fd)
        with r.far("echo", out, inn) as far:
            rc2, stdout2, _ = r.cli(f"echo {args} --count 30")
        device = check_echo(far, rc2, stdout2, f"after re-plug, adapter as {role} port")
        notes.append(f"as {role} port: status 2 at the pull, its outage listed, clean after re-plug{device}")
    return "; ".join(notes)


LATENCY_TIMER = "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer"


# A pulled adapter's port must be let go of at once, not after a drain's or a hang-up's wait.
CLOSE_BOUND_S = 2


def wait_removed(r, path, what):
    """Waits for the guest to lose Path after a device_del; a removal that never comes is QEMU's hang."""
    try:
        r.wait_guest(f"! test -e {path}", 20, what)
    except CaseFailed as e:
        raise EmulatorStuck(f"{e}: QEMU did not carry out its device_del") from e


def pull_adapter(r, path=vm.FTDI_BY_ID, what="the adapter's removal"):
    """The adapter pulled, and the guest's loss of PATH awaited."""
    r.machine.unplug_ftdi()
    wait_removed(r, path, what)


def wait_adapter_back(r, seconds=30):
    """Waits until the guest has made the adapter's by-id name again, udev done with it."""
    r.wait_guest(f"udevadm settle -t 5; test -e {vm.FTDI_BY_ID}", seconds, "the adapter's return")


def plug_adapter_back(r):
    """The adapter the cases know plugged back in, and its return awaited."""
    r.machine.plug_ftdi()
    wait_adapter_back(r)


def pull_and_plug(r, name):
    """The adapter pulled 3 s into run NAME, which has it open, and plugged back a second after it
    went: (the latency timer as the guest reads it once the run has the adapter open again, the
    seconds from the removal to the run's close of the port, its lock gone)."""
    r.opened(DEV["ftdi"])
    time.sleep(3)
    pull_adapter(r)
    removed = time.monotonic()
    r.wait_guest(f"! test -e {rigkit.lock_file(DEV['ftdi'])}", 10, "the run's close of the pulled port")
    closed_s = time.monotonic() - removed
    check(closed_s < CLOSE_BOUND_S, f"the pulled port was closed {closed_s:.1f} s after its removal")
    time.sleep(1)
    plug_adapter_back(r)
    try:
        r.opened(DEV["ftdi"])
    except CaseFailed as e:
        said = r.sh(f"cat /tmp/{name}.out /tmp/{name}.err")[1]
        raise CaseFailed(f"{e}; the run said: {said.strip()[-500:]!r}") from e
    time.sleep(1)
    return r.ok(f"cat {LATENCY_TIMER}").strip(), closed_s


def case_reconnect(r):
    """echo --reconnect on through a pull and re-plug of the adapter: the run goes on, the outage
    counted, the latency timer set again on the adapter that came back."""
    r.ok(f"{CLI} link 9 {vm.FTDI_BY_ID} --force")
    with r.far("echo", "ftdi", "uart"):
        r.start("back", "echo --out 9 --in 2 --duration 16 --reconnect 30")
        timer_after, closed_s = pull_and_plug(r, "back")
        rc, stdout, stderr = r.finish("back", 60)
    s = r.summary or {}
    outages = s.get("outages", [])
    check(rc == 0, f"status {rc}, not 0: {stderr.strip()[-400:]!r}")
    check(len(outages) == 1 and outages[0]["recovered"], f"outages {outages}: {stderr.strip()[-300:]!r}")
    check(s["timeouts"] == 0 and s["mismatches"] == 0 and s["clean"] == s["judged"] > 0,
          f"the device's own counts: {s['judged']} judged, {s['clean']} clean, {s['timeouts']} timeouts")
    check(timer_after == "1", f"latency_timer after the re-plug is {timer_after}, not 1")
    return (f"on through a {outages[0]['seconds']:.1f} s outage of {' and '.join(outages[0]['ports'])}, "
            f"{s['clean']} of {s['judged']} clean, the port closed {closed_s:.1f} s after the pull, "
            f"latency_timer {timer_after} again")


def case_reconnect_other(r):
    """Another adapter of the same make (another serial number) plugged in where the one a run
    began on was pulled, under the same device name: the run does not take it, and says which."""
    other = "PB0002"
    with r.far("echo", "ftdi", "uart"):
        r.start("other", f"echo --out {DEV['ftdi']} --in {DEV['uart']} --duration 30 --reconnect 20")
        r.opened(DEV["ftdi"])
        time.sleep(2)
        pull_adapter(r)
        time.sleep(0.5)
        r.machine.plug_ftdi(other)
        try:
            rc, stdout, stderr = r.finish("other", 40)
        finally:
            # The adapter the other cases know, back in its place.
            pull_adapter(r, DEV["ftdi"], "the other adapter's removal")
            plug_adapter_back(r)
    why = (r.summary or {}).get("why", "")
    check(rc == 2, f"status {rc}, not 2: {stderr.strip()[-400:]!r}")
    check(why.startswith(f"{DEV['ftdi']} came back as another adapter") and other in why and vm.FTDI_SERIAL in why,
          f"why: {why!r}")
    return why


LOOP_RATE = 3000  # bytes a second


def case_reconnect_loop(r):
    """loop --reconnect at 921600 through a loopback plug on the adapter, played on the host: on
    through a pull and re-plug, every byte judged or lost to the outage, the stream after it judged,
    the latency timer set again."""
    r.ok(f"{CLI} link 9 {vm.FTDI_BY_ID} --force")
    with r.far("wire", "ftdi", "uart", pace=False):
        # Paced: with the adapter busy both ways QEMU 7.2 fails, not the guest: at the full 921600
        # its device_del did not return within 10 s, and at 20000 bytes a second its main loop and
        # its processor's thread both waited on a lock for good after the re-plug.
        r.start("loopback", f"loop --port 9 --line 921600,8N1 --rate {LOOP_RATE} --duration 14 --reconnect 30 "
                            "--summary-json /tmp/loopback.json")
        timer_after, closed_s = pull_and_plug(r, "loopback")
        rc, stdout, stderr = r.finish("loopback", 90)
    s = r.summary or {}
    outages = s.get("outages", [])
    check(rc == 0, f"status {rc}, not 0: {(stdout + stderr).strip()[-500:]!r}")
    check(len(outages) == 1 and outages[0]["recovered"], f"outages {outages}: {stderr.strip()[-300:]!r}")
    w = s["wires"][0]
    check(w["lost"] == w["changed"] == w["extra"] == 0 and w["good"] == w["received"],
          f"the wire's own faults: {w['verdict']}")
    check(w["sent"] == w["received"] + w["lost_to_outages"] and w["lost_to_outages"] == outages[0]["lost"],
          f"{w['sent']} sent, {w['received']} back, {w['lost_to_outages']} lost to the outage "
          f"({outages[0]['lost']} by its count)")
    # More came back than the line could carry before the pull: the stream went on after it.
    before_pull = (outages[0]["started_s"] + 1) * LOOP_RATE
    check(w["received"] > before_pull, f"{w['received']} bytes back, no more than before the pull ({before_pull:.0f})")
    check(timer_after == "1", f"latency_timer after the re-plug is {timer_after}, not 1")
    return (f"on through a {outages[0]['seconds']:.1f} s outage, {w['received']} bytes back clean, "
            f"{w['lost_to_outages']} lost to it, {100 * (w['line_share'] or 0):.0f}% of the line; the port "
            f"closed {closed_s:.1f} s after the pull, latency_timer {timer_after} again")


def open_far(r, port, flags=0):
    """The host side of a guest port, raw, as a device on the wire would hold it."""
    fd = os.open(r.machine.ptys[port], os.O_RDWR | os.O_NOCTTY | flags)
    tty.setraw(fd)
    return fd


def write_far(r, port, data):
    fd = open_far(r, port)
    try:
        os.write(fd, data)
        time.sleep(0.3)
    finally:
        os.close(fd)


def case_stale_input(r):
    """What reached a closed port never shows in the next run."""
    notes = []
    for inn in ("uart", "ftdi"):
        out = OTHER[inn]
        # A previous run's last reply, arriving after it closed.
        with r.far("late", out, inn):
            rc, _, _ = r.cli(f"echo --out {DEV[out]} --in {DEV[inn]} --count 1")
            check(rc == 1, f"the late run: status {rc}, not 1")
            time.sleep(1.5)
        write_far(r, inn, b"STALE BYTES\r")
        time.sleep(0.5)
        with r.far("echo", out, inn):
            rc, stdout, _ = r.cli(f"echo --out {DEV[out]} --in {DEV[inn]} --count 20")
        check(rc == 0 and r.summary and r.summary["clean"] == 20,
              f"{inn} in: bytes from before the open reached the run: {stdout.strip()[-400:]!r}")
        notes.append(f"{inn} clean")
    return "; ".join(notes)


def case_flood(r):
    """A minute of bytes at the full wire rate into the UART during a run."""
    seconds = 60
    with r.far("echo", "ftdi", "uart"):
        r.start("flood", f"echo --out {DEV['ftdi']} --in {DEV['uart']} --duration {seconds + 12}")
        r.opened(DEV["uart"])
        time.sleep(2)
        stop = threading.Event()
        sent = [0]

        def flood():
            rnd = random.Random(16550)
            fd = os.open(r.machine.ptys["uart"], os.O_WRONLY | os.O_NOCTTY | os.O_NONBLOCK)
            t0 = time.monotonic()
            try:
                while not stop.is_set() and time.monotonic() - t0 < seconds:
                    # Lines in the first half, one endless line in the second.
                    line = bytes(rnd.randrange(32, 127) for _ in range(96))
                    if time.monotonic() - t0 < seconds / 2:
                        line += b"\r"
                    try:
                        sent[0] += os.write(fd, line)
                    except BlockingIOError:
                        pass
                    time.sleep(max(0.0, sent[0] / rigkit.TEST_CHARACTERS_PER_SECOND - (time.monotonic() - t0)))
            finally:
                os.close(fd)

        writer = threading.Thread(target=flood)
        writer.start()
        rss = []
        try:
            for _ in range(seconds // 5):
                time.sleep(5)
                out = r.ok("grep VmRSS /proc/$(cat /tmp/flood.pid)/status || echo gone")
                check("gone" not in out, "portbench-cli ended during the flood")
                rss.append(int(re.search(r"(\d+)", out).group(1)))
        finally:
            stop.set()
            writer.join(10)
        rc, stdout, stderr = r.finish("flood", 60)
    check(rc in (0, 1), f"status {rc}: {stderr.strip()[-300:]!r}")
    summary = stderr.strip().splitlines()
    growth = max(rss) - rss[0]
    check(growth < 4096, f"resident memory grew {growth} KiB during the flood: {rss}")
    return (f"{sent[0]} bytes in {seconds} s; run went on to its end (status {rc}); RSS {rss[0]}-{max(rss)} KiB; "
            f"{summary[-1] if summary else ''}")


TIOCMGET = ioctl_int(0x5415, 0)  # the modem lines, TIOCM_LOOP among them
TIOCM_LOOP = 0x8000


def loop_run(r, args, timeout=180):
    """portbench-cli loop in the guest: (status, stdout, stderr, its wires from --summary-json)."""
    rc, out, err = r.cli(f"loop {args} --summary-json /tmp/loop.json", timeout)
    summary = r.read_summary("loop")
    check(summary is not None, f"loop wrote no summary (status {rc}): {err.strip()[-300:]!r}")
    return rc, out, err, summary["wires"]


def check_clean(rc, out, wire, least):
    check(rc == 0 and not wire["failed"], f"loop {wire['name']}: status {rc}: {out.strip()[-400:]!r}")
    check(wire["received"] == wire["sent"] >= least and wire["good"] == wire["sent"],
          f"loop {wire['name']}: {wire['sent']} sent, {wire['received']} back, {wire['good']} good")


def case_loop_uart(r):
    """The 16550 in its own loopback (TIOCM_LOOP) loops every byte and its modem lines with no plug, and
    the bit is put back after; a loopback plug on its far end, played on the host, loops them too."""
    before = int(r.ok(TIOCMGET + DEV["uart"]).strip())
    rc, out, _, wires = loop_run(r, f"--port {DEV['uart']} --chip-loopback --line 115200,8N1 --bytes 10240")
    check_clean(rc, out, wires[0], 10240)
    rc, lines, err = r.cli(f"lines --port {DEV['uart']} --chip-loopback --expect loopback")
    check(rc == 0 and "as expected of loopback" in lines, f"lines: status {rc}: {(lines + err).strip()!r}")
    wiring = lines.splitlines()[0].split(": ", 1)[-1]
    after = int(r.ok(TIOCMGET + DEV["uart"]).strip())
    check(after & TIOCM_LOOP == before & TIOCM_LOOP == 0, f"the loop bit: {before:#x} before, {after:#x} after")
    with r.far("wire", "uart", "ftdi", pace=False):
        rc, out, _, plug = loop_run(r, f"--port {DEV['uart']} --line 115200,8N1 --bytes 10240")
    check_clean(rc, out, plug[0], 10240)
    return (f"chip loopback {wires[0]['received']} of {wires[0]['sent']} at 115200, "
            f"{100 * (wires[0]['line_share'] or 0):.0f}% of the line; lines: {wiring}; loop bit {after:#x} after; "
            f"plug on the host {plug[0]['received']} of {plug[0]['sent']}")


def case_loop_ftdi(r):
    """The FTDI at 921600 8N1 through a loopback plug played on the host. Once in a CI run QEMU lost 768
    bytes of the stream's tail at this rate: a loss that the host's far end places between itself and
    the guest (it received fewer than the guest sent, or wrote back more than the guest received) earns
    one more try, said in the case's line; a loss the host cannot place fails at once."""
    first = ""
    for attempt in (1, 2):
        with r.far("wire", "ftdi", "uart", pace=False) as far:
            rc, out, _, wires = loop_run(r, f"--port {DEV['ftdi']} --line 921600,8N1 --bytes 25600")
        check(wires, f"loop tested no wire (status {rc}): {out.strip()[-300:]!r}")
        w = wires[0]
        host = {e["from"]: e for e in far.record() if e["event"] == "counts"}.get("out", {})
        clean = rc == 0 and not w["failed"] and w["received"] == w["sent"] >= 25600 and w["good"] == w["sent"]
        outside = host and (host["received"] < w["sent"] or host["delivered"] > w["received"])
        if clean or attempt == 2 or not outside:
            break
        first = (f"; first try: {w['sent'] - w['received']} lost between the guest and the host "
                 f"(host received {host['received']} of {w['sent']}, wrote back {host['delivered']}, "
                 f"the guest read {w['received']})")
    check_clean(rc, out, w, 25600)
    rt = w["round_trip_ms"]
    return (f"{w['received']} of {w['sent']} at 921600,8N1; round trip p50 {rt.get('p50')} ms, "
            f"p99 {rt.get('p99')} ms{first}")


def case_loop_cable(r):
    """The UART and the FTDI joined on the host as a null-modem cable: 20,000 bytes at 115200 both ways at
    once, clean; then a byte the host drops on one way and one it changes on the other, each at its
    offset and in the counts, held against the host's own."""
    pair = f"--out {DEV['uart']} --in {DEV['ftdi']} --out {DEV['ftdi']} --in {DEV['uart']} --line 115200,8N1"
    with r.far("wire", "uart", "ftdi", pace=False, extra=["--cable"]):
        rc, out, _, clean = loop_run(r, f"{pair} --bytes 20000")
    for w in clean:
        check_clean(rc, out, w, 20000)
    with r.far("wire", "uart", "ftdi", pace=False, extra=["--cable", "--control"], control=True) as far:
        far.command("drop 5000")
        far.command("change 12000 in")
        deadline = time.monotonic() + 10
        while sum(1 for e in far.record() if e["event"] == "armed") < 2:
            check(time.monotonic() < deadline, "the host's wire did not arm its faults")
            time.sleep(0.05)
        rc, out, _, faulty = loop_run(r, f"{pair} --bytes 20000")
        far.stop()
        counts = {e["from"]: e for e in far.record() if e["event"] == "counts"}
    check(rc == 1, f"the faulty cable: status {rc}, not 1: {out.strip()[-400:]!r}")
    want = [("out", "lost", 5000), ("in", "changed", 12000)]
    for w, (side, kind, offset) in zip(faulty, want):
        host = counts[side]
        got = (w["lost"], w["changed"], w["extra"], w["received"])
        check(got == (host["dropped"], host["changed"], host["added"], host["delivered"]),
              f"{w['name']}: lost, changed, extra, received {got}; the host's {host}")
        first = w["first_fault"] or {}
        check((first.get("kind"), first.get("offset")) == (kind, offset),
              f"{w['name']}: first fault {first}, not {kind} at {offset}")
    return (f"clean both ways ({clean[0]['received']} and {clean[1]['received']} bytes, "
            f"{100 * (clean[0]['line_share'] or 0):.0f}% and {100 * (clean[1]['line_share'] or 0):.0f}% of the line); "
            f"faults found: {faulty[0]['verdict']} at {faulty[0]['first_fault']['offset']}, "
            f"{faulty[1]['verdict']} at {faulty[1]['first_fault']['offset']}")


def check_flow_true(rc, out, w, flow):
    """A flow-control verdict must be the one its counts call for, whichever it is, and the exit status with it."""
    f = w["flow_control"]
    check(f is not None, f"loop {w['name']}: the reader never paused (status {rc}): {out.strip()[-300:]!r}")
    v = f["verdict"]
    signs = (f["cts_changes"] or f["cts_low_seen"]) if flow == "rtscts" else (f["flow_characters_sent"] or f["xoff_seen"])
    truths = {
        "held": f["held_back"] and f["lost_since"] == 0 and bool(signs),
        "did-not-hold": f["lost_since"] > 0,
        "not-exercised": not f["held_back"] and f["lost_since"] == 0,
        "not-proven": f["held_back"] and f["lost_since"] == 0 and not signs,
    }
    check(truths.get(v, False), f"loop {w['name']}: {v!r} does not fit what was seen: {f}")
    check((rc == 0) == (v == "held" and not w["failed"]), f"loop {w['name']}: status {rc} with {v!r}: {out.strip()[-300:]!r}")
    return f


def case_flow_xonxoff(r):
    """XON/XOFF on the 16550's own loopback: where the guest's line discipline, its buffer nearly full while
    the reader pauses, sends XOFF into its own receiver (counted by the driver) and the XOFF gets through,
    the sender stops with nothing lost. On the emulated chip it does not always: the XOFF may wait behind
    data the full buffer cannot take yet, or not be sent at all, and the kernel's flip buffers take what is
    sent meanwhile. Nothing may be lost but bytes the driver counts as overrun (the emulated FIFO overruns
    on a loaded host), and the verdict, whichever it is, must be the one the counts call for. Without flow control a pause past what the kernel buffers (640 KB and more, 14 s of
    this emulated line) loses bytes, and the driver counts them as buffer overruns."""
    rc, out, _, wires = loop_run(r, f"--port {DEV['uart']} --chip-loopback --line 115200,8N1,xonxoff --duration 2 "
                                    f"--pause 3")
    w = wires[0]
    f = check_flow_true(rc, out, w, "xonxoff")
    # On a loaded host the emulated chip's FIFO overruns (the guest falls behind its interrupts): bytes lost
    # then, and counted so by the driver, are the truth of that run, inside the pause (did not hold) or
    # outside it (held, and the run failed on the loss and the counts); and the XOFF may hold the sender
    # while the driver's count of what it sent does not show it (not proven).
    counted = sum((w["driver_errors"] or {}).get(k, 0) for k in ("overrun", "buffer_overrun"))
    check(w["lost"] + w["changed"] == 0 or (counted > 0 and rc == 1 and w["failed"]),
          f"XON/XOFF on the chip's loopback: status {rc}, {f}, driver {w['driver_errors']}: {out.strip()[-300:]!r}")
    rc, out, _, wires = loop_run(r, f"--port {DEV['uart']} --chip-loopback --line 115200,8N1 --duration 2 "
                                    f"--pause 14", timeout=300)
    bare = wires[0]
    g = bare["flow_control"] or {}
    overruns = (bare["driver_errors"] or {}).get("buffer_overrun", 0)
    check(rc == 1 and g.get("verdict") == "no-flow-control" and bare["lost"] + bare["changed"] > 0 and overruns > 0,
          f"without flow control a 14 s pause: status {rc}, {g.get('verdict')!r}, lost {bare['lost']}, changed "
          f"{bare['changed']}, buffer overruns {overruns}: {out.strip()[-400:]!r}")
    sent = "" if f["verdict"] == "held" else f" ({f['flow_characters_sent']} XON/XOFF sent)"
    return (f"with XON/XOFF: {f['text']}{sent}; without: {g['text']}, "
            f"{overruns} buffer overruns counted")


def case_flow_rtscts(r):
    """RTS/CTS on the same loopback, as far as QEMU's 16550 carries it: in loopback the chip mirrors RTS onto
    CTS but raises no modem-status change, so the driver may never stop the sender. Whatever the verdict, it
    must be the one the counts call for."""
    rc, out, _, wires = loop_run(r, f"--port {DEV['uart']} --chip-loopback --line 115200,8N1,rtscts --duration 2 "
                                    f"--pause 3")
    f = check_flow_true(rc, out, wires[0], "rtscts")
    return f"{f['verdict']}: {f['text']}; CTS changes counted: {f['cts_changes']}"


CASES = [
    ("line-format", case_line_format),
    ("line-option", case_line_option),
    ("echo-across", case_echo_across),
    ("seven-bits", case_seven_bits),
    ("send-pairs", case_send_pairs),
    ("stalled-uart", case_stalled_uart),
    ("busy", case_busy),
    ("other-opener", case_other_opener),
    ("console", case_console),
    ("low-latency", case_low_latency),
    ("stale-input", case_stale_input),
    ("unplug", case_unplug),
    ("reconnect", case_reconnect),
    ("reconnect-loop", case_reconnect_loop),
    ("reconnect-other", case_reconnect_other),
    ("flood", case_flood),
    ("loop-uart", case_loop_uart),
    ("loop-ftdi", case_loop_ftdi),
    ("loop-cable", case_loop_cable),
    ("flow-xonxoff", case_flow_xonxoff),
    ("flow-rtscts", case_flow_rtscts),
]


class Interrupted(Exception):
    pass


def in_guest(body):
    """Boots the guest, starts udev in it, runs body(rig) and ends the machine
    whatever happens: body's status, or 2 if the rig itself could not run."""
    for tool in (CLI, VDEVICE, CYCLES):
        if not tool.exists():
            print(f"vm-test: {tool} is not built")
            return 2
    vm.CACHE.mkdir(parents=True, exist_ok=True)
    work = Path(tempfile.mkdtemp(prefix="run-", dir=vm.CACHE))
    console = open(vm.CACHE / "console.log", "w")
    # A signal ends the run through the same clean-up as a failure.
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, lambda *_: (_ for _ in ()).throw(Interrupted()))
    t0 = time.monotonic()
    rig = None
    try:
        rig = Rig(work, console)
        rig.boot()
        print(f"vm-test: guest up in {time.monotonic() - t0:.0f} s "
              f"(UART far end {rig.machine.ptys['uart']}, FTDI far end {rig.machine.ptys['ftdi']})", flush=True)
        status = body(rig)
    except vm.RigError as e:
        print(f"vm-test: the rig could not run: {e}", flush=True)
        return 2
    except Interrupted:
        print("vm-test: interrupted", flush=True)
        return 2
    finally:
        if rig is not None:
            rig.machine.stop()
        console.close()
    if status == 0:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print(f"vm-test: the run's files are kept in {work}; the guest's console in {vm.CACHE / 'console.log'}")
    return status


def run_cases(rig, chosen):
    t0 = time.monotonic()
    passed = failed = 0
    for name, case in chosen:
        c0 = time.monotonic()
        for attempt in (1, 2):
            try:
                note = case(rig)
                passed += 1
                print(f"ok    {name:12} {time.monotonic() - c0:5.1f} s  {note}", flush=True)
            except (CaseFailed, OSError, vm.RigError) as e:
                # Only the emulator's own crash or hang earns a second try, and only one.
                stuck = str(e) if isinstance(e, EmulatorStuck) else None
                if attempt == 1 and (rig.emulator_crashed() or stuck):
                    rig.reboot_after_crash(f"the {name} case", stuck)
                    c0 = time.monotonic()
                    continue
                if not isinstance(e, CaseFailed) and not rig.emulator_crashed():
                    raise
                failed += 1
                print(f"FAIL  {name:12} {time.monotonic() - c0:5.1f} s  {e}", flush=True)
                if rig.machine.alive():
                    rig.sh("pkill -x portbench-cli; rm -f /run/lock/LCK..*; true")
            break
    if rig.figures:
        (vm.CACHE / "latency.md").write_text("\n".join(rig.figures) + "\n")
        for row in rig.figures:
            print(f"      {row}")
    print(f"vm-test: {passed + failed} cases, {passed} passed, {failed} failed, "
          f"{time.monotonic() - t0:.0f} s")
    return 1 if failed else 0


def main(argv):
    chosen = [c for c in CASES if not argv or c[0] in argv]
    unknown = set(argv) - {c[0] for c in CASES}
    if unknown:
        print(f"vm-test: unknown cases {sorted(unknown)}; cases: {' '.join(c[0] for c in CASES)}")
        return 2
    return in_guest(lambda rig: run_cases(rig, chosen))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
