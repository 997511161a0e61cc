"""The rig's machine: a Debian kernel under QEMU with a 16550 UART (ttyS1 on
the kernel's 8250 driver) and an FTDI FT232 on a USB bus (ttyUSB0 on
ftdi_sio), whose far ends are pseudo-terminals on this host. The guest runs
this host's own root read-only over 9p, so it runs the very build under test.

Nothing here waits without a bound, and the machine is ended by its PID.
"""

import hashlib
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
CACHE = REPO / "build" / "vm"

# What the guest loads, and everything those need, in dependency order.
WANTED_MODULES = ["virtio_pci", "9pnet_virtio", "9p", "xhci_pci", "ftdi_sio"]

FTDI_SERIAL = "PB0001"
FTDI_BY_ID = f"/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_{FTDI_SERIAL}-if00-port0"


class RigError(Exception):
    """The rig itself cannot go on: no kernel, no boot, a guest that stopped answering."""


def run(cmd, **kw):
    return subprocess.run(cmd, check=False, capture_output=True, text=True, **kw)


# ---- the kernel and the initramfs, cached under build/vm ----

def kernel_package():
    out = run(["apt-cache", "depends", "linux-image-amd64"]).stdout
    m = re.search(r"Depends: (linux-image-\S+)", out)
    if not m:
        run(["apt-get", "update", "-q"])
        out = run(["apt-cache", "depends", "linux-image-amd64"]).stdout
        m = re.search(r"Depends: (linux-image-\S+)", out)
    if not m:
        raise RigError("apt knows no linux-image-amd64: cannot get a kernel for the guest")
    pkg = m.group(1)
    ver = re.search(r"^Version: (\S+)", run(["apt-cache", "show", "--no-all-versions", pkg]).stdout, re.M)
    return pkg, ver.group(1) if ver else "unknown"


def kernel_tree():
    """The unpacked kernel package: fetched once, never installed on the host."""
    pkg, ver = kernel_package()
    tree = CACHE / "kernel" / f"{pkg}_{ver}".replace(":", "_")
    if (tree / ".complete").exists():
        return tree
    work = CACHE / "kernel" / "download"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    got = run(["apt-get", "download", pkg], cwd=work)
    if got.returncode != 0:
        run(["apt-get", "update", "-q"])
        got = run(["apt-get", "download", pkg], cwd=work)
    debs = list(work.glob("*.deb"))
    if got.returncode != 0 or not debs:
        raise RigError(f"apt-get download {pkg} failed: {got.stderr.strip()[-300:]}")
    shutil.rmtree(tree, ignore_errors=True)
    x = run(["dpkg-deb", "-x", str(debs[0]), str(tree)])
    if x.returncode != 0:
        raise RigError(f"dpkg-deb -x {debs[0].name} failed: {x.stderr.strip()}")
    shutil.rmtree(work, ignore_errors=True)
    (tree / ".complete").touch()
    return tree


def module_order(tree):
    """Module names in load order, from each module's own depends= field."""
    files = {}
    for ko in tree.glob("lib/modules/*/kernel/**/*.ko"):
        files[ko.stem.replace("-", "_")] = ko
    order = []

    def visit(name, trail):
        name = name.replace("-", "_")
        if name in order:
            return
        if name not in files:
            raise RigError(f"module {name} is not in the kernel package")
        if name in trail:
            raise RigError(f"modules depend on each other in a ring: {trail}")
        info = files[name].read_bytes()
        m = re.search(rb"depends=([^\0]*)\0", info)
        for dep in (m.group(1).decode().split(",") if m and m.group(1) else []):
            visit(dep, trail + [name])
        order.append(name)

    for w in WANTED_MODULES:
        visit(w, [])
    return [(n, files[n]) for n in order]


