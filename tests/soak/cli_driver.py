"""The command-line front end under the soak: one run of portbench-cli, ended by its duration or a signal,
checked against the device's record through its timings and its summary for scripts."""

import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import oracle
from common import Sampler, Violation, now

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import rigkit  # noqa: E402

# A run that has not connected by then, with nothing in its way, has failed.
CONNECT_BOUND_S = 5.0


def read_summary(path):
    try:
        text = Path(path).read_text(encoding="utf-8")
        summary = json.loads(text)
    except (OSError, ValueError) as e:
        raise Violation(f"the run left no summary for scripts: {e}")
    problems = rigkit.schema_problems(text)
    if problems:
        raise Violation(f"the summary for scripts does not fit the schema: {problems}")
    return summary


def cli_run(soak, deadline):
    rng = soak.rng
    test = rng.choice(["echo", "echo", "pairs"])
    duration = rng.choice([2, 5, 10, 20, 40])
    ending = rng.choice(["duration", "duration", "sigterm", "sigint"])
    lock = None
    r = rng.random()
    if r < 0.07:
        lock = ("live", soak.plant_lock(True))
    elif r < 0.14:
        lock = ("stale", soak.plant_lock(False))
    timings = f"{soak.work}/timings.csv"
    summary_file = f"{soak.work}/summary.json"
    for f in (timings, summary_file):
        if os.path.exists(f):
            os.unlink(f)
    cmd = [f"{soak.build}/bin/portbench-cli", test, "--out", "9", "--duration", str(duration),
           "--summary-json", summary_file]
    if test == "echo":
        cmd += ["--in", "7", "--timings", timings]
    started = now()
    out = open(f"{soak.work}/out.log", "w+")
    err = open(f"{soak.work}/err.log", "w+")
    proc = subprocess.Popen(cmd, stdout=out, stderr=err)
    soak.events.add("run", f"{test} {duration} s ending by {ending} (pid {proc.pid})")
    sampler = Sampler(proc.pid)
    stop_at = started + (rng.uniform(0.05, duration) if ending != "duration" else duration + 30)
    signalled = False
    next_fault = started + rng.expovariate(1 / 2.5)
    while proc.poll() is None:
        t = now()
        if t >= stop_at and not signalled:
            proc.send_signal(signal.SIGTERM if ending == "sigterm" else signal.SIGINT)
            soak.events.add("signal", ending)
            signalled = True
            stop_at = t
        if signalled and t - stop_at > 5:
            proc.kill()
            raise Violation(f"the program did not end within 5 s of {ending}")
        if t > started + duration + 10:
            proc.kill()
            raise Violation(f"a {duration} s run was still going {duration + 10} s after its start")
        if t >= next_fault and t < deadline:
            soak.fault()
            next_fault = t + rng.expovariate(1 / 2.5)
        time.sleep(0.02)
    ended = now()
    sampler.stop.set()
    out.seek(0)
    err.seek(0)
    run = {"started": started, "ended": ended, "stdout": out.read(), "stderr": err.read(), "timings": timings,
           "status": proc.returncode}
    out.close()
    err.close()
    soak.tail = run["stdout"][-1500:] + run["stderr"][-800:]
    soak.samplers.append(sampler)
    soak.runs[f"{test} by {ending}"] += 1
    soak.events.add("ended", f"status {proc.returncode}")
    if proc.returncode < 0:
        raise Violation(f"the program died of signal {-proc.returncode}")
    summary = run["summary"] = read_summary(summary_file)
    if summary["exit_status"] != proc.returncode:
        raise Violation(f"the summary says status {summary['exit_status']}, the program ended with "
                        f"{proc.returncode}")
    refused = summary["refused"]
    # A live lock of another's keeps the program off the port, and is left as it was.
    if lock and lock[0] == "live":
        if proc.returncode != 2 or not refused or refused[0]["cause"] != "locked":
            raise Violation(f"a live lock did not keep the program off: status {proc.returncode}, "
                            f"refused {refused}")
        if refused[0]["lock_pid"] != os.getpid():
            raise Violation(f"the refusal names process {refused[0]['lock_pid']}, not the lock's {os.getpid()}")
        if Path(lock[1]).read_text() != f"{os.getpid():10d}\n":
            raise Violation("the program changed another program's live lock")
        os.unlink(lock[1])
        soak.own_locks.discard(lock[1])
        soak.runs["refused by a live lock"] += 1
        return
    # A signal before the run's time was up cuts it short: 128 + the signal, and the summary says so.
    sent_signal = (signal.SIGTERM if ending == "sigterm" else signal.SIGINT) if signalled else None
    allowed = {0, 1, 2} | ({128 + sent_signal} if signalled else set())
    if proc.returncode not in allowed:
        raise Violation(f"the program ended with status {proc.returncode}")
    if (proc.returncode > 128) != bool(summary.get("interrupted")):
        raise Violation(f"status {proc.returncode} beside interrupted {summary.get('interrupted')!r}")
    if signalled and summary["connected"] and stop_at < started + duration - 0.5 and proc.returncode != 2 \
            and not summary.get("interrupted"):
        raise Violation(f"a signal {duration - (stop_at - started):.1f} s before the run's end was not reported "
                        f"as cutting it short: status {proc.returncode}")
    # A port gone mid-run ends it with 2 too: an outage not recovered is its reason.
    gone = any(not o["recovered"] for o in summary.get("outages", []))
    if gone and soak.vanished_at < started:
        raise Violation(f"an outage with the device there all along: {summary['outages']}")
    if proc.returncode == 2 and not (refused or summary["error"] or gone):
        raise Violation(f"status 2 with no reason given: {summary['why']!r}")
    warnings = rigkit.qt_warnings(run["stderr"])
    if warnings:
        raise Violation(f"the program printed a Qt warning: {warnings[0]!r}")
    left = soak.locks_left(proc.pid)
    if left:
        raise Violation(f"a lock file was left after the program ended: {left}")
    # Only the device gone, or a signal before the program was up, may keep a run from connecting: a
    # program that never connects would otherwise pass every other check.
    early_signal = signalled and stop_at - started < CONNECT_BOUND_S
    connected = summary["connected"]
    if not connected and soak.vanished_at < started and not early_signal:
        raise Violation(f"the run never connected, with the device there: status {proc.returncode}, "
                        f"{summary['why']!r}, refused {refused}, error {summary['error']!r}")
    if lock and connected:
        # A stale lock is taken over, and goes with the program.
        if os.path.exists(lock[1]):
            raise Violation(f"a stale lock was not taken over: {lock[1]} is still there")
        soak.runs["stale lock taken over"] += 1
    elif lock and os.path.exists(lock[1]):
        os.unlink(lock[1])
    fds = [s[2] for s in sampler.samples]
    if len(fds) > 3 and max(fds[1:]) > fds[1] + 2:
        raise Violation(f"open descriptors grew during one run: {fds[1]} to {max(fds[1:])}")
    if test == "echo" and os.path.exists(timings) and connected:
        got = oracle.check_echo_run(run, soak.device, soak.events)
        soak.events.context = lambda: []  # a later violation is no longer about these probes
        soak.probes_judged += got["probes"]
        soak.events.counts["probes uncertain"] += got.get("uncertain", 0)
    elif test == "pairs" and connected:
        got = oracle.check_pairs_run(run, soak.device)
        soak.events.counts["sentences received"] += got["sentences"]
    soak.device.forget(ended - 5)
