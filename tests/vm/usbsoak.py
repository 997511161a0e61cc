#!/usr/bin/env python3
"""The USB soak: for MINUTES, portbench-cli runs in the guest with COM9 on the
FTDI adapter's by-id name, and the adapter is pulled and plugged back at
random moments drawn from a seed: during Connect, mid-run, between runs,
back while the dead port is still held open. After every run:

- the program ended by itself with a status its documentation names (0, 1 or
  2), never by a signal, and printed no Qt warning;
- where the adapter went mid-run without --reconnect, it ended there with 2,
  the outage named and listed, no timeout or short write charged for it; and
  was clean when nothing was pulled;
- no lock file is left;
- while it ran, its open descriptors never rose after the port was open;
- in Send Pairs, what reached the far end parsed as whole sentences, but for
  at most one sentence cut by each pull;
- a run with --reconnect (some of them) goes on through a pull: clean, the
  outage counted and no probe or pair of it judged, where the adapter came
  back in the run's time; 2, saying the port was away, where it did not.

On a violation it prints the seed, the last events and the run's output, and
exits 1; --seed S replays the same draws.
Usage: usbsoak.py [--minutes N] [--seed S]
"""

import argparse
import math
import collections
import random
import json
import re
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
import vm  # noqa: E402
from rig import CLI, sentences  # noqa: E402

SETTLE_S = 30
# What a run with --reconnect waits for the adapter: more than any plug-back the plan draws.
RECONNECT_S = 20
# Start-up under emulation takes a few seconds; a run this far past its length hangs.
HANG_S = 30


class Plan:
    """One run and what happens to the adapter during it, all drawn up front."""

    def __init__(self, rnd, number):
        self.number = number
        self.test = rnd.choice(["echo", "echo", "pairs"])
        self.adapter = "out" if self.test == "pairs" else rnd.choice(["in", "out"])
        self.duration = rnd.randint(4, 12)
        # A pull during Connect counts from the program's start; a pull mid-run from
        # the moment both ports are open (the program takes a second or two to start
        # under emulation).
        self.kind = None
        self.pulled = self.pulled_open = False
        self.opened_at = None
        self.pull_at = self.plug_after = 0.0
        draw = rnd.random()
        if draw < 0.15:
            self.kind = "connect"
            self.pull_at = rnd.uniform(0.0, 2.0)
        elif draw < 0.65:
            self.kind = "mid"
            self.pull_at = rnd.uniform(0.3, self.duration - 0.5)
        # Back while the run still holds the dead port, or only after it ended.
        self.plug_after = rnd.uniform(0.5, 8.0)
        self.reconnect = rnd.random() < 0.4

    def args(self):
        summary = "--summary-json /tmp/soak.json" + (f" --reconnect {RECONNECT_S}" if self.reconnect else "")
        if self.test == "pairs":
            return f"pairs --out 9 --duration {self.duration} {summary}"
        ports = "--out 2 --in 9" if self.adapter == "in" else "--out 9 --in 2"
        return f"echo {ports} --duration {self.duration} {summary}"

    def ends(self):
        if self.test == "pairs":
            return "ftdi", "uart"
        return ("uart", "ftdi") if self.adapter == "in" else ("ftdi", "uart")

    def __str__(self):
        since = "the start" if self.kind == "connect" else "the open"
        pull = "" if self.kind is None else (f", pull {self.pull_at:.1f} s after {since}, "
                                             f"plug back {self.plug_after:.1f} s later")
        return f"run {self.number}: {self.args()} (adapter as {self.adapter} port{pull})"


