#!/usr/bin/env python3
"""Regenerates the program's icons in app/ from one 32 x 32 mask.

The icon is the mod-2 triangle in miniature: row y holds the y + 1 entries
of row y of the binomial triangle, centred, black where the entry is odd and
white where it is even; everything outside the triangle is transparent.

Writes app/Velmora.ico (two colours plus a transparency mask), app/Velmora.png
(32 x 32 RGBA) and app/Velmora.svg (the same cells as squares).
"""
import os
import struct
import zlib
from math import comb

SIZE = 32
HERE = os.path.dirname(os.path.abspath(__file__))
APP = os.path.join(HERE, '..', 'app')


def cells():
    """Yields (x, y, odd) for every cell inside the triangle."""
    for y in range(SIZE):
        left = (SIZE - 1 - y) // 2
        for k in range(y + 1):
            yield left + k, y, comb(y, k) % 2 == 1


def grid():
    g = [[None] * SIZE for _ in range(SIZE)]  # None: transparent
    for x, y, odd in cells():
        g[y][x] = odd
    return g


def write_ico(path, g):
    # 1 bit per pixel colour bitmap and 1 bit per pixel AND mask, bottom-up,
    # rows padded to 4 bytes (32 pixels make exactly 4 bytes).
    xor_rows, and_rows = [], []
    for y in reversed(range(SIZE)):
        xor_bits = and_bits = 0
        for x in range(SIZE):
            v = g[y][x]
            bit = 1 << (SIZE - 1 - x)
            if v is None:
                and_bits |= bit          # transparent
            elif v is False:
                xor_bits |= bit          # palette entry 1: white
        xor_rows.append(struct.pack('>I', xor_bits))
        and_rows.append(struct.pack('>I', and_bits))
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    image = b''.join(xor_rows) + b''.join(and_rows)
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 1, 0,
                         len(image), 0, 0, 2, 0)
    body = header + palette + image
    directory = struct.pack('<HHH', 0, 1, 1) + struct.pack(
        '<BBBBHHII', SIZE, SIZE, 2, 0, 1, 1, len(body), 6 + 16)
    with open(path, 'wb') as f:
        f.write(directory + body)


def write_png(path, g):
    raw = b''
    for row in g:
        raw += b'\0'
        for v in row:
            raw += bytes([0, 0, 0, 0]) if v is None else (
                bytes([0, 0, 0, 255]) if v else bytes([255, 255, 255, 255]))

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    ihdr = struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) +
                chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def write_svg(path, g):
    def runs(value):
        out = []
        for y, row in enumerate(g):
            x = 0
            while x < SIZE:
                if row[x] is value:
                    start = x
                    while x < SIZE and row[x] is value:
                        x += 1
                    out.append(f'M{start} {y}h{x - start}v1h{start - x}z')
                else:
                    x += 1
        return ''.join(out)
    with open(path, 'w') as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" '
                f'viewBox="0 0 {SIZE} {SIZE}" width="{SIZE}" height="{SIZE}" '
                'shape-rendering="crispEdges">\n'
                f'<path fill="#ffffff" d="{runs(False)}"/>\n'
                f'<path fill="#000000" d="{runs(True)}"/>\n</svg>\n')


if __name__ == '__main__':
    g = grid()
    write_ico(os.path.join(APP, 'Velmora.ico'), g)
    write_png(os.path.join(APP, 'Velmora.png'), g)
    write_svg(os.path.join(APP, 'Velmora.svg'), g)
