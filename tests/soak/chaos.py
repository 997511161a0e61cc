#!/usr/bin/env python3
"""A chaos soak: the real program against the virtual device for a long time, with faults drawn from a seed
at random moments, and the invariants checked as it goes.

Usage: chaos.py --build DIR [--minutes N] [--seed S] [--window|--cli]

The device (portbench-vdevice --control) takes its faults on standard input and records every probe it cut
and every byte it wrote to the in port; from that record alone the soak works out what the program must have
judged, and holds the program's own account (its log, its timings, its summary) against it. On a violation it
stops, prints the seed, the last events and the log tail, and exits 1; the same --seed replays the run.
"""

import argparse
import bisect
import collections
import csv
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

# The program's design: a reply must come within a second of its probe.
TIMEOUT_S = 1.0
# Scheduling noise allowed between the device's clock readings and the program's.
MARGIN_S = 0.1
# The longest a complete line may wait in the port before the program sees it: a read ends at 255 bytes or
# 5 ms of quiet, so a line inside a steady stream waits for the read to fill (133 ms at 1920 chars/s), then
# for the 25 ms poll.
READ_LAG_S = 0.2
MODES = ["echo", "echo-crlf", "corrupt", "silent", "late", "high-bit", "wrong-parity", "gps-sink"]
# The longest a blocking write may hold the window (a pair's wire time and a second), and headroom for a busy
# machine.
PING_BOUND_S = 2.5
# A Connect that has not opened its ports (their locks name the program) by then has failed.
CONNECT_BOUND_S = 5.0
QT_WARNING = re.compile(r"^(QObject|QSocketNotifier|QTimer|QWidget|QThread|QCoreApplication|qt\.|Qt )|Warning:")


class Violation(Exception):
    pass


def now():
    return time.monotonic_ns() / 1e9


class Events:
    """The soak's own record of what it did and what the device did, the last of it kept for a report."""

    def __init__(self):
        self.last = collections.deque(maxlen=40)
        self.counts = collections.Counter()
        # What to show around a violation, made only when one is reported.
        self.context = lambda: []

    def add(self, kind, text=""):
        self.counts[kind] += 1
        self.last.append(f"{now():.3f} {kind} {text}".rstrip())


