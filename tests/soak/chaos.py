#!/usr/bin/env python3
"""A chaos soak: the real program against the virtual device for a long time, with faults drawn from a seed
at random moments, and the invariants checked as it goes.

Usage: chaos.py --build DIR [--minutes N] [--seed S] [--window|--cli]

The device (portbench-vdevice --control, record.py) takes its faults on standard input and records every
probe it cut and every byte it wrote to the in port; from that record alone the oracle (oracle.py) works out
what the program must have judged, and holds the program's own account (its timings and its summary for
scripts) against it. The two front ends are driven by cli_driver.py and window_driver.py. On a violation it
stops, prints the seed, the last events and the log tail, and exits 1; the same --seed replays the run.
"""

import argparse
import math
import collections
import os
import random
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import rigkit  # noqa: E402
from cli_driver import cli_run  # noqa: E402
from common import Events, Violation, now, slope_per_hour  # noqa: E402
from record import Device  # noqa: E402
from window_driver import Window  # noqa: E402

MODES = ["echo", "echo-crlf", "corrupt", "silent", "late", "high-bit", "wrong-parity", "gps-sink"]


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
        self.window = Window(self)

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
    def locks_left(pid):
        """Locks of the program's still there once it has let its ports go, for a report."""
        return [f"{f} (process {pid})" for f in rigkit.lock_files_of(pid)]

    def plant_lock(self, live):
        f = rigkit.lock_file(self.devices[9])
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
        if self.window.ping_max:
            print(f"  slowest answer to a ping: {self.window.ping_max:.0f} ms")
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
            self.window.start_x()
        while now() < deadline:
            self.settle_device()
            if self.args.window:
                self.window.run(deadline)
            else:
                cli_run(self, deadline)
        self.settle_device()
        if self.args.window and self.window.app is not None:
            self.window.close_window("closing the window")

    def close(self):
        self.window.close()
        self.device.stop()
        for f in self.own_locks:
            try:
                os.unlink(f)
            except OSError:
                pass
        subprocess.run(["rm", "-rf", self.work])


def positive_minutes(text):
    """Minutes above 0: not nan, not inf, not negative, not 0."""
    value = float(text)
    if not math.isfinite(value) or value <= 0:
        raise argparse.ArgumentTypeError(f"minutes are a number above 0, not {text!r}")
    return value


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--minutes", type=positive_minutes, default=10)
    ap.add_argument("--seed", type=int, default=None)
    front = ap.add_mutually_exclusive_group()
    front.add_argument("--window", action="store_true")
    front.add_argument("--cli", action="store_true")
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
