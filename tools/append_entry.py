#!/usr/bin/env python3
"""Appends one zlib-compressed entry to a payload container.

The packer writes the renderer, the plugin archive and the Vulkan runtime;
the build adds the uninstaller (the setup program linked without payload)
with this step.

usage: append_entry.py <in.bin> <out.bin> <entry name> <file>
"""
import struct
import sys
import zlib

MAGIC = b"VTPK0001"


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 1
    source, target, name, path = argv[1:]
    with open(source, "rb") as f:
        container = f.read()
    if len(container) < 12 or container[:8] != MAGIC:
        sys.stderr.write(f"{source}: not a payload container\n")
        return 1
    (count,) = struct.unpack_from("<I", container, 8)
    with open(path, "rb") as f:
        data = f.read()
    packed = zlib.compress(data, 9)
    name_bytes = name.encode("utf-8")
    record = (struct.pack("<H", len(name_bytes)) + name_bytes +
              struct.pack("<BQQI", 1, len(data), len(packed), zlib.crc32(data) & 0xFFFFFFFF) +
              packed)
    out = MAGIC + struct.pack("<I", count + 1) + container[12:] + record
    with open(target, "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
