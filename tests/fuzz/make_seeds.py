#!/usr/bin/env python3
"""Writes the fuzzer's seeds: one small PCX file of each kind the engine reads or refuses.
The first byte of a seed chooses its role (bit 0 depth image, bit 1 file output, bit 2
inverted depth); the PCX file follows."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def header(bits, planes, bpl, width, height, palette16=b""):
    h = struct.pack("<BBBBhhhhhh", 10, 5, 1, bits, 0, 0, width - 1, height - 1, width, height)
    h += palette16.ljust(48, b"\x00")[:48] + bytes([0, planes]) + struct.pack("<hh", bpl, 1)
    return h.ljust(128, b"\x00")


def rle(raw):
    out, p = bytearray(), 0
    while p < len(raw):
        n = 1
        while n < 63 and p + n < len(raw) and raw[p + n] == raw[p]:
            n += 1
        if n > 1 or raw[p] >= 192:
            out.append(192 + n)
        out.append(raw[p])
        p += n
    return bytes(out)


def seed(name, role, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(bytes([role]) + data)


os.makedirs(HERE, exist_ok=True)
pal16 = bytes((k * 16 + c * 5) % 256 for k in range(16) for c in range(3))
trailer = b"\x0c" + bytes(k % 256 for k in range(768))

body8 = b"".join(rle(bytes((x * 9 + y * 40) % 256 for x in range(24))) for y in range(6))
seed("depth8.bin", 3, header(8, 1, 24, 23, 6) + body8 + trailer)
seed("pattern8.bin", 0, header(8, 1, 24, 24, 6) + body8 + trailer)

bw = b"".join(rle(bytes([0xB0, 0x0F])) for _ in range(4))
seed("depth1.bin", 1, header(1, 1, 2, 16, 4, pal16) + bw)
seed("pattern1.bin", 2, header(1, 1, 2, 13, 4, pal16) + bw)

planes = b"".join(rle(bytes([0x80, 0x01, 0x00, 0xFF, 0x80, 0x00, 0x0F, 0xF0])) for _ in range(3))
seed("pattern4planes.bin", 0, header(1, 4, 2, 16, 3, pal16) + planes)

rgb = b"".join(rle(bytes((x * c * 30 + y) % 256 for c in (1, 2, 3) for x in range(10))) for y in range(4))
seed("depth24.bin", 7, header(8, 3, 10, 10, 4, pal16) + rgb)

# a run that crosses the end of a scanline, and a file that ends inside one
seed("crossing.bin", 1, header(8, 1, 4, 4, 3) + bytes([5, 6, 195, 9, 0xFF, 1]) + trailer)
seed("short.bin", 1, header(1, 2, 4, 30, 5, pal16) + bytes([0xC5, 7, 1]))
