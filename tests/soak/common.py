"""What every part of the chaos soak shares: the violation it stops on, its clock (the device's own, the
monotonic one), its record of events, and the samplers of a process's memory and descriptors."""

import collections
import os
import re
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
