#!/usr/bin/env python3
"""Writes crafted payload containers, each showing one fault, for setup
programs the tests embed them in.

usage: make_crafted.py <out folder>
"""
import os
import struct
import sys
import zlib

MAGIC = b"VTPK0001"


def record(name, data, compression=0, original_size=None, crc=None, stored=None):
    stored = data if stored is None else stored
    if compression == 1 and stored is data:
        stored = zlib.compress(data, 9)
    name = name if isinstance(name, bytes) else name.encode("utf-8")
    return (struct.pack("<H", len(name)) + name +
            struct.pack("<BQQI", compression,
                        len(data) if original_size is None else original_size,
                        len(stored), zlib.crc32(data) if crc is None else crc) + stored)


def container(*records, count=None):
    return MAGIC + struct.pack("<I", len(records) if count is None else count) + b"".join(records)


EXE = b"MZ" + b"sample renderer " * 64
ZIPPED = zlib.compress(EXE, 9)

CRAFTED = {
    "empty": container(),
    "bad_utf8_name": container(record(b"VANTIRO\xff.exe", EXE)),
    "unknown_compression": container(record("VANTIRO.exe", EXE, compression=2)),
    "corrupt_stream": container(record("VANTIRO.exe", EXE, compression=1,
                                       stored=ZIPPED[:10] + bytes(b ^ 0x5A for b in ZIPPED[10:]))),
    "incomplete_stream": container(record("VANTIRO.exe", EXE, compression=1, stored=ZIPPED[:-8])),
    "size_mismatch": container(record("VANTIRO.exe", EXE, original_size=len(EXE) + 1)),
    "crc_mismatch": container(record("VANTIRO.exe", EXE, crc=0x0000BEEF)),
    "too_short": MAGIC[:5],
    "bad_magic": b"VTPK0002" + struct.pack("<I", 0),
    "count_past_end": container(record("VANTIRO.exe", EXE), count=3),
    "stored_past_end": container(record("VANTIRO.exe", EXE))[:-5],
}


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 1
    os.makedirs(argv[1], exist_ok=True)
    for name, data in CRAFTED.items():
        with open(os.path.join(argv[1], name + ".bin"), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
