#!/usr/bin/env python3
"""Writes the picture readers' test files into the folder given as the only argument.

BMP and PNG files are written byte by byte here, so every odd header the readers must take
(negative height, data offset, RLE8 escapes) is exactly as intended. GIF and JPEG files come
from ImageMagick and cjpeg, which the tests also use as references.
"""
import os
import struct
import subprocess
import sys
import zlib

out = sys.argv[1]


def path(name):
    return os.path.join(out, name)


def pattern(w, h, alpha=None):
    """RGBA rows, top first: a deterministic mix that gives every pixel its own value."""
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            r, g, b = (x * 37 + y * 11) % 256, (x * 5 + y * 71) % 256, (x * y * 13 + 7) % 256
            a = 255 if alpha is None else alpha(x, y)
            row.append((r, g, b, a))
        rows.append(row)
    return rows


def bmp(name, rows, bits, height_sign=1, gap=b""):
    h, w = len(rows), len(rows[0])
    stored = rows if height_sign < 0 else rows[::-1]
    data = b""
    for row in stored:
        line = b"".join(bytes((b, g, r, a)) if bits == 32 else bytes((b, g, r)) for r, g, b, a in row)
        data += line + b"\0" * ((-len(line)) % 4)
    offset = 54 + len(gap)
    header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, height_sign * h, 1, bits, 0, len(data), 0, 0, 0, 0)
    open(path(name), "wb").write(header + info + gap + data)


def rle8(name):
    """10 x 4: encoded runs, an odd absolute run with its filler, end of line, delta, end."""
    w, h = 10, 4
    palette = [(0, 0, 0, 0)] + [((i * 7) % 256, (i * 13) % 256, (i * 29) % 256, i) for i in range(1, 256)]
    table = b"".join(bytes((b, g, r, a)) for r, g, b, a in palette)
    data = bytes([
        4, 10, 0, 3, 20, 21, 22, 0, 3, 30, 0, 0,      # bottom row: run, odd absolute run (+filler), run
        0, 4, 40, 41, 42, 43, 6, 50, 0, 0,            # next row up: even absolute run, run
        2, 60, 0, 2, 3, 1, 5, 61,                     # run, delta 3 right and 1 up, run into the top row
        0, 1,                                         # end of bitmap
    ])
    offset = 54 + len(table)
    header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(data), 0, 0, 0, 0)
    open(path(name), "wb").write(header + info + table + data)


def png(name, rows, with_alpha):
    h, w = len(rows), len(rows[0])
    raw = b""
    for row in rows:
        raw += b"\0" + b"".join(bytes(p if with_alpha else p[:3]) for p in row)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6 if with_alpha else 2, 0, 0, 0)
    open(path(name), "wb").write(
        b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def ppm(name, rows):
    h, w = len(rows), len(rows[0])
    body = b"".join(bytes(p[:3]) for row in rows for p in row)
    open(path(name), "wb").write(b"P6 %d %d 255\n" % (w, h) + body)


def run(*args):
    subprocess.run(args, check=True, cwd=out)


bmp("rgb24.bmp", pattern(3, 2), 24)
bmp("rgb24_topdown.bmp", pattern(5, 4), 24, height_sign=-1)
bmp("rgb24_offset.bmp", pattern(7, 3), 24, gap=b"\x55\xAA\x55")
bmp("alpha32.bmp", pattern(4, 3, lambda x, y: (x * 60 + y * 20) % 256), 32)
bmp("key32.bmp", pattern(4, 3, lambda x, y: 0 if (x + y) % 2 else 255), 32)
bmp("zero32.bmp", pattern(4, 3, lambda x, y: 0), 32)
rle8("rle8.bmp")
png("opaque.png", pattern(9, 5), False)
png("key.png", pattern(9, 5, lambda x, y: 0 if x == y else 255), True)
half = pattern(3, 2, lambda x, y: 255)
half[1][2] = (200, 100, 50, 128)
png("partial.png", half, True)
# A picture that fills the LZW string table of a 256-colour GIF.
ppm("many.ppm", pattern(160, 120))
run("convert", "many.ppm", "-colors", "256", "+dither", "many.gif")
run("convert", "many.ppm", "-colors", "64", "+dither", "-interlace", "GIF", "interlaced.gif")
# Twelve colours, black among them, so the GIF keeps them all and black becomes transparent.
colours = [(0, 0, 0)] + [(i * 20, 255 - i * 20, (i * 77) % 256) for i in range(1, 12)]
ppm("few.ppm", [[colours[(x * 3 + y * 5) % 12] for x in range(20)] for y in range(13)])
run("convert", "few.ppm", "-transparent", "black", "transparent.gif")
ppm("photo.ppm", pattern(33, 17))
run("cjpeg", "-outfile", "baseline.jpg", "photo.ppm")
run("cjpeg", "-grayscale", "-outfile", "grey.jpg", "photo.ppm")
run("convert", "photo.ppm", "-colorspace", "CMYK", "cmyk.jpg")
