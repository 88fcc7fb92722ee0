#!/usr/bin/env python3
"""Fixtures for the karaoke player's tests.

  cdg_fixtures.py stream OUT_DIR COUNT...   writes OUT_DIR/stream.cdg and, for each COUNT,
                                            OUT_DIR/screen_COUNT.png: the screen after the
                                            stream's first COUNT packets, by a small reference
                                            decoder of its own
  cdg_fixtures.py zip OUT NAME=FILE...      writes a zip whose member NAME holds FILE's bytes
"""
import random
import struct
import sys
import zipfile
import zlib

W, H = 300, 216


def packet(instruction, data, command=9):
    data = bytes(data) + bytes(16 - len(data))
    return bytes([command, instruction, 0, 0]) + data + bytes(4)


def colours(first_half, entries):
    data = []
    for r, g, b in entries:
        data += [(r << 2) | (g >> 2), ((g & 3) << 4) | b]
    return packet(30 if first_half else 31, data)


def tile(xor, c0, c1, row, col, rows):
    return packet(38 if xor else 6, [c0, c1, row, col] + rows)


def make_stream():
    rnd = random.Random(16)
    p = []
    # XOR tiles over the initial index 255, before any colour is loaded.
    p.append(tile(True, 0, 5, 1, 1, [0b101010, 0b010101] * 6))
    p.append(tile(True, 2, 15, 17, 49, [0b111000] * 12))
    p.append(packet(20, [1, 2, 3]))                      # scroll preset: nothing
    p.append(packet(1, [4, 0], command=8))               # not a graphics packet
    p.append(colours(True, [(rnd.randrange(16), rnd.randrange(16), rnd.randrange(16)) for _ in range(8)]))
    p.append(colours(False, [(rnd.randrange(16), rnd.randrange(16), rnd.randrange(16)) for _ in range(8)]))
    p.append(tile(False, 3, 9, 0, 0, [rnd.randrange(64) for _ in range(12)]))
    p.append(packet(1, [0x41, 0]))                       # memory preset, colour 1 (high bits masked)
    p.append(packet(1, [6, 3]))                          # memory preset with a repeat count: ignored
    p.append(packet(2, [0x2C]))                          # border preset, colour 12
    for _ in range(60):
        xor = rnd.random() < 0.4
        p.append(tile(xor, rnd.randrange(256), rnd.randrange(256), rnd.randrange(18), rnd.randrange(50),
                      [rnd.randrange(256) for _ in range(12)]))
    # Tiles past the screen's 50 columns and 18 rows.
    p.append(tile(False, 1, 2, 3, 50, [63] * 12))
    p.append(tile(False, 1, 2, 3, 63, [63] * 12))
    p.append(tile(True, 1, 2, 18, 4, [63] * 12))
    p.append(tile(False, 1, 2, 31, 63, [63] * 12))
    p.append(colours(True, [(15, 0, 0), (0, 15, 0), (0, 0, 15), (15, 15, 15), (1, 2, 3), (4, 5, 6), (7, 8, 9), (10, 11, 12)]))
    for _ in range(60):
        p.append(tile(rnd.random() < 0.5, rnd.randrange(16), rnd.randrange(16), rnd.randrange(18), rnd.randrange(50),
                      [rnd.randrange(64) for _ in range(12)]))
    p.append(packet(28, [3]))                            # transparent colour: nothing
    p.append(packet(1, [2, 0]))                          # memory preset again, colour 2
    for _ in range(40):
        p.append(tile(False, rnd.randrange(16), rnd.randrange(16), rnd.randrange(18), rnd.randrange(50),
                      [rnd.randrange(64) for _ in range(12)]))
    return p


def render(packets):
    """Screen pixels (RGB) after the packets, each pixel coloured when it was last written."""
    index = [255] * (W * H)
    rgb = [(255, 255, 255)] * (W * H)
    table = [(0, 0, 0)] * 16

    def put(x, y, c):
        index[y * W + x] = c
        rgb[y * W + x] = table[c] if c < 16 else (0, 0, 0)

    for pk in packets:
        if pk[0] & 0x3F != 9:
            continue
        ins, d = pk[1] & 0x3F, pk[4:20]
        if ins == 1 and d[1] & 15 == 0:
            for y in range(H):
                for x in range(W):
                    put(x, y, d[0] & 15)
        elif ins == 2:
            for y in range(H):
                for x in range(W):
                    if x < 6 or x >= 294 or y < 12 or y >= 204:
                        put(x, y, d[0] & 15)
        elif ins in (6, 38):
            row, col = d[2] & 31, d[3] & 63
            if row >= 18 or col >= 50:
                continue
            for k in range(12):
                for i in range(6):
                    c = d[1] & 15 if (d[4 + k] >> (5 - i)) & 1 else d[0] & 15
                    x, y = col * 6 + i, row * 12 + k
                    put(x, y, index[y * W + x] ^ c if ins == 38 else c)
        elif ins in (30, 31):
            for n in range(8):
                a, b = d[2 * n], d[2 * n + 1]
                r, g, bl = (a >> 2) & 15, ((a & 3) << 2) | ((b >> 4) & 3), b & 15
                table[n + (8 if ins == 31 else 0)] = (r * 17, g * 17, bl * 17)
    return rgb


def write_png(path, rgb):
    raw = b"".join(b"\0" + bytes(v for px in rgb[y * W:(y + 1) * W] for v in px) for y in range(H))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main():
    if sys.argv[1] == "stream":
        out, counts = sys.argv[2], [int(c) for c in sys.argv[3:]]
        packets = make_stream()
        with open(out + "/stream.cdg", "wb") as f:
            f.write(b"".join(packets))
        for c in counts:
            write_png("%s/screen_%d.png" % (out, c), render(packets[:c]))
    elif sys.argv[1] == "zip":
        with zipfile.ZipFile(sys.argv[2], "w") as z:
            for spec in sys.argv[3:]:
                name, src = spec.split("=", 1)
                with open(src, "rb") as f:
                    z.writestr(name, f.read())


if __name__ == "__main__":
    main()
