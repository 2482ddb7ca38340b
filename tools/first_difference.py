#!/usr/bin/env python3
"""Says where two builds of one file first differ.

Prints the first differing offset and what lies there: for a Windows
executable its section (or the headers, or data after the last section such
as a signature), for a payload container the entry. Exits 0 when the files
are identical, 1 when they differ.

usage: first_difference.py <file> <other file>
"""
import struct
import sys

CONTAINER_MAGIC = b"VTPK0001"


def first_difference(a, b):
    for offset, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return offset
    return None if len(a) == len(b) else min(len(a), len(b))


def pe_sections(data):
    """(name, file offset, size) of each section, or None for a non-PE file."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        return None
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if pe + 24 > len(data) or data[pe:pe + 4] != b"PE\0\0":
        return None
    count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    table = pe + 24 + optional_size
    sections = []
    for i in range(count):
        at = table + 40 * i
        if at + 40 > len(data):
            break
        name = data[at:at + 8].rstrip(b"\0").decode("ascii", "replace")
        size, offset = struct.unpack_from("<II", data, at + 16)
        sections.append((name, offset, size))
    return sections


def place_in_pe(sections, offset):
    for name, start, size in sections:
        if start <= offset < start + size:
            return f"section {name} (+0x{offset - start:x})"
    first = min((start for _, start, size in sections if size), default=None)
    if first is not None and offset < first:
        return "the PE headers"
    return "data after the last section (an appended signature?)"


def container_entries(data):
    """(name, start, end) of each entry record of a payload container."""
    if data[:8] != CONTAINER_MAGIC or len(data) < 12:
        return None
    (count,) = struct.unpack_from("<I", data, 8)
    entries = []
    at = 12
    for _ in range(count):
        if at + 2 > len(data):
            break
        (name_length,) = struct.unpack_from("<H", data, at)
        header = 2 + name_length + 1 + 8 + 8 + 4
        if at + header > len(data):
            break
        name = data[at + 2:at + 2 + name_length].decode("utf-8", "replace")
        (stored,) = struct.unpack_from("<Q", data, at + 2 + name_length + 1 + 8)
        entries.append((name, at, at + header + stored))
        at += header + stored
    return entries


def place_in_container(entries, offset):
    if offset < 12:
        return "the container header"
    for name, start, end in entries:
        if start <= offset < end:
            return f"entry '{name}' (+0x{offset - start:x})"
    return "bytes after the last entry"


def describe(data, offset):
    sections = pe_sections(data)
    if sections is not None:
        return place_in_pe(sections, offset)
    entries = container_entries(data)
    if entries is not None:
        return place_in_container(entries, offset)
    return "a file that is neither an executable nor a container"


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        a = f.read()
    with open(argv[2], "rb") as f:
        b = f.read()
    offset = first_difference(a, b)
    if offset is None:
        return 0
    sizes = "" if len(a) == len(b) else f"; sizes {len(a)} and {len(b)} bytes"
    print(f"first difference at offset {offset} (0x{offset:x}), in {describe(a, offset)}{sizes}")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