class Device:
    """portbench-vdevice --control in a folder of its own, its record read as it comes."""

    def __init__(self, build, folder, events):
        self.events = events
        self.folder = folder
        self.lock = threading.Lock()
        self.probes = []     # (t, bytes)
        self.writes = []     # (t, bytes) to the in port
        self.sentences = []  # (t, ok, text)
        self.marks = []      # (t, what): stalls, resumes, vanishes, returns, losses
        self.proc = subprocess.Popen([f"{build}/bin/portbench-vdevice", "--dir", folder, "--control"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True, bufsize=1, errors="replace")
        self.ready = threading.Event()
        threading.Thread(target=self.read, daemon=True).start()
        if not self.ready.wait(10):
            raise Violation("the virtual device did not start")

    def read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            t = now()
            with self.lock:
                if line.startswith("PORTBENCH_PORTS="):
                    self.ready.set()
                elif line.startswith("@in "):
                    _, ns, hexed = line.split(" ", 2)
                    self.writes.append((int(ns) / 1e9, bytes.fromhex(hexed)))
                elif line.startswith("@probe "):
                    _, ns, hexed = line.split(" ", 2)
                    self.probes.append((int(ns) / 1e9, bytes.fromhex(hexed)))
                elif line.startswith("OK ") or line.startswith("BAD "):
                    self.sentences.append((t, line.startswith("OK "), line))
                elif line.startswith("@"):
                    self.marks.append((t, line[1:]))
                    if line.startswith("@refused"):
                        self.events.add("device-refused", line)

    def command(self, text):
        verb, _, rest = text.partition(" ")
        self.events.add("device " + verb, rest)
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def wait_mark(self, prefix, after, timeout=5):
        """Waits for the device to say it has done a command."""
        end = now() + timeout
        while now() < end:
            with self.lock:
                if any(t >= after and what.startswith(prefix) for t, what in self.marks):
                    return
            time.sleep(0.01)
        raise Violation(f"the device did not say '{prefix}' within {timeout} s")

    def since(self, t):
        with self.lock:
            return ([p for p in self.probes if p[0] >= t], [w for w in self.writes if w[0] >= t],
                    [s for s in self.sentences if s[0] >= t], [m for m in self.marks if m[0] >= t])

    def forget(self, before):
        with self.lock:
            for name in ("probes", "writes", "sentences", "marks"):
                setattr(self, name, [e for e in getattr(self, name) if e[0] >= before])

    def device_path(self, number):
        return os.path.realpath(f"{self.folder}/com{number}")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def lock_file(device):
    return "/run/lock/LCK.." + device.removeprefix("/dev/").replace("/", "_")


class Sampler:
    """Resident memory and open descriptors of one process, once a second."""

    def __init__(self, pid):
        self.pid = pid
        self.samples = []  # (t, rss_kib, fds)
        self.stop = threading.Event()
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while not self.stop.wait(1.0):
            try:
                status = Path(f"/proc/{self.pid}/status").read_text()
                rss = int(re.search(r"VmRSS:\s+(\d+)", status).group(1))
                fds = len(os.listdir(f"/proc/{self.pid}/fd"))
            except (OSError, AttributeError):
                return
            self.samples.append((now(), rss, fds))


def open_descriptors(pid):
    """What a process holds open, for a report."""
    held = []
    for fd in sorted(os.listdir(f"/proc/{pid}/fd"), key=int):
        try:
            held.append(f"{fd}->{os.readlink(f'/proc/{pid}/fd/{fd}')}")
        except OSError:
            pass
    return ", ".join(held)


def slope_per_hour(points):
    """Least-squares slope of (t, value) points, per hour."""
    if len(points) < 10:
        return None
    n = len(points)
    mt = sum(p[0] for p in points) / n
    mv = sum(p[1] for p in points) / n
    den = sum((p[0] - mt) ** 2 for p in points)
    return 3600 * sum((p[0] - mt) * (p[1] - mv) for p in points) / den if den else None


def cut_lines(writes, start):
    """The lines the program's line cutter makes of what the device wrote, from the program's open on: each
    with the time its carriage return was written, its bytes, and whether it began before the open (so that
    the open may have cut it). A pseudo-terminal takes no 7-bit setting: bytes come whole, bit 7 too."""
    lines = []
    current = bytearray()
    began = None
    for t, chunk in writes:
        for b in chunk:
            if began is None:
                began = t
            if b == 13:
                lines.append({"t": t, "text": bytes(current), "cut": began < start})
                current = bytearray()
                began = None
            else:
                current.append(b)
    return lines


def clock_offset(rows, probes):
    """Where the program's clock starts on the device's, from the probes both saw (each probe's text is its
    own): the quickest probe's way to the device counted as none."""
    cut = {text: t for t, text in probes}
    gaps = [cut[r["text"]] - r["sent"] for r in rows if r["text"] in cut]
    return min(gaps) if gaps else None


def context(rows, offset, probes, lines, at):
    """The program's probes, the device's probes and the device's lines within two seconds of a moment, in
    order, for a report."""
    near = [(r["sent"] + offset, f"program sent probe {i + 1}, {r['verdict']}") for i, r in enumerate(rows)]
    near += [(t, f"device cut {text[:24]!r}") for t, text in probes]
    near += [(ln["t"], f"device line {ln['text'][:24]!r}{' (cut by the open)' if ln['cut'] else ''}") for ln in lines]
    return [f"{t - at:+.3f} {what}" for t, what in sorted(near) if abs(t - at) < 2]


def parse_log(stdout):
    """The program's log: the received side of each mismatch (received <> sent), and the number of
    timeouts."""
    received = re.findall(r"Data mismatch:\n(.*)\n", stdout)
    return [r.rsplit(" <> ", 1)[0] for r in received], stdout.count("Timeout.")


def check_echo_run(run, device, events):
    """Every probe judged once, each verdict the one the device's record calls for."""
    rows = []
    for n, sent, reply, _, verdict, text in list(csv.reader(Path(run["timings"]).read_text().splitlines()))[1:]:
        rows.append({"sent": float(sent), "reply": float(reply) if reply else None, "verdict": verdict,
                     "text": text.encode()})
    m = re.search(r"probes sent: (\d+), judged: (\d+), clean: (\d+), mismatches: (\d+), timeouts: (\d+)",
                  run["stderr"])
    if not m:
        raise Violation(f"no echo summary: {run['stderr'][-300:]!r}")
    sent, judged, clean, mismatches, timeouts = map(int, m.groups())
    verdicts = collections.Counter(r["verdict"] for r in rows)
    if judged > sent:
        raise Violation(f"a probe was judged more than once: {judged} judgements of {sent} probes sent")
    if sent != len(rows) or judged != len(rows) - verdicts["unjudged"]:
        raise Violation(f"summary says {sent} sent, {judged} judged; timings have {len(rows)} rows, "
                        f"{verdicts['unjudged']} unjudged")
    if verdicts["unjudged"] > 1 or (verdicts["unjudged"] == 1 and rows[-1]["verdict"] != "unjudged"):
        raise Violation(f"a probe other than the last went unjudged: {verdicts}")
    if (clean, mismatches, timeouts) != (verdicts["clean"], verdicts["mismatch"], verdicts["timeout"]):
        raise Violation(f"summary counts {clean}/{mismatches}/{timeouts} differ from the timings {verdicts}")
    received, logged_timeouts = parse_log(run["stdout"])
    if len(received) != mismatches or logged_timeouts != timeouts:
        raise Violation(f"the log shows {len(received)} mismatches and {logged_timeouts} timeouts, the summary "
                        f"{mismatches} and {timeouts}")
    if not rows:
        return {"probes": 0}
    probes, writes, _, marks = device.since(run["started"])
    probes = [p for p in probes if p[0] <= run["ended"]]
    offset = clock_offset(rows, probes)
    if offset is None:
        # The device saw none of it (stalled or gone all run): nothing can have come back.
        if verdicts["clean"]:
            raise Violation("probes judged clean that the device never received")
        return {"probes": len(rows)}
    cut = {text for _, text in probes}
    open_at = rows[0]["sent"] + offset
    gone = [t for t, what in marks if what.startswith("vanished")]
    # Once the device has vanished the program holds a port that is no more: what the device writes after it
    # comes back goes to a new port, which this run never opened.
    heard_until = min(gone + [run["ended"]])
    lines = [ln for ln in cut_lines([w for w in writes if w[0] <= heard_until], open_at)
             if ln["t"] >= open_at - MARGIN_S]
    # While the device reads nothing, the program's writes back up and it sits in each one to its bound, the
    # deadline passing meanwhile: a timeout is then its verdict whatever arrived.
    stalls = []
    for t, what in marks:
        if what.startswith("stalled"):
            stalls.append([t, run["ended"]])
        elif what.startswith("resumed") and stalls:
            stalls[-1][1] = t
    li = 0
    mi = 0
    uncertain = 0
    for k, row in enumerate(rows):
        s = row["sent"] + offset
        nxt = rows[k + 1]["sent"] + offset if k + 1 < len(rows) else run["ended"]
        # The probe, where the device cut it whole.
        text = row["text"] if row["text"] in cut else None
        # A line done well before the probe went out was judged, or overwritten, before it.
        while li < len(lines) and lines[li]["t"] < s - READ_LAG_S:
            li += 1
        line = lines[li] if li < len(lines) else None
        v = row["verdict"]
        where = f"probe {k + 1} of the run started {run['started']:.3f} ({v})"
        events.context = lambda s=s: context(rows, offset, probes, lines, s)
        if v == "unjudged":
            break
        if v == "timeout":
            held = any(a - TIMEOUT_S - MARGIN_S <= s <= b + MARGIN_S for a, b in stalls)
            # Only a line done after the probe went out must have been its reply.
            line = next((ln for ln in lines[li:] if ln["t"] >= s), None)
            if line and line["t"] < s + TIMEOUT_S - READ_LAG_S and not line["cut"] and not held:
                raise Violation(f"{where}: a line {line['text'][:60]!r} came {line['t'] - s:.3f} s after the "
                                f"probe, yet the probe timed out")
            continue
        if line is None or line["t"] > s + TIMEOUT_S + MARGIN_S:
            late = f"{line['t'] - s:.3f} s" if line else "never"
            raise Violation(f"{where}: judged by a reply, but the device's next line came {late} after it")
        # Lines that reach the program in one read are delivered together, and the last one is the reply it
        # judges (the earlier ones are overwritten): any line before the judgement (the next probe) may be it.
        batch = [ln for ln in lines[li:] if ln["t"] <= max(nxt, line["t"]) + 0.005]
        logged = received[mi] if v == "mismatch" and mi < len(received) else None
        if v == "mismatch":
            mi += 1
        if line["cut"] or abs(line["t"] - (s + TIMEOUT_S)) < MARGIN_S or any(abs(g - s) < 1.5 for g in gone):
            uncertain += 1
            li += 1
            continue
        if v == "clean":
            judged = [i for i, ln in enumerate(batch) if ln["text"] == text] if text is not None else []
            if not judged:
                raise Violation(f"{where}: judged clean, but no line then is the probe "
                                f"{text[:60] if text else 'the device never received'!r}: "
                                f"{[ln['text'][:40] for ln in batch]}")
        else:
            judged = [i for i, ln in enumerate(batch) if ln["text"] != text]
            if not judged:
                raise Violation(f"{where}: a mismatch, but every line then is the probe itself: {text[:60]!r}")
            # Where the log can show the line as it came, it must be one the device wrote.
            # A line the open cut may show only its end.
            shown = [i for i in judged if batch[i]["text"].decode("latin-1") == logged
                     or (batch[i]["cut"] and logged and batch[i]["text"].decode("latin-1").endswith(logged))]
            printable = all(32 <= b < 127 for ln in batch for b in ln["text"])
            if logged is not None and printable and not shown:
                raise Violation(f"{where}: the log shows {logged[:60]!r} received, the device wrote "
                                f"{[ln['text'][:60] for ln in batch]}")
            judged = shown or judged
        li += judged[-1] + 1 if v == "clean" else judged[0] + 1
    return {"probes": len(rows), "uncertain": uncertain}


def check_pairs_run(run, device):
    """Every sentence the device received whole and valid, but where a fault of the soak's own cut one."""
    _, _, sentences, marks = device.since(run["started"])
    cuts = [t for t, what in marks if what.split(" ")[0] in ("stalled", "resumed", "vanished", "back")]
    bad = [s for s in sentences if not s[1] and s[0] <= run["ended"] + 0.5
           and not any(-0.5 <= s[0] - c <= 3.0 for c in cuts) and s[0] - run["started"] > 0.5]
    if bad and "written short" not in run["stderr"]:
        raise Violation(f"the device received a bad sentence in Send Pairs: {bad[0][2][:120]!r}")
    m = re.search(r"pairs written: (\d+)", run["stderr"])
    good = sum(1 for s in sentences if s[1] and "GPGGA" in s[2] and s[0] <= run["ended"] + 0.5)
    if m and not cuts and "written short" not in run["stderr"] and abs(good - int(m.group(1))) > 1:
        raise Violation(f"the program wrote {m.group(1)} pairs, the device received {good} GGA sentences")
    return {"sentences": len(sentences)}


class Soak:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.rng = random.Random(args.seed)
        self.events = Events()
        self.work = tempfile.mkdtemp(prefix="portbench-soak.")
        self.device = Device(self.build, self.work, self.events)
        os.environ["PORTBENCH_PORTS"] = self.work
        self.devices = {n: self.device.device_path(n) for n in (9, 7)}
        self.mode = "echo"
        self.gone = False
        self.vanished_at = 0.0
        self.stalled = False
        self.probes_judged = 0
        self.runs = collections.Counter()
        self.samplers = []
        self.tail = ""
        self.own_locks = set()
        self.app = None
        self.xvfb = None
        self.ping_max = 0.0

    # -- faults on the device ---------------------------------------------------------------------------
    def fault(self):
        r = self.rng.random()
        if self.gone:
            t = now()
            self.device.command("return")
            self.device.wait_mark("back", t)
            self.gone = False
            self.devices = {n: self.device.device_path(n) for n in (9, 7)}
        elif self.stalled:
            t = now()
            self.device.command("resume")
            self.device.wait_mark("resumed", t)
            self.stalled = False
        elif r < 0.45:
            self.mode = self.rng.choice(MODES)
            self.device.command(f"mode {self.mode}")
        elif r < 0.70:
            count = self.rng.choice([40, 300, 2000, 20000])
            self.device.command(f"flood {count} {self.rng.choice(['cr', 'nocr'])} {self.rng.choice(['paced', 'fast'])}")
        elif r < 0.85:
            self.device.command("stall")
            self.stalled = True
        else:
            self.device.command("vanish")
            self.gone = True
            self.vanished_at = now()

    def settle_device(self):
        if self.gone:
            self.fault()
        if self.stalled:
            self.fault()

    # -- locks --------------------------------------------------------------------------------------------
    @staticmethod
    def lock_files_of(pid):
        """The lock files, on any port, that name the program."""
        held = []
        for f in Path("/run/lock").glob("LCK..*"):
            try:
                holder = f.read_text().strip()
            except OSError:
                continue
            if holder == str(pid):
                held.append(str(f))
        return held

    def locks_left(self, pid):
        """Locks of the program's still there once it has let its ports go, for a report."""
        return [f"{f} (process {pid})" for f in self.lock_files_of(pid)]

    def plant_lock(self, live):
        f = lock_file(self.devices[9])
        if live:
            pid = os.getpid()
        else:
            p = subprocess.Popen(["true"])
            p.wait()
            pid = p.pid
        Path(f).write_text(f"{pid:10d}\n")
        self.events.add("lock", f"{'live' if live else 'stale'} {f}")
        if live:
            self.own_locks.add(f)
        return f

    # -- one run of the command-line program ---------------------------------------------------------------
    def cli_run(self, deadline):
        test = self.rng.choice(["echo", "echo", "pairs"])
        duration = self.rng.choice([2, 5, 10, 20, 40])
        ending = self.rng.choice(["duration", "duration", "sigterm", "sigint"])
        lock = None
        r = self.rng.random()
        if r < 0.07:
            lock = ("live", self.plant_lock(True))
        elif r < 0.14:
            lock = ("stale", self.plant_lock(False))
        timings = f"{self.work}/timings.csv"
        cmd = [f"{self.build}/bin/portbench-cli", test, "--out", "9", "--duration", str(duration)]
        if test == "echo":
            cmd += ["--in", "7", "--timings", timings]
        started = now()
        out = open(f"{self.work}/out.log", "w+")
        err = open(f"{self.work}/err.log", "w+")
        proc = subprocess.Popen(cmd, stdout=out, stderr=err)
        self.events.add("run", f"{test} {duration} s ending by {ending} (pid {proc.pid})")
        sampler = Sampler(proc.pid)
        stop_at = started + (self.rng.uniform(0.05, duration) if ending != "duration" else duration + 30)
        signalled = False
        next_fault = started + self.rng.expovariate(1 / 2.5)
        while proc.poll() is None:
            t = now()
            if t >= stop_at and not signalled:
                proc.send_signal(signal.SIGTERM if ending == "sigterm" else signal.SIGINT)
                self.events.add("signal", ending)
                signalled = True
                stop_at = t
            if signalled and t - stop_at > 5:
                proc.kill()
                raise Violation(f"the program did not end within 5 s of {ending}")
            if t > started + duration + 10:
                proc.kill()
                raise Violation(f"a {duration} s run was still going {duration + 10} s after its start")
            if t >= next_fault and t < deadline:
                self.fault()
                next_fault = t + self.rng.expovariate(1 / 2.5)
            time.sleep(0.02)
        ended = now()
        sampler.stop.set()
        out.seek(0)
        err.seek(0)
        run = {"started": started, "ended": ended, "stdout": out.read(), "stderr": err.read(), "timings": timings,
               "status": proc.returncode}
        out.close()
        err.close()
        self.tail = run["stdout"][-1500:] + run["stderr"][-800:]
        self.samplers.append(sampler)
        self.runs[f"{test} by {ending}"] += 1
        self.events.add("ended", f"status {proc.returncode}")
        # A live lock of another's keeps the program off the port, and is left as it was.
        if lock and lock[0] == "live":
            if proc.returncode != 2 or "lock" not in (run["stdout"] + run["stderr"]).lower():
                raise Violation(f"a live lock did not keep the program off: status {proc.returncode}")
            if Path(lock[1]).read_text() != f"{os.getpid():10d}\n":
                raise Violation("the program changed another program's live lock")
            os.unlink(lock[1])
            self.own_locks.discard(lock[1])
            self.runs["refused by a live lock"] += 1
            return
        if proc.returncode < 0:
            raise Violation(f"the program died of signal {-proc.returncode}")
        if proc.returncode not in (0, 1, 2):
            raise Violation(f"the program ended with status {proc.returncode}")
        if proc.returncode == 2 and not re.search(r"error|not|cannot|gone|lost|vanish|closed|failed|no such", run["stdout"] + run["stderr"], re.I):
            raise Violation("status 2 with no reason given")
        warnings = [ln for ln in run["stderr"].splitlines() if QT_WARNING.search(ln)]
        if warnings:
            raise Violation(f"the program printed a Qt warning: {warnings[0]!r}")
        left = self.locks_left(proc.pid)
        if left:
            raise Violation(f"a lock file was left after the program ended: {left}")
        # Only the device gone, or a signal before the program was up, may keep a run from connecting: a
        # program that never connects would otherwise pass every other check.
        early_signal = signalled and stop_at - started < CONNECT_BOUND_S
        if "Connected" not in run["stdout"] and self.vanished_at < started and not early_signal:
            raise Violation(f"the run never connected, with the device there: status {proc.returncode}, "
                            f"{(run['stdout'] + run['stderr']).strip()[-300:]!r}")
        if lock and "Connected" in run["stdout"]:
            # A stale lock is taken over, and goes with the program.
            if os.path.exists(lock[1]):
                raise Violation(f"a stale lock was not taken over: {lock[1]} is still there")
            self.runs["stale lock taken over"] += 1
        elif lock and os.path.exists(lock[1]):
            os.unlink(lock[1])
        fds = [s[2] for s in sampler.samples]
        if len(fds) > 3 and max(fds[1:]) > fds[1] + 2:
            raise Violation(f"open descriptors grew during one run: {fds[1]} to {max(fds[1:])}")
        if test == "echo" and os.path.exists(timings) and "Connected" in run["stdout"]:
            got = check_echo_run(run, self.device, self.events)
            self.events.context = lambda: []  # a later violation is no longer about these probes
            self.probes_judged += got["probes"]
            self.events.counts["probes uncertain"] += got.get("uncertain", 0)
            os.unlink(timings)
        elif test == "pairs" and "Connected" in run["stdout"]:
            got = check_pairs_run(run, self.device)
            self.events.counts["sentences received"] += got["sentences"]
        self.device.forget(ended - 5)

    # -- the window, under an X server of its own ------------------------------------------------------
    def start_x(self):
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        display = self.xvfb.stdout.readline().strip()
        if not display:
            raise Violation("Xvfb did not start")
        os.environ["DISPLAY"] = ":" + display

    def start_app(self):
        self.app_err = open(f"{self.work}/app.log", "w+")
        self.app = subprocess.Popen([f"{self.build}/bin/portbench"], stdout=self.app_err, stderr=self.app_err)
        found = subprocess.run(["timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--class",
                                "portbench"], capture_output=True, text=True)
        if not found.stdout.split():
            raise Violation("no window appeared")
        self.win = found.stdout.split()[0]
        self.app_sampler = Sampler(self.app.pid)
        self.samplers.append(self.app_sampler)
        self.idle_fds = []
        self.disconnects = 0
        self.events.add("app", f"started (pid {self.app.pid})")
        time.sleep(0.3)

    def click(self, x, y):
        subprocess.run(["xdotool", "mousemove", "--window", self.win, str(x), str(y), "click", "1"], check=True)
        time.sleep(0.1)

    def ping(self):
        """The window must answer within the longest a blocking write may hold it, and some headroom."""
        p = subprocess.run([f"{self.build}/tests/x11-wmping", self.win, str(int(PING_BOUND_S * 1000))],
                           capture_output=True, text=True)
        if p.returncode != 0:
            if self.app.poll() is not None:
                raise Violation(f"the program ended by itself with status {self.app.returncode}")
            raise Violation(f"the window did not answer: {p.stdout.strip()}")
        self.ping_max = max(self.ping_max, float(p.stdout))
        self.events.counts["pings answered"] += 1

    def connected(self, test):
        """Nothing stands in Connect's way (the device is there, a lock left is stale): it must open the
        out port, and the in port for the Echo Test, before the run's first fault."""
        ports = [self.devices[9]] + ([self.devices[7]] if test == "echo" else [])
        want = {lock_file(d) for d in ports}
        deadline = now() + CONNECT_BOUND_S
        while True:
            held = set(self.lock_files_of(self.app.pid))
            if want <= held:
                return
            if now() > deadline:
                raise Violation(f"Connect did not open {', '.join(sorted(want - held))} within "
                                f"{CONNECT_BOUND_S:g} s (the program holds {sorted(held) or 'no lock'})")
            time.sleep(0.05)

    def app_ended(self, how):
        try:
            status = self.app.wait(5 if how else 10)
        except subprocess.TimeoutExpired:
            self.app.kill()
            raise Violation(f"the program did not end within the bound after {how}")
        self.app_sampler.stop.set()
        self.app_err.seek(0)
        text = self.app_err.read()
        self.app_err.close()
        self.tail = text[-1500:]
        if status != 0:
            raise Violation(f"the program ended with status {status} after {how}")
        warnings = [ln for ln in text.splitlines() if QT_WARNING.search(ln)]
        if warnings:
            raise Violation(f"the program printed a Qt warning: {warnings[0]!r}")
        left = self.locks_left(self.app.pid)
        if left:
            raise Violation(f"a lock file was left after the program ended by {how}: {left}")
        self.runs[f"window ended by {how}"] += 1
        self.app = None

    def window_run(self, deadline):
        if self.app is None:
            self.start_app()
        test = self.rng.choice(["echo", "echo", "pairs"])
        self.click(216, 24 if test == "echo" else 46)
        stale = self.plant_lock(False) if self.rng.random() < 0.1 else None
        started = now()
        self.click(92, 42)  # Connect
        self.events.add("connect", test)
        self.connected(test)
        length = self.rng.choice([0.3, 2, 5, 15, 40])
        ending = self.rng.choice(["disconnect"] * 6 + ["close", "sigterm"])
        next_fault = started + self.rng.expovariate(1 / 2.5)
        next_ping = started + 0.5
        while now() < started + length:
            t = now()
            if t >= next_fault and t < deadline:
                self.fault()
                next_fault = t + self.rng.expovariate(1 / 2.5)
            if t >= next_ping:
                self.ping()
                next_ping = t + 1
            time.sleep(0.02)
        if ending == "disconnect":
            self.click(92, 42)
            self.events.add("disconnect")
            time.sleep(0.5)
            self.ping()
            ended = now()
            # The same descriptors after every Disconnect: a run leaks none.
            fds = len(os.listdir(f"/proc/{self.app.pid}/fd"))
            # Qt opens a few descriptors lazily, once (two eventfds, on no fixed run): the count after a
            # Disconnect may rise twice in a program's life; a leak raises it again and again.
            self.disconnects += 1
            if self.idle_fds and fds > self.idle_fds[-1]:
                self.idle_fds.append(fds)
            elif not self.idle_fds:
                self.idle_fds.append(fds)
            if len(self.idle_fds) > 3:
                raise Violation(f"descriptors open after a Disconnect rose a third time ({', '.join(map(str, self.idle_fds))}"
                                f" by Disconnect {self.disconnects}): {open_descriptors(self.app.pid)}")
            left = [f for f in self.locks_left(self.app.pid)]
            if left:
                raise Violation(f"a lock file was left after Disconnect: {left}")
        elif ending == "close":
            subprocess.run([f"{self.build}/tests/x11-wmclose", self.win], check=True)
            self.events.add("close")
            ended = now()
            self.app_ended("closing the window mid-run")
        else:
            self.app.send_signal(signal.SIGTERM)
            self.events.add("signal", "SIGTERM")
            ended = now()
            self.app_ended("SIGTERM mid-run")
        self.runs[f"window {test}"] += 1
        if stale and os.path.exists(stale):
            os.unlink(stale)  # the run never opened the port (the device had gone): not ours to judge
        elif stale:
            self.runs["stale lock taken over"] += 1
        run = {"started": started, "ended": ended, "stderr": ""}
        if test == "pairs":
            got = check_pairs_run(run, self.device)
            self.events.counts["sentences received"] += got["sentences"]
        else:
            probes, _, _, _ = self.device.since(started)
            self.events.counts["probes received (window)"] += len([p for p in probes if p[0] <= ended])
        self.device.forget(ended - 5)

    def report(self, failed):
        minutes = (now() - self.t0) / 60
        rss = [(t, kib / 1024) for s in self.samplers for (t, kib, _) in s.samples[2:]]
        fds = [(t, n) for s in self.samplers for (t, _, n) in s.samples[2:]]
        print(f"seed {self.args.seed}: {minutes:.1f} min, {self.probes_judged} probes judged on the command line",
              flush=True)
        for kind, n in sorted(self.runs.items()):
            print(f"  runs {kind}: {n}")
        for kind, n in sorted(self.events.counts.items()):
            print(f"  events {kind}: {n}")
        s_rss = slope_per_hour(rss)
        s_fds = slope_per_hour(fds)
        if rss:
            print(f"  resident memory {min(v for _, v in rss):.1f}-{max(v for _, v in rss):.1f} MiB, slope "
                  f"{s_rss if s_rss is None else round(s_rss, 3)} MiB/h; descriptors "
                  f"{min(v for _, v in fds)}-{max(v for _, v in fds)}, slope "
                  f"{s_fds if s_fds is None else round(s_fds, 3)}/h")
        if self.ping_max:
            print(f"  slowest answer to a ping: {self.ping_max:.0f} ms")
        if failed:
            print("last events:")
            for e in self.events.last:
                print("  " + e)
            around = self.events.context()
            if around:
                print("around the violation (s from the probe):")
                for c in around:
                    print("  " + c)
            print("log tail:\n" + self.tail)

    def run(self):
        self.t0 = now()
        deadline = self.t0 + self.args.minutes * 60
        if self.args.window:
            self.start_x()
        while now() < deadline:
            self.settle_device()
            if self.args.window:
                self.window_run(deadline)
            else:
                self.cli_run(deadline)
        self.settle_device()
        if self.args.window and self.app is not None:
            subprocess.run([f"{self.build}/tests/x11-wmclose", self.win], check=True)
            self.app_ended("closing the window")

    def close(self):
        if self.app is not None and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        if self.xvfb is not None:
            self.xvfb.terminate()
            self.xvfb.wait()
        self.device.stop()
        for f in self.own_locks:
            try:
                os.unlink(f)
            except OSError:
                pass
        subprocess.run(["rm", "-rf", self.work])


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--window", action="store_true")
    ap.add_argument("--cli", action="store_true")
    args = ap.parse_args()
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1, 2**31)
    print(f"chaos soak: seed {args.seed}, {args.minutes:g} min, "
          f"{'window' if args.window else 'command line'} (replay: scripts/soak --seed {args.seed})", flush=True)
    soak = Soak(args)
    failed = False
    try:
        soak.run()
    except Violation as v:
        failed = True
        print(f"VIOLATION (seed {args.seed}): {v}", flush=True)
    finally:
        soak.report(failed)
        soak.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