def newc(entries):
    """A newc cpio archive of (name, mode, data, rdev) entries."""
    out = bytearray()
    for ino, (name, mode, data, rdev) in enumerate(entries + [("TRAILER!!!", 0, b"", (0, 0))], 1):
        raw = name.encode() + b"\0"
        fields = [ino, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1], len(raw), 0]
        out += b"070701" + b"".join(b"%08X" % f for f in fields) + raw
        out += b"\0" * (-len(out) % 4) + data
        out += b"\0" * (-len(out) % 4)
    return bytes(out)


def initramfs(tree):
    busybox = Path("/bin/busybox")
    if not busybox.exists():
        raise RigError("/bin/busybox is missing: scripts/setup installs busybox-static")
    mods = module_order(tree)
    init = (HERE / "init").read_bytes()
    key = hashlib.sha256(init + busybox.read_bytes() + str(tree).encode()
                         + " ".join(n for n, _ in mods).encode()).hexdigest()[:16]
    path = CACHE / f"initrd-{key}.cpio"
    if path.exists():
        return path
    d, f, link, chr_ = 0o040755, 0o100644, 0o120777, 0o020600
    entries = [(n, d, b"", (0, 0)) for n in ["bin", "dev", "proc", "sys", "modules", "host", "repo"]]
    entries += [("dev/console", chr_, b"", (5, 1)),
                ("bin/busybox", 0o100755, busybox.read_bytes(), (0, 0)),
                ("bin/sh", link, b"busybox", (0, 0)),
                ("init", 0o100755, init, (0, 0)),
                ("modules.order", f, "\n".join(n for n, _ in mods).encode() + b"\n", (0, 0))]
    entries += [(f"modules/{n}.ko", f, p.read_bytes(), (0, 0)) for n, p in mods]
    for old in CACHE.glob("initrd-*.cpio"):
        old.unlink()
    tmp = path.with_suffix(".tmp")
    tmp.write_bytes(newc(entries))
    tmp.rename(path)
    return path


def vmlinuz(tree):
    found = sorted(tree.glob("boot/vmlinuz-*"))
    if not found:
        raise RigError(f"no vmlinuz in {tree}")
    return found[0]


# ---- the machine ----

