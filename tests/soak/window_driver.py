"""The window under the soak, under an X server of its own, driven with xdotool: Connect, faults, then
Disconnect, closing the window or SIGTERM; asked through the X server once a second whether it answers."""

import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import oracle
from common import Sampler, Violation, now, open_descriptors

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import rigkit  # noqa: E402

# The longest a blocking write may hold the window (a pair's wire time and a second), and headroom for a busy
# machine.
PING_BOUND_S = 2.5
# A Connect that has not opened its ports (their locks name the program) by then has failed.
CONNECT_BOUND_S = 5.0
POINTS = rigkit.window_points()


class Window:
    def __init__(self, soak):
        self.soak = soak
        self.app = None
        self.xvfb = None
        self.ping_max = 0.0

    def start_x(self):
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        display = self.xvfb.stdout.readline().strip()
        if not display:
            raise Violation("Xvfb did not start")
        os.environ["DISPLAY"] = ":" + display

    def start_app(self):
        soak = self.soak
        self.app_err = open(f"{soak.work}/app.log", "w+")
        self.app = subprocess.Popen([f"{soak.build}/bin/portbench"], stdout=self.app_err, stderr=self.app_err)
        found = subprocess.run(["timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--class",
                                "portbench"], capture_output=True, text=True)
        if not found.stdout.split():
            raise Violation("no window appeared")
        self.win = found.stdout.split()[0]
        self.app_sampler = Sampler(self.app.pid)
        soak.samplers.append(self.app_sampler)
        self.idle_fds = []
        self.disconnects = 0
        soak.events.add("app", f"started (pid {self.app.pid})")
        time.sleep(0.3)

    def click(self, control):
        x, y = POINTS[control]
        subprocess.run(["xdotool", "mousemove", "--window", self.win, str(x), str(y), "click", "1"], check=True)
        time.sleep(0.1)

    def ping(self):
        """The window must answer within the longest a blocking write may hold it, and some headroom."""
        p = subprocess.run([f"{self.soak.build}/tests/x11-wmping", self.win, str(int(PING_BOUND_S * 1000))],
                           capture_output=True, text=True)
        if p.returncode != 0:
            if self.app.poll() is not None:
                raise Violation(f"the program ended by itself with status {self.app.returncode}")
            raise Violation(f"the window did not answer: {p.stdout.strip()}")
        self.ping_max = max(self.ping_max, float(p.stdout))
        self.soak.events.counts["pings answered"] += 1

    def connected(self, test):
        """Nothing stands in Connect's way (the device is there, a lock left is stale): it must open the
        out port, and the in port for the Echo Test, before the run's first fault."""
        ports = [self.soak.devices[9]] + ([self.soak.devices[7]] if test == "echo" else [])
        want = {rigkit.lock_file(d) for d in ports}
        deadline = now() + CONNECT_BOUND_S
        while True:
            held = set(rigkit.lock_files_of(self.app.pid))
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
        self.soak.tail = text[-1500:]
        if status != 0:
            raise Violation(f"the program ended with status {status} after {how}")
        warnings = rigkit.qt_warnings(text)
        if warnings:
            raise Violation(f"the program printed a Qt warning: {warnings[0]!r}")
        left = self.soak.locks_left(self.app.pid)
        if left:
            raise Violation(f"a lock file was left after the program ended by {how}: {left}")
        self.soak.runs[f"window ended by {how}"] += 1
        self.app = None

    def close_window(self, how):
        subprocess.run([f"{self.soak.build}/tests/x11-wmclose", self.win], check=True)
        self.app_ended(how)

    def run(self, deadline):
        soak = self.soak
        rng = soak.rng
        if self.app is None:
            self.start_app()
        test = rng.choice(["echo", "echo", "pairs"])
        self.click("echo-radio" if test == "echo" else "pairs-radio")
        stale = soak.plant_lock(False) if rng.random() < 0.1 else None
        started = now()
        self.click("connect")
        soak.events.add("connect", test)
        self.connected(test)
        length = rng.choice([0.3, 2, 5, 15, 40])
        ending = rng.choice(["disconnect"] * 6 + ["close", "sigterm"])
        next_fault = started + rng.expovariate(1 / 2.5)
        next_ping = started + 0.5
        while now() < started + length:
            t = now()
            if t >= next_fault and t < deadline:
                soak.fault()
                next_fault = t + rng.expovariate(1 / 2.5)
            if t >= next_ping:
                self.ping()
                next_ping = t + 1
            time.sleep(0.02)
        if ending == "disconnect":
            self.click("connect")
            soak.events.add("disconnect")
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
            left = soak.locks_left(self.app.pid)
            if left:
                raise Violation(f"a lock file was left after Disconnect: {left}")
        elif ending == "close":
            subprocess.run([f"{soak.build}/tests/x11-wmclose", self.win], check=True)
            soak.events.add("close")
            ended = now()
            self.app_ended("closing the window mid-run")
        else:
            self.app.send_signal(signal.SIGTERM)
            soak.events.add("signal", "SIGTERM")
            ended = now()
            self.app_ended("SIGTERM mid-run")
        soak.runs[f"window {test}"] += 1
        if stale and os.path.exists(stale):
            os.unlink(stale)  # the run never opened the port (the device had gone): not ours to judge
        elif stale:
            soak.runs["stale lock taken over"] += 1
        run = {"started": started, "ended": ended}
        if test == "pairs":
            got = oracle.check_pairs_run(run, soak.device)
            soak.events.counts["sentences received"] += got["sentences"]
        else:
            probes, _, _, _ = soak.device.since(started)
            soak.events.counts["probes received (window)"] += len([p for p in probes if p[0] <= ended])
        soak.device.forget(ended - 5)

    def close(self):
        if self.app is not None and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        if self.xvfb is not None:
            self.xvfb.terminate()
            self.xvfb.wait()
