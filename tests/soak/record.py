"""The device under test: portbench-vdevice --control in a folder of its own, taking the soak's faults on
standard input, and its record (--record, one JSON object a line, with the device's monotonic time) read as
it grows."""

import json
import os
import subprocess
import threading
import time

from common import Violation, now


class Device:
    def __init__(self, build, folder, events):
        self.events = events
        self.folder = folder
        self.lock = threading.Lock()
        self.probes = []     # (t, bytes) cut by the device
        self.writes = []     # (t, bytes) to the in port
        self.sentences = []  # (t, ok, text)
        self.marks = []      # (t, event): the commands done, and those refused
        self.record = f"{folder}/device-record.jsonl"
        open(self.record, "w").close()
        self.proc = subprocess.Popen([f"{build}/bin/portbench-vdevice", "--dir", folder, "--control",
                                      "--record", self.record],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True, bufsize=1, errors="replace")
        self.ready = threading.Event()
        self.stopping = threading.Event()
        threading.Thread(target=self.wait_ready, daemon=True).start()
        threading.Thread(target=self.follow, daemon=True).start()
        if not self.ready.wait(10):
            raise Violation("the virtual device did not start")

    def wait_ready(self):
        # Its first line names the folder; the rest is for people and only drained.
        for line in self.proc.stdout:
            if line.startswith("PORTBENCH_PORTS="):
                self.ready.set()

    def follow(self):
        with open(self.record, "rb") as f:
            partial = b""
            while not self.stopping.is_set():
                chunk = f.readline()
                if not chunk:
                    time.sleep(0.005)
                    continue
                partial += chunk
                if not partial.endswith(b"\n"):
                    continue
                self.take(json.loads(partial))
                partial = b""

    def take(self, e):
        t = e["ns"] / 1e9
        kind = e["event"]
        with self.lock:
            if kind == "in":
                self.writes.append((t, bytes.fromhex(e["hex"])))
            elif kind == "probe":
                self.probes.append((t, bytes.fromhex(e["hex"])))
            elif kind == "sentence":
                self.sentences.append((t, e["ok"], e["text"]))
            else:
                self.marks.append((t, kind))
                if kind == "refused":
                    self.events.add("device-refused", e.get("why", ""))

    def command(self, text):
        verb, _, rest = text.partition(" ")
        self.events.add("device " + verb, rest)
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def wait_mark(self, kind, after, timeout=5):
        """Waits for the device's record of a command done."""
        end = now() + timeout
        while now() < end:
            with self.lock:
                if any(t >= after and what == kind for t, what in self.marks):
                    return
            time.sleep(0.01)
        raise Violation(f"the device did not record '{kind}' within {timeout} s")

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
        self.stopping.set()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
