#!/usr/bin/env python3
"""Prints how many bytes of a PE image's read-only sections (code and
constant data, the embedded container included) Wine copies into private
memory, each section rounded up to whole pages.

Wine loads an image whose file alignment is below the page size (MinGW
links with 512 by default) by reading its sections into private anonymous
memory, so under Wine these pages count as the process's private memory;
on Windows they are pages of the shared image mapping and do not. An image
whose sections are page-aligned in the file (the setup program and the
floor link with --file-alignment 4096) is mapped by Wine too: 0.

usage: pe_info.py <file.exe>
"""
import struct
import sys

IMAGE_SCN_MEM_WRITE = 0x80000000
PAGE = 4096


def read_only_bytes(path):
    with open(path, "rb") as f:
        head = f.read(4096)
    if head[:2] != b"MZ":
        raise SystemExit(f"{path}: not a PE file")
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    if head[pe:pe + 4] != b"PE\0\0":
        raise SystemExit(f"{path}: not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", head, pe + 6)
    (file_alignment,) = struct.unpack_from("<I", head, pe + 24 + 36)
    if file_alignment % PAGE == 0:
        return 0
    table = pe + 24 + optional_size
    total = 0
    for i in range(sections):
        virtual_size, characteristics = struct.unpack_from("<8xI24xI", head, table + 40 * i)
        if not characteristics & IMAGE_SCN_MEM_WRITE:
            total += (virtual_size + PAGE - 1) // PAGE * PAGE
    return total


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 1
    print(read_only_bytes(argv[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
