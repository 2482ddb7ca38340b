#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the project's own
containers and archives:

  <out>/payload  the crafted containers the tests embed (one fault each) and
                 a container laid out as the product's, holding the sample
                 plugin archive
  <out>/rbz      the sample plugin archive as the build makes it, and small
                 archives with stored entries, folder entries and "/" names

usage: make_seeds.py <project root> <out folder>
"""
import importlib.util
import io
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib


def load(path, name):
    module_spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


def sample_rbz(root):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "VANTIRO_RivaRare.rbz")
        subprocess.run([sys.executable, os.path.join(root, "tools", "make_rbz.py"),
                        os.path.join(root, "samples", "plugin"), out], check=True)
        with open(out, "rb") as f:
            return f.read()


def small_zip(entries, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = method
            archive.writestr(info, data)
    return buffer.getvalue()


def write_all(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 1
    root, out = argv[1], argv[2]
    crafted = load(os.path.join(root, "tests", "main", "make_crafted.py"), "make_crafted")
    rbz = sample_rbz(root)

    payload = {f"crafted_{name}.bin": data for name, data in crafted.CRAFTED.items()}
    record, container = crafted.record, crafted.container
    payload["product_layout.bin"] = container(
        record("VANTIRO.exe", crafted.EXE, compression=1),
        record("VANTIRO_RivaRare.rbz", rbz),
        record("Uninstall_VANTIRO.exe", b"MZ uninstaller " * 32, compression=1),
        record("VulkanRT.exe", b"MZ vulkan runtime installer"))
    # Independent segments, as the packer writes large entries: a full flush
    # after every MiB of input (zeros, so that the seed stays small).
    segmented = zlib.compressobj(9)
    stream = b"".join(segmented.compress(bytes(1 << 20)) + segmented.flush(zlib.Z_FULL_FLUSH)
                      for _ in range(2))
    stream += segmented.compress(bytes(1 << 19)) + segmented.flush(zlib.Z_FINISH)
    payload["segmented.bin"] = container(
        record("VANTIRO.exe", bytes(5 << 19), compression=1, stored=stream))
    write_all(os.path.join(out, "payload"), payload)

    write_all(os.path.join(out, "rbz"), {
        "sample_plugin.rbz": rbz,
        "stored.zip": small_zip([("a.rb", b"puts 1\n"), ("dir/b.rb", b"x" * 40)],
                                zipfile.ZIP_STORED),
        "folders.zip": small_zip([("dir/", b""), ("dir/sub/", b""), ("dir/sub/c.rb", b"c" * 300)]),
        "backslashes.zip": small_zip([("vantiro_live\\d.rb", b"d" * 100)]),
        "empty.zip": b"PK\x05\x06" + bytes(18),
        # Names that try to leave the destination, one archive each so that
        # the fuzzer mutates from every kind.
        **{f"hostile_{i}.zip": small_zip([("ok.rb", b"fine"), (name, b"escaped")])
           for i, name in enumerate(["../escape.rb", "/rooted.rb", "\\rooted.rb", "C:/drive.rb",
                                     "C:drive.rb", "a/../../b.rb", "a\\..\\..\\b.rb",
                                     "dir/./../x.rb", "notes..txt"])},
    })
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
