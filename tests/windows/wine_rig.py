#!/usr/bin/env python3
"""The Windows build under Wine, against the virtual device.

A Wine prefix of its own (never the user's), COM9 and COM7 mapped in Wine's
port map (and so in its dosdevices folder) to the virtual device's pseudo-terminals, an Xvfb display of
its own; then the Windows test programs, each suite against the device mode
its name gives, the window in-process, and the Windows companion beside the
Linux one on the same seeded far end, their verdicts compared; then the cable
tests through the bare wires the device's wire mode plays (plugs, a null-modem
cable), their counts held against the wire's own. Every wait is bounded, and
everything started here is ended here.

usage: wine_rig.py --windows BUILD --linux BUILD [--loader WINE --arch win32|win64]
                   [--work FOLDER] [--screenshot PNG] [--only STEP]...
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import rigkit  # noqa: E402


class Failure(Exception):
    pass


class Rig:
    def __init__(self, windows: Path, linux: Path, work: Path, loader: str, arch: str):
        self.windows = windows
        # Wine's own loader for the build's architecture: Debian's "wine" picks the 32-bit
        # one whenever it is installed, even on a machine that cannot run it.
        self.loader = loader
        self.linux = linux
        self.work = work
        self.prefix = work / "prefix"
        self.ports = work / "ports"
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": str(self.prefix),
            "WINEARCH": arch,
            "WINELOADER": loader,
            "WINEDEBUG": "-all",
            # No offer to install Mono or Gecko: nothing here needs them.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "LC_ALL": "C.UTF-8",
        })
        self.xvfb = None
        self.device = None
        self.failures = []
        self.only = []

    # -- the pieces ------------------------------------------------------

    def start_display(self):
        # The server picks a free display itself and says which: another rig
        # or a soak starting an X server beside this one cannot take the same.
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        display = self.xvfb.stdout.readline().strip()
        if not display:
            raise Failure("Xvfb did not start")
        self.env["DISPLAY"] = f":{display}"

    def make_prefix(self):
        if self.prefix.exists():
            shutil.rmtree(self.prefix)
        t0 = time.monotonic()
        subprocess.run([self.loader, "wineboot", "-i"], env=self.env, check=True, timeout=180,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=120)
        print(f"wine-test: a Wine prefix of its own in {time.monotonic() - t0:.1f} s: {self.prefix}")

    def start_device(self, mode="echo", *options):
        """The virtual device in Mode (with Options before it), on fresh ports mapped as COM9 and COM7."""
        self.stop_device()
        if self.ports.exists():
            shutil.rmtree(self.ports)
        self.ports.mkdir(parents=True)
        # Its account goes to a file: a pipe nobody read would fill and stop it.
        log = self.work / "device.log"
        with open(log, "w") as out:
            self.device = subprocess.Popen(
                [str(self.linux / "bin/portbench-vdevice"), "--control", "--dir", str(self.ports), *options, mode],
                stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT, text=True)
        deadline = time.monotonic() + 15
        while not log.read_text().startswith("PORTBENCH_PORTS="):
            if time.monotonic() > deadline or self.device.poll() is not None:
                raise Failure(f"the virtual device did not start: {log.read_text()!r}")
            time.sleep(0.05)
        # Wine's own map of COM ports (HKLM\Software\Wine\Ports), which its mount manager
        # reads when the server starts: it makes the dosdevices links and the ports' device
        # objects, so that a listing of the COM ports finds them too.
        for n in (9, 7):
            subprocess.run([self.loader, "reg", "add", r"HKLM\Software\Wine\Ports", "/v", f"COM{n}", "/d",
                            str(self.ports / f"com{n}"), "/f"], env=self.env, check=True, timeout=60,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=60)
        subprocess.run([self.loader, "cmd", "/c", "exit"], env=self.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for n in (9, 7):
            link = self.prefix / "dosdevices" / f"com{n}"
            if not link.is_symlink() or Path(os.readlink(link)) != self.ports / f"com{n}":
                raise Failure(f"Wine did not map COM{n} to {self.ports / f'com{n}'}")

    def command(self, text):
        self.device.stdin.write(text + "\n")
        self.device.stdin.flush()
        time.sleep(0.3)

    def wine(self, program, *args, timeout=180, cwd=None):
        return subprocess.run([self.loader, str(program), *args], env=self.env, cwd=cwd or self.work, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")

    def summary_of(self, path):
        """A summary the Windows companion wrote, held to the schema the Linux one's are."""
        text = path.read_text(encoding="utf-8")
        problems = rigkit.schema_problems(text)
        if problems:
            raise Failure(f"{path.name} does not fit the schema: {problems}")
        return json.loads(text)

    def stop_device(self):
        if self.device is not None and self.device.poll() is None:
            self.device.terminate()
            try:
                self.device.wait(10)
            except subprocess.TimeoutExpired:
                self.device.kill()
                self.device.wait()
        self.device = None

    def stop(self):
        self.stop_device()
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.xvfb is not None and self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait(10)

    # -- the steps -------------------------------------------------------

    def step(self, name, run):
        if self.only and not any(word in name for word in self.only):
            return
        t0 = time.monotonic()
        try:
            run()
            print(f"wine-test: {name}: passed ({time.monotonic() - t0:.1f} s)")
        except (Failure, subprocess.TimeoutExpired, subprocess.CalledProcessError) as e:
            print(f"wine-test: {name}: FAILED: {e}")
            self.failures.append(name)

    def gtest(self, program, *args):
        result = self.wine(self.windows / "tests" / program, *args)
        if result.returncode != 0 or "[  PASSED  ]" not in result.stdout:
            sys.stdout.write(result.stdout)
            raise Failure(f"{program} {' '.join(args)} ended with {result.returncode}")
        passed = [l for l in result.stdout.splitlines() if l.startswith("[  PASSED  ]")]
        print(f"wine-test:   {program} {' '.join(args)}: {passed[-1] if passed else ''}")

    def com_suite(self, mode, suite):
        self.command(f"mode {mode}")
        self.gtest("com_tests.exe", f"--gtest_filter={suite}.*")

    def vanish(self):
        self.command("mode echo")
        test = subprocess.Popen([self.loader, str(self.windows / "tests/com_tests.exe"), "--gtest_filter=ComVanish.*"],
                                env=self.env, cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, errors="replace")
        out = []
        deadline = time.monotonic() + 60
        try:
            for line in test.stdout:
                out.append(line)
                if line.strip() == "READY":
                    self.command("vanish")
                if time.monotonic() > deadline:
                    break
            test.wait(30)
        finally:
            if test.poll() is None:
                test.kill()
                test.wait()
            self.command("return")
        if test.returncode != 0:
            sys.stdout.write("".join(out))
            raise Failure(f"ComVanish ended with {test.returncode}")
        print("wine-test:   com_tests.exe --gtest_filter=ComVanish.*: the read failed when the device went")

    def companion(self, mode, test, count, settle=0.0):
        """The same run by the Linux and the Windows companion on one seeded far end: the same verdicts.

        Settle: how long the device may still answer a run after it ended (a late
        reply), waited before each run so that none lands in the next one."""
        self.command(f"mode {mode}")
        verdicts = {}
        for build in ("linux", "windows"):
            time.sleep(settle)
            summary = self.work / f"summary-{build}.json"
            junit = self.work / f"junit-{build}.xml"
            for f in (summary, junit):
                if f.exists():
                    f.unlink()
            args = [test, "--count", str(count), "--summary-json", summary.name, "--junit", junit.name]
            if build == "linux":
                env = dict(self.env, PORTBENCH_PORTS=str(self.ports))
                result = subprocess.run([str(self.linux / "bin/portbench-cli"), *args], env=env, cwd=self.work,
                                        timeout=120, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        errors="replace")
            else:
                result = self.wine(self.windows / "bin/portbench-cli.exe", *args, timeout=120)
            if not summary.exists() or not junit.exists():
                sys.stdout.write(result.stdout)
                raise Failure(f"{build}: {test} wrote no reports")
            s = self.summary_of(summary)
            keys = ("exit_status", "why", "judged", "clean", "mismatches", "late", "timeouts", "written_short") \
                if test == "echo" else ("exit_status", "why")
            verdicts[build] = {k: s.get(k) for k in keys}
            verdicts[build]["junit"] = junit.read_text().split("\n")[1].split(" time=")[0]
            verdicts[build]["status"] = result.returncode
        # The suites' names hold the ports' labels, which differ by platform.
        for v in verdicts.values():
            v["junit"] = " ".join(w for w in v["junit"].split() if w.startswith(("tests=", "failures=", "errors=")))
        if verdicts["linux"] != verdicts["windows"]:
            raise Failure(f"{test} against {mode}: Linux {verdicts['linux']}, Windows {verdicts['windows']}")
        print(f"wine-test:   {test} --count {count} against {mode}: both {verdicts['windows']}")

    def port_listing(self):
        """The companion lists the COM ports Wine has names for: COM9 and COM7, the device's."""
        result = self.wine(self.windows / "bin/portbench-cli.exe", "ports", "--json", timeout=60)
        listed = {p["com"]: p for p in json.loads(result.stdout)["ports"]}
        for n in (9, 7):
            if n not in listed or listed[n]["leads"] != f"\\\\.\\COM{n}":
                raise Failure(f"ports --json lists {sorted(listed)}: {result.stdout!r}")
        print(f"wine-test:   ports --json: COM{', COM'.join(str(n) for n in sorted(listed))}")
        # In words, each as the port inventory describes a device on Linux too: its path as
        # Windows writes it, then what is behind it, said once.
        words = self.wine(self.windows / "bin/portbench-cli.exe", "ports", timeout=60).stdout
        for n in (9, 7):
            line = next((l for l in words.splitlines() if l.startswith(f"COM{n}  ")), "")
            behind = listed[n]["device"]["driver"]
            if not line.startswith(f"COM{n}  \\\\.\\COM{n}") or "\\\\\\" in line \
                    or (behind and line.count(behind) != 1):
                raise Failure(f"ports says {line!r} of COM{n} (behind it: {behind!r}): {words!r}")
        print(f"wine-test:   ports: {words.splitlines()[0]!r}")

    def line_ends(self):
        """The log and the summary end their lines in CR LF, as Windows programs do; a reply's own
        CR shows as its picture, so no CR stands alone and none is doubled."""
        self.command("mode echo")
        result = subprocess.run([self.loader, str(self.windows / "bin/portbench-cli.exe"), "echo", "--count", "2"],
                                env=self.env, cwd=self.work, timeout=120, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        for name, text in (("standard output", result.stdout), ("standard error", result.stderr)):
            lines = text.split(b"\n")
            if result.returncode != 0 or len(lines) < 3 or lines[-1] != b"" \
                    or any(not l.endswith(b"\r") or b"\r" in l[:-1] for l in lines[:-1]):
                raise Failure(f"{name} (status {result.returncode}): {text!r}")
        # The summary names the ports as Windows writes them.
        if b"COM9 (\\\\.\\COM9)" not in result.stderr or b"\\\\\\" in result.stderr:
            raise Failure(f"the summary names the ports so: {result.stderr!r}")
        print(f"wine-test:   echo --count 2: {len(result.stdout.splitlines())} log lines, each ended CR LF")

    def absent_port(self):
        """A COM port that is not there: named as Windows writes it, its cause with Windows' own
        error code in the summary (no errno, no lock: Windows has no lock files)."""
        summary = self.work / "absent.json"
        if summary.exists():
            summary.unlink()
        result = self.wine(self.windows / "bin/portbench-cli.exe", "echo", "--out", "4", "--in", "7", "--count", "1",
                           "--summary-json", summary.name, timeout=60)
        refused = self.summary_of(summary)["refused"] if summary.exists() else []
        said = "COM4: \\\\.\\COM4: no such device" in result.stdout and "\\\\\\" not in result.stdout
        if result.returncode != 2 or not said or len(refused) != 1 \
                or set(refused[0]) != {"side", "name", "cause", "win32_error", "text"} \
                or refused[0]["cause"] != "absent" or refused[0]["win32_error"] != 2:
            raise Failure(f"status {result.returncode}, refused {refused}: {result.stdout!r}")
        print(f"wine-test:   COM4, not there: {refused[0]['cause']}, Windows' error {refused[0]['win32_error']}")

    def readonly_report(self):
        """A read-only file as a report, refused before the run (64) and left as it was, as a
        redirect would refuse it."""
        report = self.work / "readonly.json"
        report.write_text('{"kept": true}')
        report.chmod(0o444)
        try:
            result = self.wine(self.windows / "bin/portbench-cli.exe", "pairs", "--out", "9", "--count", "1",
                               "--summary-json", report.name, timeout=60)
            kept = report.read_text()
        finally:
            report.chmod(0o644)
            report.unlink()
        if result.returncode != 64 or kept != '{"kept": true}' or "cannot write a report" not in result.stdout:
            raise Failure(f"status {result.returncode}, file now {kept!r}: {result.stdout!r}")
        print("wine-test:   a read-only report refused before the run (64), left as it was")

    def unplugged(self, name, args, under_way):
        """A companion run (Args, --reconnect among them) through the device's vanish and return, once
        a line of its output says Under_way: (its status, its output, its summary)."""
        summary = self.work / f"{name}.json"
        summary.unlink(missing_ok=True)
        run = subprocess.Popen([self.loader, str(self.windows / "bin/portbench-cli.exe"), *args,
                                "--summary-json", summary.name],
                               env=self.env, cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, errors="replace")
        try:
            deadline = time.monotonic() + 30
            for line in run.stdout:
                if under_way in line or time.monotonic() > deadline:
                    break
            time.sleep(0.7)
            self.command("vanish")
            time.sleep(1.5)
            self.command("return")
            out, _ = run.communicate(timeout=120)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
        return run.returncode, out, self.summary_of(summary) if summary.exists() else {}

    def reconnect(self):
        """echo --reconnect through the device's vanish and return: the run goes on, the outage counted."""
        rc, out, s = self.unplugged("reconnect", ["echo", "--count", "60", "--reconnect", "20"],
                                    "Connected, testing...")
        outages = s.get("outages", [])
        if rc != 0 or len(outages) != 1 or not outages[0]["recovered"] or s.get("clean") != 60:
            raise Failure(f"status {rc}, outages {outages}, clean {s.get('clean')}: {out[-600:]!r}")
        print(f"wine-test:   echo --reconnect: on through a {outages[0]['seconds']:.1f} s outage of "
              f"{' and '.join(outages[0]['ports'])}, 60 of 60 clean")

    def loop_reconnect(self):
        """loop --reconnect through the wire's vanish and return: every byte judged or lost to the outage."""
        self.start_device("wire")
        rc, out, s = self.unplugged("loopback", ["loop", "--port", "9", "--duration", "4", "--reconnect", "20"],
                                    "loop: 1 wire")
        outages = s.get("outages", [])
        w = (s.get("wires") or [{}])[0]
        if (rc != 0 or len(outages) != 1 or not outages[0]["recovered"] or w.get("lost") != 0
                or w.get("sent") != w.get("received", 0) + w.get("lost_to_outages", 0) or not w.get("received")):
            raise Failure(f"status {rc}, outages {outages}, wire {w}: {out[-600:]!r}")
        print(f"wine-test:   loop --reconnect: on through a {outages[0]['seconds']:.1f} s outage, "
              f"{w['received']} bytes back clean, {w['lost_to_outages']} lost to it")

    def report_page(self):
        """echo's report page from the Windows companion: every figure it shows its summary's."""
        for name in ("page.html", "page.json"):
            (self.work / name).unlink(missing_ok=True)
        result = self.wine(self.windows / "bin/portbench-cli.exe", "echo", "--count", "5", "--html", "page.html",
                           "--summary-json", "page.json", timeout=60)
        if result.returncode != 0 or not (self.work / "page.html").exists():
            raise Failure(f"status {result.returncode}, no page: {result.stdout!r}")
        self.summary_of(self.work / "page.json")
        page = str(self.work / "page.html")
        check = subprocess.run([sys.executable, str(rigkit.SOURCE / "tests" / "page" / "check_page.py"), page, page,
                                str(self.work / "page.json"), "--figures", "30", "--drawings", "2"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
        if check.returncode != 0:
            raise Failure(f"the page is not its summary: {check.stdout}")
        print(f"wine-test:   the report page: {check.stdout.strip().split(': ', 1)[-1]}")

    def help_words(self):
        """--help speaks of Windows: no locks, ser2net or POSIX signals; the stops Windows has."""
        result = self.wine(self.windows / "bin/portbench-cli.exe", "--help", timeout=60)
        linux = [w for w in (r"ser2net", r"\block", r"SIG[A-Z]+", r"128 \+ N", r"/dev/") if re.search(w, result.stdout)]
        if result.returncode != 0 or linux or "Ctrl+Break" not in result.stdout:
            raise Failure(f"--help (status {result.returncode}) speaks of {linux}: {result.stdout!r}")
        print("wine-test:   --help: Windows' words")

    def loop(self, wire, wires, faults, expected, status, served=False):
        """loop through bare wires the virtual device plays (Wire: its options, such as --cable),
        the faults armed first: every count of the Windows companion's against the wire's own, and
        the first fault where the wire put it. Expected: for each of loop's Wires, the stream that
        feeds it ("out" or "in") and its first fault (kind, offset) or None. Served: through ser2net
        on the host in front of COM9's pty, named in Wires as SERVED."""
        record = self.work / "wire.jsonl"
        if record.exists():
            record.unlink()
        self.start_device("wire", *wire, "--record", str(record))
        for fault in faults:
            self.command(fault)
        deadline = time.monotonic() + 15
        while len(record.read_text().splitlines()) < len(faults):
            if time.monotonic() > deadline:
                raise Failure(f"the wire did not arm {faults}: {record.read_text()!r}")
            time.sleep(0.05)
        summary = self.work / "loop.json"
        if summary.exists():
            summary.unlink()
        def run(args):
            return self.wine(self.windows / "bin/portbench-cli.exe", "loop", "--seed", "11", "--bytes", "20000",
                             "--summary-json", summary.name, *args, timeout=120)
        if served:
            with rigkit.Ser2net([os.path.realpath(self.ports / "com9")]) as server:
                result = run([server.urls[0] if w == "SERVED" else w for w in wires])
        else:
            result = run(wires)
        self.stop_device()  # the wire writes its counts as it ends
        if result.returncode != status or not summary.exists():
            raise Failure(f"loop {' '.join(wires)}: status {result.returncode}, not {status}: {result.stdout[-1500:]}")
        counts = {}
        for line in record.read_text().splitlines():
            event = json.loads(line)
            if event.get("event") == "counts":
                counts[event["from"]] = event
        got = self.summary_of(summary)["wires"]
        if len(got) != len(expected):
            raise Failure(f"loop reported {len(got)} wires, not {len(expected)}")
        for w, (stream, first) in zip(got, expected):
            d = counts[stream]
            ours = (w["sent"], w["received"], w["lost"], w["changed"], w["extra"])
            wires_own = (d["received"], d["delivered"], d["dropped"], d["changed"], d["added"])
            if ours != wires_own:
                raise Failure(f"{w['name']}: sent, received, lost, changed, extra {ours}; the wire's own {wires_own}")
            fault = w["first_fault"]
            if (fault and (fault["kind"], fault["offset"])) != (first or None):
                raise Failure(f"{w['name']}: first fault {fault}, not {first}")
        said = "; ".join(f"{w['name']}: lost {w['lost']}, changed {w['changed']}, extra {w['extra']}" for w in got)
        print(f"wine-test:   loop {' '.join(wires)}: as the wire counted ({said})")

    def loop_pause(self):
        """loop --pause with RTS/CTS by the Windows companion on the wire's pty: Wine's port over a pty holds
        the sender back by itself, and shows no sign of flow control doing it (Windows counts no CTS changes;
        Wine's port holds none): never a pass of flow control, and the verdict the counts call for."""
        self.start_device("wire")
        summary = self.work / "pause.json"
        summary.unlink(missing_ok=True)
        result = self.wine(self.windows / "bin/portbench-cli.exe", "loop", "--port", "9", "--line",
                           "115200,8N1,rtscts", "--duration", "2", "--pause", "1", "--summary-json", summary.name,
                           timeout=120)
        self.stop_device()
        wires = self.summary_of(summary)["wires"] if summary.exists() else []
        flow = (wires[0]["flow_control"] or {}) if wires else {}
        verdict = flow.get("verdict")
        fits = {"not-proven": flow.get("held_back") and not flow.get("cts_low_seen"),
                "not-exercised": flow.get("held_back") is False, "did-not-hold": (flow.get("lost_since") or 0) > 0}
        if result.returncode != 1 or not fits.get(verdict):
            raise Failure(f"loop --pause under Wine: status {result.returncode}, {flow}: {result.stdout[-800:]!r}")
        print(f"wine-test:   loop --pause with RTS/CTS: {verdict}: {flow['text']}")

    def echo_served(self):
        """echo by the Windows companion across two network ports, ser2net on the host in front of
        the device's two ptys: every probe back clean, both ports' addresses in the summary."""
        self.start_device("echo")
        summary = self.work / "served.json"
        summary.unlink(missing_ok=True)
        with rigkit.Ser2net([os.path.realpath(self.ports / f"com{n}") for n in (9, 7)]) as server:
            result = self.wine(self.windows / "bin/portbench-cli.exe", "echo", "--out", server.urls[0], "--in",
                               server.urls[1], "--count", "5", "--summary-json", summary.name, timeout=120)
        s = self.summary_of(summary) if summary.exists() else {}
        addresses = sorted(n["address"] for n in s.get("network_ports", []))
        if result.returncode != 0 or s.get("clean") != 5 or addresses != sorted(u[10:] for u in server.urls):
            raise Failure(f"echo through ser2net: status {result.returncode}, clean {s.get('clean')}, "
                          f"addresses {addresses}: {result.stdout[-800:]!r}")
        print(f"wine-test:   echo through ser2net: 5 of 5 clean, reached at {', '.join(addresses)}")

    def lines_served(self):
        """lines by the Windows companion through pyserial's RFC 2217 server over its loopback port:
        the modem lines through SET-CONTROL and the server's notices, wired as a loopback plug."""
        with rigkit.PyserialServer() as server:
            result = self.wine(self.windows / "bin/portbench-cli.exe", "lines", "--port", server.url, "--expect",
                               "loopback", timeout=120)
        if result.returncode != 0 or "as expected of loopback" not in result.stdout:
            raise Failure(f"lines through pyserial's server: status {result.returncode}: {result.stdout[-800:]!r}")
        said = next((line for line in result.stdout.splitlines() if "RTS" in line), "")
        print(f"wine-test:   lines through pyserial's server: {said.split(': ', 1)[-1]}")

    def lines_refused(self):
        """lines on a port with no modem control lines (Wine's COM port over a pty): refused as the
        Linux companion refuses the same pty, in the same words after the port's name."""
        self.start_device("wire")
        linux = subprocess.run([str(self.linux / "bin/portbench-cli"), "lines", "--port", "9"],
                               env=dict(self.env, PORTBENCH_PORTS=str(self.ports)), cwd=self.work, timeout=60,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
        windows = self.wine(self.windows / "bin/portbench-cli.exe", "lines", "--port", "9", timeout=60)
        words = [r.stdout.strip().split(") ", 1)[-1] for r in (linux, windows)]
        if (linux.returncode, words[0]) != (windows.returncode, words[1]) or linux.returncode == 0:
            raise Failure(f"lines: Linux {linux.returncode} {linux.stdout!r}, Windows {windows.returncode} {windows.stdout!r}")
        print(f"wine-test:   lines --port 9: both {windows.returncode}, \"{words[1]}\"")

    def interrupt(self, args, said):
        """Ctrl+C (Wine hands SIGINT to the console's handlers as one) ends a run of the Windows
        companion with Args as SIGINT does on Linux: the ports closed, the summary said, 130 for a
        run cut short. Said(stdout, stderr, summary): whether it said so."""
        summary = self.work / "interrupted.json"
        if summary.exists():
            summary.unlink()
        command = [*args, "--summary-json", summary.name]
        run = subprocess.Popen([self.loader, str(self.windows / "bin/portbench-cli.exe"), *command],
                               env=self.env, cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, errors="replace")
        try:
            deadline = time.monotonic() + 30
            pid = None
            while pid is None and time.monotonic() < deadline:
                found = self.own_processes("portbench-cli.exe " + " ".join(command))
                pid = found[0][0] if found else None
                time.sleep(0.2)
            if pid is None:
                raise Failure("the companion did not start")
            time.sleep(2)
            os.kill(pid, signal.SIGINT)
            out, err = run.communicate(timeout=30)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
        written = self.summary_of(summary) if summary.exists() else {}
        if (run.returncode != 130 or not str(written.get("why")).startswith("interrupted by Ctrl+C")
                or not said(out, err, written)):
            raise Failure(f"Ctrl+C: status {run.returncode}, summary {written.get('why')!r}, "
                          f"standard output {out[-300:]!r}, standard error {err[-300:]!r}")
        print(f"wine-test:   Ctrl+C in {args[0]}: status 130, \"{written['why']}\"")

    def program(self):
        """The built window program under Wine on the display, used with the mouse: a click on Connect
        starts Send Pairs (its default test), whose sentences the device checks; the window's close
        button ends the program."""
        self.command("mode gps-sink")
        log = self.work / "device.log"
        checked = lambda: log.read_text(errors="replace").count("OK $GPRMC")
        gui = subprocess.Popen([self.loader, "explorer", "/desktop=portbench,560x420",
                                str(self.windows / "bin/portbench.exe")], env=self.env, cwd=self.work,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(5)
            before = checked()
            self.click(183, 121)  # Connect, in the window centred in the 560 x 420 desktop
            time.sleep(2.5)
            pairs = checked() - before
            if pairs < 2:
                raise Failure(f"the device checked {pairs} RMC sentences after Connect, not 2 or more")
            self.click(458, 68)  # the close button of the window's frame
            deadline = time.monotonic() + 20
            while self.process_running("portbench.exe") and time.monotonic() < deadline:
                time.sleep(0.2)
            if self.process_running("portbench.exe"):
                running = self.own_processes("portbench.exe")
                raise Failure(f"closing the window did not end the program: {running!r}")
        finally:
            gui.terminate()
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)
            gui.wait(30)
        print(f"wine-test:   portbench.exe: Connect sent {pairs} pairs the device found whole; closing ended it")

    def click(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=self.env, timeout=20, check=True)
        time.sleep(0.5)

    def own_processes(self, pattern):
        """(PID, command line) of each process whose command line holds Pattern and that runs in this
        rig's Wine prefix: another rig beside this one runs the same commands in its own."""
        found = subprocess.run(["pgrep", "-af", pattern], stdout=subprocess.PIPE, text=True).stdout.splitlines()
        own = []
        for line in found:
            pid, _, args = line.partition(" ")
            try:
                environ = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
            except OSError:
                continue
            if f"WINEPREFIX={self.prefix}".encode() in environ:
                own.append((int(pid), args))
        return own

    def process_running(self, name):
        """Whether a process of this rig runs the program Name (not Wine's desktop, which names it as
        its start, nor any command that merely mentions it)."""
        return any(args.split() and args.split()[0].endswith(name) for _, args in self.own_processes(name))

    def screenshot(self, png: Path):
        """The Windows window under Wine, an Echo Test running, in a virtual desktop with Wine's own frames."""
        self.command("mode echo")
        gui = subprocess.Popen([self.loader, "explorer", "/desktop=portbench,560x420",
                                str(self.windows / "bin/portbench.exe")], env=self.env, cwd=self.work,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(5)
            # The window stands centred in the 560 x 420 desktop: Echo Test, then Connect.
            for x, y in ((290, 103), (183, 121)):
                self.click(x, y)
            time.sleep(2)
            subprocess.run(["import", "-window", "root", "-crop", "560x420+0+0", "+repage", str(png)],
                           env=self.env, timeout=30, check=True)
        finally:
            gui.terminate()
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)
            gui.wait(30)
        print(f"wine-test:   screenshot: {png}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--windows", type=Path, required=True, help="the windows preset's build folder")
    parser.add_argument("--linux", type=Path, required=True, help="a Linux build, for the virtual device and the companion")
    parser.add_argument("--loader", default="/usr/lib/wine/wine", help="the Wine loader that runs the build")
    parser.add_argument("--arch", choices=("win32", "win64"), default="win32", help="the Wine prefix's architecture")
    parser.add_argument("--work", type=Path, help="where the prefix and the ports go (default: WINDOWS/wine)")
    parser.add_argument("--screenshot", type=Path, help="also save the window, running, to this PNG")
    parser.add_argument("--only", action="append", default=[], help="run only the steps whose names hold this")
    a = parser.parse_args()
    work = (a.work or a.windows / "wine").resolve()
    work.mkdir(parents=True, exist_ok=True)
    rig = Rig(a.windows.resolve(), a.linux.resolve(), work, a.loader, a.arch)
    rig.only = a.only
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    t0 = time.monotonic()
    try:
        rig.start_display()
        rig.make_prefix()
        rig.start_device()
        rig.step("shared suites and platform pieces", lambda: rig.gtest("shared_tests.exe"))
        rig.step("the port over COM ports, echo", lambda: rig.com_suite("echo", "ComEcho"))
        rig.step("the port, high-bit", lambda: rig.com_suite("high-bit", "ComHighBit"))
        rig.step("the port, silent", lambda: rig.com_suite("silent", "ComSilent"))
        rig.step("the port, a device that vanishes", rig.vanish)
        rig.step("the window in-process", lambda: (rig.command("mode echo"), rig.gtest("window_tests.exe")))
        rig.step("the built window program", rig.program)
        # The late device answers 1.2 s after each probe.
        for mode, count, settle in (("echo", 5, 0), ("corrupt", 14, 0), ("silent", 2, 0), ("late", 2, 1.5),
                                    ("high-bit", 2, 0), ("echo-crlf", 3, 0)):
            rig.step(f"the companions on {mode}", lambda m=mode, c=count, w=settle: rig.companion(m, "echo", c, w))
        rig.step("the companions, Send Pairs", lambda: rig.companion("gps-sink", "pairs", 3))
        rig.step("Ctrl+C", lambda: (rig.command("mode echo"), rig.interrupt(
            ["echo", "--count", "100000"],
            lambda out, err, _: "interrupted by Ctrl+C after" in err and "] Disconnected." in out)))
        rig.step("the companion's ports", rig.port_listing)
        rig.step("the companion's --help", rig.help_words)
        rig.step("the companion's line ends", rig.line_ends)
        rig.step("a port that is not there", rig.absent_port)
        rig.step("reports", rig.readonly_report)
        rig.step("the report page", lambda: (rig.command("mode echo"), rig.report_page()))
        rig.step("through an unplug", lambda: (rig.command("mode echo"), rig.reconnect()))
        # The cable tests, on the virtual device's bare wires.
        rig.step("loop through a plug", lambda: rig.loop(
            [], ["--port", "9"], ["drop 5000", "change 7000", "add 9000"], [("out", ("lost", 5000))], 1))
        rig.step("loop through a cable", lambda: rig.loop(
            ["--cable"], ["--out", "9", "--in", "7"], [f"drop {n}" for n in range(3000, 3005)],
            [("out", ("lost", 3000))], 1))
        rig.step("loop through a cable both ways", lambda: rig.loop(
            ["--cable"], ["--out", "9", "--in", "7", "--out", "7", "--in", "9"], ["change 100 in", "add 19999 in"],
            [("out", None), ("in", ("changed", 100))], 1))
        rig.step("loop through an unplug", rig.loop_reconnect)
        rig.step("loop with a paused reader", rig.loop_pause)
        rig.step("loop through ser2net", lambda: rig.loop(
            [], ["--port", "SERVED"], ["drop 5000", "change 7000", "add 9000"], [("out", ("lost", 5000))], 1,
            served=True))
        rig.step("echo through ser2net", rig.echo_served)
        rig.step("lines through pyserial's server", rig.lines_served)
        rig.step("lines on a port without modem lines", rig.lines_refused)
        rig.step("Ctrl+C in loop", lambda: (rig.start_device("wire"), rig.interrupt(
            ["loop", "--port", "9", "--duration", "60"],
            lambda out, _, summary: "loop COM9 to itself" in out and summary["wires"][0]["lost"] == 0)))
        rig.start_device()
        if a.screenshot:
            rig.step("screenshot", lambda: rig.screenshot(a.screenshot.resolve()))
    except Failure as e:
        print(f"wine-test: FAILED: {e}")
        rig.failures.append(str(e))
    finally:
        rig.stop()
    print(f"wine-test: {len(rig.failures)} failed, in {time.monotonic() - t0:.0f} s")
    return 1 if rig.failures else 0


if __name__ == "__main__":
    sys.exit(main())
