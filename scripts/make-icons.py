#!/usr/bin/env python3
"""Draws the corvane icon set (an open hand on a rounded navy tile) into icons/,
and the browser's tab icon into interface/public/favicon.ico.

Pure standard library: shapes are rendered with 4x4 supersampling and written
as RGBA PNG; the .ico and .icns containers hold PNG entries.
"""
import math
import struct
import zlib
from pathlib import Path

NAVY = (0x1F, 0x2A, 0x44)
COPPER = (0xC9, 0x7B, 0x4A)
WHITE = (0xFF, 0xFF, 0xFF)


def inside_rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def inside_capsule(x, y, ax, ay, bx, by, r):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= r * r


def hand(x, y):
    """The mark in unit coordinates (0..1)."""
    if inside_rounded_rect(x, y, 0.30, 0.44, 0.70, 0.80, 0.12):
        return True
    fingers = [(0.345, 0.24), (0.445, 0.18), (0.545, 0.19), (0.645, 0.26)]
    for fx, top in fingers:
        if inside_capsule(x, y, fx, top, fx, 0.55, 0.045):
            return True
    return inside_capsule(x, y, 0.31, 0.62, 0.20, 0.45, 0.05)


def pixel(x, y):
    if not inside_rounded_rect(x, y, 0.02, 0.02, 0.98, 0.98, 0.2):
        return None
    if hand(x, y):
        return WHITE
    if y > 0.86:
        return COPPER
    return NAVY


def render(size):
    ss = 4
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(ss):
                for sx in range(ss):
                    c = pixel((px + (sx + 0.5) / ss) / size, (py + (sy + 0.5) / ss) / size)
                    if c:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                row += bytes([acc[0] // hits, acc[1] // hits, acc[2] // hits,
                              round(255 * hits / (ss * ss))])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(d for _, d in images)


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(d) + 8) + d for kind, d in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    out = Path(__file__).resolve().parent.parent / "icons"
    out.mkdir(exist_ok=True)
    sizes = {s: render(s) for s in (16, 32, 48, 128, 256)}
    (out / "32x32.png").write_bytes(sizes[32])
    (out / "128x128.png").write_bytes(sizes[128])
    (out / "128x128@2x.png").write_bytes(sizes[256])
    (out / "icon.ico").write_bytes(ico([(s, sizes[s]) for s in (16, 32, 48, 256)]))
    (out / "icon.icns").write_bytes(icns([(b"ic07", sizes[128]), (b"ic08", sizes[256])]))
    public = out.parent / "interface" / "public"
    public.mkdir(exist_ok=True)
    (public / "favicon.ico").write_bytes(ico([(s, sizes[s]) for s in (16, 32, 48)]))


if __name__ == "__main__":
    main()
