#!/usr/bin/env python3
"""Draws the VANTIRO product icon (a white "V" over a horizon line on a
deep-blue to violet rounded tile) at 16, 24, 32, 48, 64 and 256 pixels and
writes it as a Windows icon file. The 256-pixel image is stored as PNG,
the others as 32-bit DIBs.

usage: make_icon.py <out.ico>
"""
import struct
import sys
import zlib


def render(size):
    """Returns rows of (r, g, b, a) for one icon size, anti-aliased by
    4x4 supersampling."""
    ss = 4
    radius = 0.22
    top, bottom = (38, 84, 214), (124, 58, 237)

    def coverage(px, py):
        inside_tile = inside_v = 0
        for sy in range(ss):
            for sx in range(ss):
                x = (px + (sx + 0.5) / ss) / size
                y = (py + (sy + 0.5) / ss) / size
                # rounded square
                dx = max(radius - x, 0, x - (1 - radius))
                dy = max(radius - y, 0, y - (1 - radius))
                if dx * dx + dy * dy <= radius * radius:
                    inside_tile += 1
                    # the "V": two strokes meeting at the bottom centre
                    if 0.2 <= y <= 0.8:
                        t = (y - 0.2) / 0.6
                        half = 0.3 * (1 - t)
                        width = 0.075
                        left = 0.5 - half
                        right = 0.5 + half
                        if abs(x - left) <= width or abs(x - right) <= width:
                            inside_v += 1
                    # horizon line
                    if 0.84 <= y <= 0.88 and 0.22 <= x <= 0.78:
                        inside_v += 1
        n = ss * ss
        return inside_tile / n, min(inside_v, inside_tile) / n

    rows = []
    for py in range(size):
        row = []
        t = py / max(size - 1, 1)
        base = tuple(round(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
        for px in range(size):
            tile, mark = coverage(px, py)
            if tile == 0:
                row.append((0, 0, 0, 0))
                continue
            m = mark / tile
            rgb = tuple(round(base[i] * (1 - m) + 255 * m) for i in range(3))
            row.append(rgb + (round(255 * tile),))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + b"\x00" * (mask_row * size)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 1
    images = []
    for size in (16, 24, 32, 48, 64, 256):
        rows = render(size)
        images.append((size, png(rows) if size == 256 else dib(rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(argv[1], "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
