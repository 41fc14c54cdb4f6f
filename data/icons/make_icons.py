#!/usr/bin/python3
"""Draws the program's icon: the SVG and its PNG sizes, from one description.

A blue tile with a white latency trace over three green bars. Run it after a
change of the drawing; the outputs are kept in the repository.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
NAME = "net.ulvek.UlvekLineZelk"
SIZES = (16, 24, 32, 48, 64, 128, 256)

# In a 256 x 256 box.
TILE = (16, 16, 240, 240, 40)  # x0, y0, x1, y1, corner radius
BLUE = (0x1F, 0x5F, 0xA8)
GREEN = (0x5C, 0xC2, 0x4B)
WHITE = (0xFF, 0xFF, 0xFF)
BARS = ((52, 172, 88, 212), (110, 140, 146, 212), (168, 104, 204, 212))
TRACE = ((40, 120), (80, 84), (112, 108), (150, 56), (184, 76), (216, 44))
TRACE_WIDTH = 14


def svg():
    x0, y0, x1, y1, r = TILE
    hexa = lambda c: "#%02x%02x%02x" % c
    bars = "".join(
        '<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>' % (a, b, c - a, d - b, hexa(GREEN))
        for a, b, c, d in BARS)
    points = " ".join("%d,%d" % p for p in TRACE)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">'
            '<rect x="%d" y="%d" width="%d" height="%d" rx="%d" fill="%s"/>%s'
            '<polyline points="%s" fill="none" stroke="%s" stroke-width="%d" '
            'stroke-linecap="round" stroke-linejoin="round"/></svg>\n'
            % (x0, y0, x1 - x0, y1 - y0, r, hexa(BLUE), bars, points, hexa(WHITE), TRACE_WIDTH))


def in_tile(x, y):
    x0, y0, x1, y1, r = TILE
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def near_trace(x, y):
    for (ax, ay), (bx, by) in zip(TRACE, TRACE[1:]):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        if math.hypot(x - ax - t * dx, y - ay - t * dy) <= TRACE_WIDTH / 2:
            return True
    return False


def colour(x, y):
    """RGBA at a point of the 256 box."""
    if not in_tile(x, y):
        return (0, 0, 0, 0)
    if near_trace(x, y):
        return WHITE + (255,)
    if any(a <= x <= c and b <= y <= d for a, b, c, d in BARS):
        return GREEN + (255,)
    return BLUE + (255,)


def png(size):
    samples = 4
    rows = []
    for j in range(size):
        row = bytearray([0])
        for i in range(size):
            acc = [0, 0, 0, 0]
            for sj in range(samples):
                for si in range(samples):
                    c = colour((i + (si + 0.5) / samples) * 256 / size,
                               (j + (sj + 0.5) / samples) * 256 / size)
                    # Premultiplied, so that edges blend with transparency.
                    for k in range(3):
                        acc[k] += c[k] * c[3]
                    acc[3] += c[3]
            alpha = acc[3] / samples ** 2
            rgb = [round(acc[k] / acc[3]) if acc[3] else 0 for k in range(3)]
            row += bytes(rgb + [round(alpha)])
        rows.append(bytes(row))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def main():
    with open(os.path.join(HERE, NAME + ".svg"), "w") as f:
        f.write(svg())
    for size in SIZES:
        with open(os.path.join(HERE, "%s-%d.png" % (NAME, size)), "wb") as f:
            f.write(png(size))


if __name__ == "__main__":
    main()