class Soak:
    def __init__(self, r, minutes, seed):
        self.r = r
        self.minutes = minutes
        self.seed = seed
        self.rnd = random.Random(seed)
        self.events = collections.deque(maxlen=40)
        self.counts = collections.Counter()
        self.rss_kib = []
        self.fds = []
        self.t0 = time.monotonic()
        self.reported = False

    def event(self, text):
        self.events.append(f"{time.monotonic() - self.t0:8.2f}  {text}")

    def fail(self, why, output=""):
        self.report(why, output)
        raise rig.CaseFailed(why)

    def report(self, why, output=""):
        self.reported = True
        print(f"usb soak: VIOLATION after {(time.monotonic() - self.t0) / 60:.1f} min: {why}", flush=True)
        print(f"usb soak: seed {self.seed} (replay: scripts/vm-test --soak {self.minutes} --seed {self.seed})")
        print("usb soak: last events:")
        for e in self.events:
            print("  " + e)
        if output:
            print("usb soak: the run's output:")
            for line in output.strip().splitlines()[-30:]:
                print("  " + line)

    def adapter_present(self):
        return self.r.sh(f"test -e {vm.FTDI_BY_ID}")[0] == 0

    def pull(self):
        self.r.machine.unplug_ftdi()
        self.counts["pulls"] += 1
        self.event("adapter pulled")

    def plug(self):
        self.r.machine.plug_ftdi()
        self.counts["plugs"] += 1
        self.event("adapter plugged back")

    def settle(self):
        """Waits until the guest has made the adapter's by-id name again."""
        rig.wait_adapter_back(self.r, SETTLE_S)

    def sample(self, name):
        """The run's open descriptors, resident memory and lock files now, or None once it has ended."""
        rc, out = self.r.sh(f"p=$(cat /tmp/{name}.pid); test -e /tmp/{name}.status && exit 3; "
                            f"n=$(ls /proc/$p/fd | wc -l); r=$(sed -n 's/VmRSS:\\s*//p' /proc/$p/status); "
                            f"l=$(ls /run/lock | grep -c '^LCK\\.\\.'); "
                            f"test -e /tmp/{name}.status && exit 3; echo $n $r $l")
        if rc != 0:
            return None
        m = re.match(r"(\d+) (\d+) kB (\d+)", out.strip())
        return tuple(int(v) for v in m.groups()) if m else None

    def one(self, plan):
        self.event(str(plan))
        self.counts[plan.test] += 1
        out, inn = plan.ends()
        mode = "gps-sink" if plan.test == "pairs" else "echo"
        name = "soak"
        with self.r.far(mode, out, inn) as far:
            start = time.monotonic()
            self.r.ok(f"rm -f /tmp/{name}.*; ( t0=$(date +%s%N); {CLI} {plan.args()} >/tmp/{name}.out "
                      f"2>/tmp/{name}.err & echo $! >/tmp/{name}.pid; wait $!; s=$?; "
                      f"echo $s $(( ($(date +%s%N) - t0) / 1000000 )) >/tmp/{name}.status ) >/dev/null 2>&1 & "
                      f"for i in $(seq 50); do test -s /tmp/{name}.pid && exit 0; sleep 0.1; done; exit 1")
            ports = 1 if plan.test == "pairs" else 2
            opened_at = pulled_at = None
            open_fds = []
            held_since = None  # since when the run has held its ports' locks, this time
            plugged = False
            while True:
                now = time.monotonic() - start
                since = now if plan.kind == "connect" else None if opened_at is None else now - opened_at
                if plan.kind and pulled_at is None and since is not None and since >= plan.pull_at:
                    self.pull()
                    pulled_at = now
                    plan.pulled_open = opened_at is not None
                if pulled_at is not None and not plugged and now - pulled_at >= plan.plug_after:
                    self.plug()
                    plugged = True
                got = self.sample(name)
                if got is None:
                    break
                if now > plan.duration + HANG_S:
                    self.fail(f"{plan}: still running {now:.0f} s after its start")
                fds, rss, locks = got
                self.rss_kib.append(rss)
                self.fds.append(fds)
                if opened_at is None and locks >= ports:
                    opened_at = time.monotonic() - start
                if locks < ports:
                    held_since = None
                elif held_since is None:
                    held_since = time.monotonic() - start
                # The count while the ports are open is the one that must hold: an outage closes
                # them (and frees their locks), so a sample taken in one would set the bar too
                # low. Each open, the first one and one after an outage alike, is given half a
                # second: between its lock and the end of its look for other openers (a scan of
                # every process, slow in the guest) it holds a descriptor or two more. The
                # highest of the first few open samples is the bar.
                if held_since is not None and now - held_since > 0.5:
                    if len(open_fds) < 3:
                        open_fds.append(fds)
                    elif fds > max(open_fds):
                        self.fail(f"{plan}: open descriptors rose from {max(open_fds)} to {fds} while it ran")
                time.sleep(0.1 if plan.kind == "connect" and pulled_at is None else 0.3)
            if pulled_at is not None and not plugged:  # a plug still due once the run is over
                time.sleep(max(0.0, plan.plug_after - (time.monotonic() - start - pulled_at)))
                self.plug()
            plan.pulled = pulled_at is not None
            plan.pulled_at = pulled_at
            plan.opened_at = opened_at
            self.r.wait_guest(f"test -s /tmp/{name}.status", 30, "the run's status")
            status, took_ms = (int(v) for v in self.r.ok(f"cat /tmp/{name}.status").split())
            stdout = self.r.ok(f"cat /tmp/{name}.out")
            stderr = self.r.ok(f"cat /tmp/{name}.err")
            time.sleep(0.3)
            far_sentences = sentences(far)
            rc, text = self.r.sh(f"cat /tmp/{name}.json")
            try:
                summary = json.loads(text) if rc == 0 else None
            except ValueError:
                summary = None
        output = stdout + stderr
        self.event(f"status {status} after {took_ms} ms")
        if summary is None:
            self.fail(f"{plan}: the run left no summary for scripts (status {status})", output)
        self.judge(plan, status, took_ms / 1000, stderr, summary, far_sentences, output)
        leftover = self.r.ok("ls /run/lock").split()
        if leftover:
            self.fail(f"{plan}: lock files left after it ended: {leftover}", output)

    def judge(self, plan, status, took, stderr, summary, far_sentences, output):
        bad = rig.qt_warnings(stderr)
        if bad:
            self.fail(f"{plan}: Qt warned: {bad[:3]}", output)
        if status not in (0, 1, 2):
            self.fail(f"{plan}: ended with status {status} (a signal or an undocumented status)", output)
        lost = summary.get("timeouts", 0) > 0 or summary["written_short"] > 0
        outages = summary.get("outages", [])
        if plan.reconnect and outages:
            if outages[-1]["recovered"]:
                # The adapter came back in the run's time: the run went on, the outage counted apart.
                if status != 0 or lost or not all(o["recovered"] for o in outages):
                    self.fail(f"{plan}: with --reconnect, status {status}, outages {outages}, "
                              f"{summary.get('timeouts', 0)} timeouts, {summary['written_short']} written short",
                              output)
                self.counts["went on through a pull"] += 1
            else:
                # Away when the run's time was up: 2, and said so.
                if status != 2 or ("away" not in summary["why"] and "did not come back" not in summary["why"]):
                    self.fail(f"{plan}: the port away at the end, but status {status}, {summary['why']!r}", output)
                self.counts["away at the end"] += 1
            self.counts["outages"] += len(outages)
            return self.judge_sentences(plan, summary, far_sentences, output)
        if not plan.pulled:
            if status != 0:
                self.fail(f"{plan}: nothing was pulled, but the run was not clean (status {status})", output)
            self.counts["clean runs"] += 1
        elif plan.pulled and outages:
            # The adapter went mid-run: the run ends there with 2, the port's loss named and listed, nothing
            # of it charged to the device as timeouts or short writes. An outage means the port was open
            # first, though a pull timed from the start may fall between two of the rig's looks at the
            # locks (the open's look for other programs on the port takes a while in the guest).
            if (status != 2 or len(outages) != 1 or outages[0]["recovered"] or lost
                    or "went away during the test" not in summary["why"]):
                self.fail(f"{plan}: the adapter went mid-run, but status {status}, outages {outages}, "
                          f"{summary.get('timeouts', 0)} timeouts, {summary['written_short']} written short, "
                          f"{summary['why']!r}", output)
            if took > plan.pulled_at + 3.0:
                self.fail(f"{plan}: the run ended {took - plan.pulled_at:.1f} s after the adapter went", output)
            self.counts["ended at a pull"] += 1
        elif status == 2:
            # Only an adapter gone before the port was open may stop the run without an outage.
            if plan.pulled_open or not (summary["refused"] or summary["error"]):
                self.fail(f"{plan}: status 2, but the port was open before the adapter went", output)
            self.counts["refused at Connect"] += 1
        else:
            # A pull in the run's very last moments may come after its end was already due.
            end = min(took, (plan.opened_at or 0.0) + plan.duration)
            if plan.pulled_open and plan.pulled_at < end - 1.0:
                self.fail(f"{plan}: the adapter went {end - plan.pulled_at:.1f} s before the test's end, but "
                          f"no outage was reported (status {status})", output)
            self.counts["pulled at the end"] += 1
        self.judge_sentences(plan, summary, far_sentences, output)

    def judge_sentences(self, plan, summary, far_sentences, output):
        if plan.test == "pairs":
            got = far_sentences
            broken = [g for g in got if not g[0].startswith("OK")]
            allowed = 1 if plan.pulled else 0
            if len(broken) > allowed:
                self.fail(f"{plan}: {len(broken)} sentences did not parse at the far end: {broken[:3]}", output)
            self.counts["sentences"] += len(got)
            self.counts["sentences cut"] += len(broken)
        else:
            self.counts["timeouts"] += summary["timeouts"]

    def run(self):
        self.r.ok(f"{CLI} link 9 {vm.FTDI_BY_ID} --force")
        end = self.t0 + self.minutes * 60
        number = 0
        while time.monotonic() < end:
            number += 1
            plan = Plan(self.rnd, number)
            if not self.adapter_present():
                self.settle()
            self.one(plan)
        self.settle()
        # The adapter must serve a run of its own after everything it went through.
        with self.r.far("echo", "uart", "ftdi"):
            status, stdout, _ = self.r.cli("echo --out 2 --in 9 --count 30")
        if status != 0:
            self.fail(f"the last check run after the soak was not clean (status {status})", stdout)
        minutes = (time.monotonic() - self.t0) / 60
        rss = f"{min(self.rss_kib) / 1024:.1f}-{max(self.rss_kib) / 1024:.1f} MiB" if self.rss_kib else "-"
        fds = f"{min(self.fds)}-{max(self.fds)}" if self.fds else "-"
        summary = ", ".join(f"{k} {v}" for k, v in sorted(self.counts.items()))
        print(f"usb soak: passed, seed {self.seed}, {minutes:.1f} min, {number} runs: {summary}; "
              f"resident memory {rss}, descriptors {fds}", flush=True)
        return 0


