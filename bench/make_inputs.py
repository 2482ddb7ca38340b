#!/usr/bin/env python3
"""Writes the benchmark's stand-ins for the product files.

  VANTIRO.exe   exactly 64 MiB of real machine code: the ELF programs and
                shared libraries of this machine, concatenated in sorted path
                order and cut at 64 MiB, so it compresses like a large
                executable does
  VulkanRT.exe  5 MiB of pseudo-random bytes from a fixed seed, which do not
                compress (the real runtime installer is already compressed)

A file whose content is unchanged is left alone, so the packed container
and the links that embed it stay up to date.

usage: make_inputs.py <out folder>
"""
import os
import random
import sys

APP_SIZE = 64 << 20
VULKAN_SIZE = 5 << 20
VULKAN_SEED = 20240611
SOURCES = ("/usr/bin", "/usr/lib/x86_64-linux-gnu")


def elf_files():
    for folder in SOURCES:
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            try:
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        yield path
            except OSError:
                continue


def app_bytes():
    parts = []
    size = 0
    for path in elf_files():
        with open(path, "rb") as f:
            data = f.read(APP_SIZE - size)
        parts.append(data)
        size += len(data)
        if size == APP_SIZE:
            return b"".join(parts)
    raise SystemExit(f"only {size} bytes of binaries found under {', '.join(SOURCES)}")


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
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 1
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    write_if_changed(os.path.join(out, "VANTIRO.exe"), app_bytes())
    write_if_changed(os.path.join(out, "VulkanRT.exe"),
                     random.Random(VULKAN_SEED).randbytes(VULKAN_SIZE))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
