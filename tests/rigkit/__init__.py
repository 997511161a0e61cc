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



def _free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _await_listening(server, port, what):
    """Waits up to 10 s for SERVER (a process) to take a connection on PORT; ends it and raises if not."""
    import socket
    import time
    deadline = time.monotonic() + 10
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), 1).close()
            return
        except OSError:
            if time.monotonic() > deadline or server.poll() is not None:
                server.close()
                raise RuntimeError(f"{what} did not listen on {port}")
            time.sleep(0.05)


class _Server:
    """A test server's process, ended when the with block is."""

    proc = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def poll(self):
        return self.proc.poll()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


class Ser2net(_Server):
    """Debian's ser2net on free ports of 127.0.0.1, one RFC 2217 port for each
    device given, for as long as the with block: .urls in the devices' order."""

    def __init__(self, devices):
        import subprocess
        import time
        self.ports = [_free_port() for _ in devices]
        self.urls = [f"rfc2217://127.0.0.1:{p}" for p in self.ports]
        args = ["/usr/sbin/ser2net", "-n", "-u", "-P", ""]
        for i, (device, port) in enumerate(zip(devices, self.ports)):
            args += ["-Y", f"connection: &pb{i}#  accepter: telnet(rfc2217),tcp,127.0.0.1,{port}#"
                           f"  connector: serialdev,{device},9600n81,local"]
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for port in self.ports:
            _await_listening(self, port, "ser2net")
        # It sees the look above go a moment later; until then it would turn a client away.
        time.sleep(0.3)


class PyserialServer(_Server):
    """pyserial's example RFC 2217 server (a second implementation) on a free
    port of 127.0.0.1 in front of pyserial's own loopback port, loop://, for
    as long as the with block: .url."""

    def __init__(self):
        import subprocess
        import time
        port = _free_port()
        self.url = f"rfc2217://127.0.0.1:{port}"
        self.proc = subprocess.Popen(["/usr/bin/python3", "/usr/share/doc/python3-serial/examples/rfc2217_server.py",
                                      "-p", str(port), "loop://"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _await_listening(self, port, "pyserial's server")
        # It serves one client at a time: the look above goes first.
        time.sleep(0.5)
