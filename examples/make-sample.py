#!/usr/bin/env python3
"""Makes the sample archive: four tiny files of our own in examples/sample/
(a bitmap, a PNG image, a WAV sound and a text), packed in their name order by
the project's packer into examples/sample.pac.

Usage: python3 examples/make-sample.py [PACKER]   (default build/qyMorvint-pack)
"""
import math
import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE_DIR = os.path.join(HERE, "sample")


def bitmap():
    """A 12x8 24-bit bitmap: a red-to-blue gradient with a white diagonal."""
    width, height = 12, 8
    row_size = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in range(height):  # rows are stored bottom-up
        row = bytearray()
        for x in range(width):
            if x == y + 2:
                row += bytes((255, 255, 255))
            else:
                row += bytes((x * 21, 40, 255 - x * 21))  # blue, green, red
        row += bytes(row_size - len(row))
        pixels += row
    header_size = 14 + 40
    file_header = b"BM" + struct.pack("<IHHI", header_size + len(pixels), 0, 0, header_size)
    info_header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return file_header + info_header + bytes(pixels)


def png():
    """A 24x24 RGB PNG: a checkerboard of two colours in 4-pixel squares."""
    width = height = 24
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # filter: none
        for x in range(width):
            dark = (x // 4 + y // 4) % 2
            raw += bytes((30, 60, 120) if dark else (240, 200, 80))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def wav():
    """A 50 ms beep at 1 kHz: 8 kHz, 8-bit mono PCM, faded in and out."""
    rate, count = 8000, 400
    samples = bytearray()
    for i in range(count):
        fade = min(1.0, i / 80, (count - 1 - i) / 80)
        samples.append(128 + round(100 * fade * math.sin(2 * math.pi * 1000 * i / rate)))
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate, 1, 8)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", count) + samples
    return b"RIFF" + struct.pack("<I", len(body)) + body


TEXT = """qyMorvint sample archive
========================

This text is the fourth entry of examples/sample.pac. The first three are a
12x8 bitmap, a 24x24 PNG image and a 50 ms beep as a WAV sound, all made by
examples/make-sample.py. A text has no signature of its own, so the
extractor names it sample4.dat.

これはサンプルのテキストです。
"""

FILES = [
    ("1-tile.bmp", bitmap()),
    ("2-board.png", png()),
    ("3-beep.wav", wav()),
    ("4-note.txt", TEXT.encode("utf-8")),
]


def main():
    packer = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "qyMorvint-pack"))
    os.makedirs(SAMPLE_DIR, exist_ok=True)
    for name, data in FILES:
        with open(os.path.join(SAMPLE_DIR, name), "wb") as out:
            out.write(data)
    # Run in examples/ so that the packer names the files as sample/NAME.
    names = [os.path.join("sample", name) for name, _ in FILES]
    subprocess.run([packer, "sample.pac"] + names, cwd=HERE, check=True)


if __name__ == "__main__":
    main()