class Machine:
    def __init__(self, workdir, log):
        self.workdir = Path(workdir)
        self.log = log
        tree = kernel_tree()
        self.kernel, self.initrd = vmlinuz(tree), initramfs(tree)
        self.qmp_path = self.workdir / "qmp.sock"
        self.buf = b""
        self.proc = None
        self.qmp_sock = None
        self.qmp_buf = b""

    def ftdi_device_args(self, serial=FTDI_SERIAL):
        return {"driver": "usb-serial", "id": "ftdi0", "chardev": "ftdi", "bus": "xhci.0",
                "always-plugged": True, "serial": serial}

    def start(self, boot_timeout=180):
        if shutil.which("qemu-system-x86_64") is None:
            raise RigError("qemu-system-x86_64 is missing: scripts/setup installs qemu-system-x86")
        ftdi = ",".join(f"{k}={'on' if v is True else v}" for k, v in self.ftdi_device_args().items()
                        if k not in ("driver",))
        cmd = ["qemu-system-x86_64", "-m", "1024", "-smp", "2", "-no-reboot", "-display", "none",
               "-nic", "none", "-kernel", str(self.kernel), "-initrd", str(self.initrd),
               "-append", f"console=ttyS0 quiet loglevel=1 panic=-1 portbench.repo={REPO}",
               "-chardev", "stdio,id=con,signal=off", "-serial", "chardev:con",
               "-chardev", "pty,id=uart", "-serial", "chardev:uart",
               "-device", "qemu-xhci,id=xhci",
               "-chardev", "pty,id=ftdi", "-device", "usb-serial," + ftdi,
               "-virtfs", "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap",
               "-qmp", f"unix:{self.qmp_path},server=on,wait=off"]
        self.err = open(self.workdir / "qemu.stderr", "w")
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.err,
                                     start_new_session=True)
        self.read_until(r"@@ready", boot_timeout, what="the guest to boot")
        self.qmp_connect()
        self.ptys = {}
        for c in self.qmp("query-chardev"):
            if c["filename"].startswith("pty:"):
                self.ptys[c["label"]] = c["filename"][4:]
        if set(self.ptys) != {"uart", "ftdi"}:
            raise RigError(f"QEMU did not report both far ends: {self.ptys}")

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def read_until(self, pattern, timeout, what):
        rx = re.compile(pattern.encode())
        deadline = time.monotonic() + timeout
        while True:
            m = rx.search(self.buf)
            if m:
                got, self.buf = self.buf[:m.end()], self.buf[m.end():]
                return got.decode(errors="replace"), m
            left = deadline - time.monotonic()
            if left <= 0:
                raise RigError(f"no answer from the guest within {timeout} s while waiting for {what}; "
                               f"last output: {self.buf[-400:].decode(errors='replace')!r}")
            r, _, _ = select.select([self.proc.stdout], [], [], min(left, 1.0))
            if r:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    raise RigError(f"QEMU ended (status {self.proc.wait(5)}) while waiting for {what}; "
                                   f"last output: {self.buf[-400:].decode(errors='replace')!r}")
                self.log.write(chunk.decode(errors="replace"))
                self.log.flush()
                self.buf += chunk
                fatal = re.search(rb"@@fatal ([^\r\n]*)", self.buf)
                if fatal:
                    raise RigError("the guest could not start: " + fatal.group(1).decode(errors="replace"))

    def sh(self, command, timeout=60):
        """Runs one shell command line in the guest: (status, output)."""
        if "\n" in command:
            raise ValueError("one line only")
        self.log.write(f"\n$ {command}\n")
        self.proc.stdin.write(command.encode() + b"\n")
        self.proc.stdin.flush()
        text, m = self.read_until(r"@@rc (\d+)\r?\n", timeout, what=f"`{command}`")
        return int(m.group(1).decode()), text[:text.rfind("@@rc")]

    # QMP: the machine's monitor, for the USB plug.
    def qmp_connect(self):
        deadline = time.monotonic() + 10
        while True:
            try:
                self.qmp_sock = socket.socket(socket.AF_UNIX)
                self.qmp_sock.settimeout(10)
                self.qmp_sock.connect(str(self.qmp_path))
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise RigError("QEMU's monitor socket does not answer")
                time.sleep(0.1)
        self.qmp_reply()  # the greeting
        self.qmp("qmp_capabilities")

    def monitor_lost(self):
        # The monitor goes with QEMU: its end is awaited, so that a crash (a signal) is told from
        # the rig's own faults, even when the monitor said so first.
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
        return RigError("QEMU's monitor closed")

    def qmp_reply(self):
        while b"\n" not in self.qmp_buf:
            try:
                chunk = self.qmp_sock.recv(65536)
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                raise self.monitor_lost()
            self.qmp_buf += chunk
        line, self.qmp_buf = self.qmp_buf.split(b"\n", 1)
        return json.loads(line)

    def qmp(self, command, **arguments):
        msg = {"execute": command}
        if arguments:
            msg["arguments"] = arguments
        try:
            self.qmp_sock.sendall(json.dumps(msg).encode() + b"\n")
        except (BrokenPipeError, ConnectionResetError):
            raise self.monitor_lost() from None
        while True:
            reply = self.qmp_reply()
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise RigError(f"QMP {command}: {reply['error']}")

    def unplug_ftdi(self):
        self.qmp("device_del", id="ftdi0")

    def plug_ftdi(self, serial=FTDI_SERIAL):
        """The adapter plugged in; with another serial number, another adapter of the same make."""
        self.qmp("device_add", **self.ftdi_device_args(serial))

    def stop(self):
        """Ends QEMU by its PID, politely first; safe to call twice."""
        if self.qmp_sock is not None:
            try:
                self.qmp("quit")
            except (OSError, RigError, ValueError):
                pass
            self.qmp_sock.close()
            self.qmp_sock = None
        if self.proc is not None:
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)
            self.proc = None
            self.err.close()
