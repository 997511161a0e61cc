"""What the rigs (the chaos soak, the virtual machine's rig, the X window tests) share: the one
pattern for Qt's warnings, the UUCP lock file of a device, where to click in the window, and the
test line's format as the program has it. Shell scripts reach the same through `python3 -m
rigkit` (see __main__.py)."""

import re
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent.parent


def _wire_format():
    """The test line's constants, read from the program's own header so that they have one home."""
    text = (SOURCE / "src" / "serial" / "WireFormat.h").read_text()
    values = {m[1]: int(m[2]) for m in re.finditer(r"constexpr int (\w+) = (\d+);", text)}
    return values["TestBaud"], values["TestDataBits"], values["TestBitsPerCharacter"]


TEST_BAUD, TEST_DATA_BITS, BITS_PER_CHARACTER = _wire_format()
# Characters a second on the test line: 1920 at 19200 baud 7E1.
TEST_CHARACTERS_PER_SECOND = TEST_BAUD // BITS_PER_CHARACTER

# Qt's own complaints on standard error, which no clean run prints.
QT_WARNING = re.compile(r"^(QObject|QSocketNotifier|QTimer|QWidget|QThread|QCoreApplication|qt\.|Qt )|Warning:|WARNING")


def qt_warnings(text):
    """The lines of text that are Qt's warnings."""
    return [line for line in text.splitlines() if QT_WARNING.search(line)]


def lock_file(device, folder="/run/lock"):
    """The UUCP lock file of a device: LCK.. and its path below /dev with '/' as '_'."""
    return f"{folder}/LCK.." + device.removeprefix("/dev/").replace("/", "_")


def lock_files_of(pid, folder="/run/lock"):
    """The lock files, on any port, that name process pid."""
    held = []
    for f in Path(folder).glob("LCK..*"):
        try:
            holder = f.read_text().strip()
        except OSError:
            continue
        if holder == str(pid):
            held.append(str(f))
    return held


def window_points():
    """Where to click in the window: name -> (x, y)."""
    points = {}
    for line in (HERE.parent / "x11" / "window-points").read_text().splitlines():
        if line and not line.startswith("#"):
            name, x, y = line.split()
            points[name] = (int(x), int(y))
    return points


def schema_problems(summary_text):
    """What keeps a summary (--summary-json's text) from fitting schema/summary.schema.json, or "".
    Debian's python3 holds it, with its python3-jsonschema, whatever python runs the rig."""
    import subprocess
    import tempfile
    with tempfile.NamedTemporaryFile("w", suffix=".json", encoding="utf-8") as f:
        f.write(summary_text)
        f.flush()
        result = subprocess.run(["/usr/bin/python3", str(SOURCE / "tests" / "schema" / "validate.py"), f.name],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
    return "" if result.returncode == 0 else result.stdout.strip()[-600:]


class Ser2net:
    """Debian's ser2net on free ports of 127.0.0.1, one RFC 2217 port for each
    device given, for as long as the with block: .urls in the devices' order."""

    def __init__(self, devices):
        import socket
        import subprocess
        import time
        self.ports = []
        for _ in devices:
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                self.ports.append(s.getsockname()[1])
        self.urls = [f"rfc2217://127.0.0.1:{p}" for p in self.ports]
        args = ["/usr/sbin/ser2net", "-n", "-u", "-P", ""]
        for i, (device, port) in enumerate(zip(devices, self.ports)):
            args += ["-Y", f"connection: &pb{i}#  accepter: telnet(rfc2217),tcp,127.0.0.1,{port}#"
                           f"  connector: serialdev,{device},9600n81,local"]
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        for port in self.ports:
            while True:
                try:
                    socket.create_connection(("127.0.0.1", port), 1).close()
                    break
                except OSError:
                    if time.monotonic() > deadline or self.proc.poll() is not None:
                        self.close()
                        raise RuntimeError(f"ser2net did not listen on {port}")
                    time.sleep(0.05)
        # Its first client (the look above) takes a moment to go.
        time.sleep(0.3)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


class PyserialServer:
    """pyserial's example RFC 2217 server (a second implementation) on a free
    port of 127.0.0.1 in front of pyserial's own loopback port, loop://, for
    as long as the with block: .url."""

    def __init__(self):
        import socket
        import subprocess
        import time
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.url = f"rfc2217://127.0.0.1:{port}"
        self.proc = subprocess.Popen(["/usr/bin/python3", "/usr/share/doc/python3-serial/examples/rfc2217_server.py",
                                      "-p", str(port), "loop://"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), 1).close()
                break
            except OSError:
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    self.close()
                    raise RuntimeError(f"pyserial's server did not listen on {port}")
                time.sleep(0.05)
        # It serves one client at a time: the look above goes first.
        time.sleep(0.5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
