#!/usr/bin/env python3
"""Writes the About window's logo as a baseline JPEG: the icon's picture
(make_icon.py) drawn at 128 x 128, smoothed by 4 x 4 supersampling, on the
dialog face colour. A small encoder of our own, so the build machine needs
nothing beyond Python: 4:4:4 YCbCr, the standard Huffman tables, quality 90.

Usage: make_logo.py OUTPUT.jpg
"""
import math
import struct
import sys

from make_icon import pixel

SIZE = 128
FACE = (0xF0, 0xF0, 0xF0)

LUMA_Q = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
          14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
          18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
          49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
CHROMA_Q = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
            24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32
ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7,
          14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39,
          46, 53, 60, 61, 54, 47, 55, 62, 63]

# Standard tables: code counts by length 1..16, then the symbols.
DC_LUMA = ([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12)))
DC_CHROMA = ([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12)))
AC_LUMA = ([0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D], bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435"
    "363738393a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a92939495969798"
    "999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4"
    "f5f6f7f8f9fa"))
AC_CHROMA = ([0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77], bytes.fromhex(
    "000102031104052131061241510761711322328108144291a1b1c109233352f0156272d10a162434e125f11718191a262728292a"
    "35363738393a434445464748494a535455565758595a636465666768696a737475767778797a82838485868788898a9293949596"
    "9798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4"
    "f5f6f7f8f9fa"))


def scaled(table, quality):
    s = 5000 / quality if quality < 50 else 200 - 2 * quality
    return [min(255, max(1, (q * s + 50) // 100)) for q in table]


def codes(huffman):
    """Symbol -> (code, length) from a table's counts and symbols."""
    counts, symbols = huffman
    table, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            table[symbols[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return table


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def write(self, value, length):
        for i in reversed(range(length)):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)  # byte stuffing
                self.acc, self.n = 0, 0

    def flush(self):
        while self.n:
            self.write(1, 1)


def magnitude(v):
    """Bit count and the bits that encode v."""
    n = 0 if v == 0 else int(abs(v)).bit_length()
    return n, (v if v >= 0 else v + (1 << n) - 1)


COS = [[math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)] for u in range(8)]


def fdct(block):
    out = [0.0] * 64
    for v in range(8):
        for u in range(8):
            s = 0.0
            for y in range(8):
                cy = COS[v][y]
                row = block[y * 8:(y + 1) * 8]
                cu = COS[u]
                s += cy * (row[0] * cu[0] + row[1] * cu[1] + row[2] * cu[2] + row[3] * cu[3] +
                           row[4] * cu[4] + row[5] * cu[5] + row[6] * cu[6] + row[7] * cu[7])
            cu_ = math.sqrt(0.5) if u == 0 else 1.0
            cv_ = math.sqrt(0.5) if v == 0 else 1.0
            out[v * 8 + u] = 0.25 * cu_ * cv_ * s
    return out


def encode_block(bits, block, q, prev_dc, dc_codes, ac_codes):
    coeffs = fdct(block)
    zz = [int(round(coeffs[ZIGZAG[i]] / q[ZIGZAG[i]])) for i in range(64)]
    diff = zz[0] - prev_dc
    n, v = magnitude(diff)
    bits.write(*dc_codes[n])
    bits.write(v, n)
    run = 0
    for i in range(1, 64):
        if zz[i] == 0:
            run += 1
            continue
        while run > 15:
            bits.write(*ac_codes[0xF0])
            run -= 16
        n, v = magnitude(zz[i])
        bits.write(*ac_codes[(run << 4) | n])
        bits.write(v, n)
        run = 0
    if run:
        bits.write(*ac_codes[0x00])
    return zz[0]


def render():
    """RGB rows of the logo, smoothed by supersampling."""
    sub = 4
    big = SIZE * sub
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            acc = [0, 0, 0]
            for dy in range(sub):
                for dx in range(sub):
                    c = pixel(x * sub + dx, y * sub + dy, big) or FACE
                    for i in range(3):
                        acc[i] += c[i]
            row.append(tuple(a / (sub * sub) for a in acc))
        rows.append(row)
    return rows


def segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def dht(table_class, table_id, huffman):
    counts, symbols = huffman
    return bytes([(table_class << 4) | table_id]) + bytes(counts) + bytes(symbols)


def main():
    rows = render()
    lq, cq = scaled(LUMA_Q, 90), scaled(CHROMA_Q, 90)
    planes = [[0.0] * (SIZE * SIZE) for _ in range(3)]
    for y in range(SIZE):
        for x in range(SIZE):
            r, g, b = rows[y][x]
            planes[0][y * SIZE + x] = 0.299 * r + 0.587 * g + 0.114 * b - 128
            planes[1][y * SIZE + x] = -0.168736 * r - 0.331264 * g + 0.5 * b
            planes[2][y * SIZE + x] = 0.5 * r - 0.418688 * g - 0.081312 * b

    dc = [codes(DC_LUMA), codes(DC_CHROMA)]
    ac = [codes(AC_LUMA), codes(AC_CHROMA)]
    bits = BitWriter()
    prev = [0, 0, 0]
    for by in range(0, SIZE, 8):
        for bx in range(0, SIZE, 8):
            for c in range(3):
                block = [planes[c][(by + y) * SIZE + bx + x] for y in range(8) for x in range(8)]
                t = 0 if c == 0 else 1
                prev[c] = encode_block(bits, block, lq if c == 0 else cq, prev[c], dc[t], ac[t])
    bits.flush()

    out = b"\xFF\xD8"
    out += segment(0xE0, b"JFIF\0" + struct.pack(">BBBHHBB", 1, 1, 0, 1, 1, 0, 0))
    out += segment(0xDB, bytes([0]) + bytes(lq[ZIGZAG[i]] for i in range(64)) +
                   bytes([1]) + bytes(cq[ZIGZAG[i]] for i in range(64)))
    out += segment(0xC0, struct.pack(">BHHB", 8, SIZE, SIZE, 3) + bytes([1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1]))
    out += segment(0xC4, dht(0, 0, DC_LUMA) + dht(1, 0, AC_LUMA) + dht(0, 1, DC_CHROMA) + dht(1, 1, AC_CHROMA))
    out += segment(0xDA, bytes([3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0]))
    out += bytes(bits.out) + b"\xFF\xD9"
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
