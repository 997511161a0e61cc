#!/usr/bin/env python3
"""What a Windows program is, read from its file: a build that no Wine here can run is still checked.

For each file: the PE kind and processor (PE32 i386 or PE32+ x86-64); with --system-dlls, that
every DLL it imports is one Windows itself has (one in that folder of Wine's own DLLs for the
processor, so no compiler runtime such as libstdc++-6.dll or libwinpthread-1.dll travels
beside it); with --version, that its version resource carries that version, in its fixed
numbers and in its ProductVersion text.

usage: check_pe.py --cpu {i386,x86-64} [--system-dlls DIR] [--version X.Y.Z] FILE...
Prints one line a file; exits 1 when any file fails a check.
"""

import argparse
import struct
import sys
from pathlib import Path

MACHINES = {"i386": (0x14C, 0x10B, "PE32"), "x86-64": (0x8664, 0x20B, "PE32+")}
IMPORTS, RESOURCES = 1, 2
RT_VERSION = 16


class Bad(Exception):
    pass


class Image:
    def __init__(self, data: bytes):
        self.data = data
        if data[:2] != b"MZ":
            raise Bad("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise Bad("no PE signature")
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = self.u16(optional)
        directories = optional + (96 if self.magic == 0x10B else 112)
        count = self.u32(directories - 4)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(count)]
        table = optional + optional_size
        self.sections = [struct.unpack_from("<IIII", data, table + 40 * i + 8) for i in range(sections)]

    def u16(self, at):
        return struct.unpack_from("<H", self.data, at)[0]

    def u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def offset(self, rva):
        for virtual_size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw + rva - address
        raise Bad(f"address {rva:#x} is in no section")

    def text(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii", "replace")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def imported_dlls(self):
        rva, _ = self.directory(IMPORTS)
        names = []
        if rva == 0:
            return names
        at = self.offset(rva)
        while True:
            descriptor = struct.unpack_from("<IIIII", self.data, at)
            if descriptor == (0, 0, 0, 0, 0):
                return names
            names.append(self.text(descriptor[3]))
            at += 20

    def version_block(self):
        """The version resource's bytes (the first name, the first language), or None."""
        rva, _ = self.directory(RESOURCES)
        if rva == 0:
            return None
        root = self.offset(rva)

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, directory + 12)
            for i in range(named + numbered):
                yield struct.unpack_from("<II", self.data, directory + 16 + 8 * i)

        for ident, target in entries(root):
            if ident != RT_VERSION:
                continue
            while target & 0x80000000:
                target = next(entries(root + (target & 0x7FFFFFFF)))[1]
            data_rva, size = struct.unpack_from("<II", self.data, root + target)
            at = self.offset(data_rva)
            return self.data[at:at + size]
        return None


def fixed_version(block: bytes):
    """The file version in VS_FIXEDFILEINFO, which follows the key "VS_VERSION_INFO" on a 4-byte boundary."""
    key = "VS_VERSION_INFO\0".encode("utf-16-le")
    at = block.find(key)
    if at < 0:
        return None
    at = (at + len(key) + 3) & ~3
    signature, _, ms, ls = struct.unpack_from("<IIII", block, at)
    if signature != 0xFEEF04BD:
        return None
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}"


def string_value(block: bytes, name: str):
    key = (name + "\0").encode("utf-16-le")
    at = block.find(key)
    if at < 0:
        return None
    at = (at + len(key) + 3) & ~3
    end = at
    while block[end:end + 2] != b"\0\0":
        end += 2
    return block[at:end].decode("utf-16-le")


def check(path: Path, cpu: str, system_dlls: Path | None, version: str | None):
    image = Image(path.read_bytes())
    machine, magic, kind = MACHINES[cpu]
    if (image.machine, image.magic) != (machine, magic):
        raise Bad(f"machine {image.machine:#x}, optional header {image.magic:#x}: not {kind} {cpu}")
    said = [f"{kind} {cpu}"]
    if system_dlls is not None:
        present = {p.name.lower() for p in system_dlls.iterdir()}
        dlls = image.imported_dlls()
        foreign = [d for d in dlls if d.lower() not in present]
        if foreign or not dlls:
            raise Bad(f"imports {', '.join(foreign) or 'nothing'}, which Windows does not have")
        said.append("system DLLs only (" + ", ".join(sorted(dlls, key=str.lower)) + ")")
    if version is not None:
        block = image.version_block()
        if block is None:
            raise Bad("no version resource")
        fixed, text = fixed_version(block), string_value(block, "ProductVersion")
        if fixed != version or text is None or not text.startswith(version):
            raise Bad(f"version resource says {fixed} and {text!r}, not {version}")
        said.append(f"version {version}")
    return ", ".join(said)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpu", choices=sorted(MACHINES), required=True)
    parser.add_argument("--system-dlls", type=Path, help="a folder of the DLLs Windows has, for this processor")
    parser.add_argument("--version", help="the version the version resource must carry")
    parser.add_argument("files", type=Path, nargs="+")
    a = parser.parse_args()
    failed = 0
    for path in a.files:
        try:
            print(f"check-pe: {path.name}: {check(path, a.cpu, a.system_dlls, a.version)}")
        except (Bad, OSError, struct.error, ValueError) as e:
            print(f"check-pe: {path.name}: FAILED: {e}")
            failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
