#!/usr/bin/env python3
"""Builds the plugin archive as the product ships it: a loader file and one
folder, every entry deflate-compressed, "\\" as the separator inside entry
names and no separate folder entries.

usage: make_rbz.py <plugin source folder> <out.rbz>
"""
import os
import sys
import zipfile


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 1
    source, target = argv[1], argv[2]
    names = []
    for root, dirs, files in os.walk(source):
        dirs.sort()
        for name in sorted(files):
            full = os.path.join(root, name)
            names.append((os.path.relpath(full, source).replace(os.sep, "\\"), full))
    with zipfile.ZipFile(target, "w") as archive:
        for arcname, full in names:
            info = zipfile.ZipInfo(arcname, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(full, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
