#!/usr/bin/env python3
"""Writes a payload container with a large renderer, so that an install can
be interrupted while the renderer is being written.

  <out>/VANTIRO_large.exe   48 MiB of text-like bytes that compress about
                            three to one (a deterministic stand-in)
  <out>/large_payload.bin   that renderer (zlib), the plugin archive
                            (stored) and the uninstaller (zlib)

usage: make_large.py <out folder> <plugin.rbz> <uninstaller.exe>
"""
import os
import random
import struct
import sys
import zlib

RENDERER_SIZE = 48 << 20
BLOCK_SIZE = 2 << 20
SEED = 20261213


def record(name, data, compress):
    stored = zlib.compress(data, 6) if compress else data
    name = name.encode("utf-8")
    return (struct.pack("<H", len(name)) + name +
            struct.pack("<BQQI", 1 if compress else 0, len(data), len(stored),
                        zlib.crc32(data) & 0xFFFFFFFF) + stored)


def renderer_bytes():
    rng = random.Random(SEED)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(4096)]
    parts, size, block = [], 0, 0
    while size < RENDERER_SIZE:
        text = b"block %d\n" % block + b" ".join(rng.choices(words, k=BLOCK_SIZE // 5))
        parts.append(text[:BLOCK_SIZE])
        size += BLOCK_SIZE
        block += 1
    return b"".join(parts)[:RENDERER_SIZE]


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 1
    out, plugin, uninstaller = argv[1:]
    os.makedirs(out, exist_ok=True)
    renderer = renderer_bytes()
    with open(plugin, "rb") as f:
        rbz = f.read()
    with open(uninstaller, "rb") as f:
        uninstall = f.read()
    records = [record("VANTIRO.exe", renderer, True), record("VANTIRO_RivaRare.rbz", rbz, False),
               record("Uninstall_VANTIRO.exe", uninstall, True)]
    container = b"VTPK0001" + struct.pack("<I", len(records)) + b"".join(records)
    write_if_changed(os.path.join(out, "VANTIRO_large.exe"), renderer)
    write_if_changed(os.path.join(out, "large_payload.bin"), container)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