def positive_minutes(text):
    """Minutes above 0: not nan, not inf, not negative, not 0."""
    value = float(text)
    if not math.isfinite(value) or value <= 0:
        raise argparse.ArgumentTypeError(f"minutes are a number above 0, not {text!r}")
    return value


def main(argv):
    ap = argparse.ArgumentParser(prog="vm-test --soak")
    ap.add_argument("--minutes", type=positive_minutes, default=10)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--with-cases", action="store_true",
                    help="run every case of the rig first, on the same boot of the machine")
    args = ap.parse_args(argv)
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(2**31)
    print(f"usb soak: seed {seed}, {args.minutes:g} min (replay: scripts/vm-test --soak {args.minutes:g} "
          f"--seed {seed})", flush=True)

    def body(r):
        if args.with_cases and rig.run_cases(r, rig.CASES) != 0:
            return 1
        for attempt in (1, 2):
            soak = Soak(r, args.minutes, seed)
            try:
                return soak.run()
            except (rig.CaseFailed, OSError, vm.RigError) as e:
                # The emulator's own crash or hang (QEMU 7.2 at device_del) earns one fresh boot and one more soak.
                stuck = str(e) if isinstance(e, rig.EmulatorStuck) else None
                if attempt == 1 and (r.emulator_crashed() or stuck):
                    r.reboot_after_crash("the soak", stuck)
                    continue
                if not isinstance(e, rig.CaseFailed) and not r.emulator_crashed():
                    raise
                if not soak.reported:  # a step of the rig's own that did not happen in time
                    soak.report(str(e))
                return 1
        return 1

    return rig.in_guest(body)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
