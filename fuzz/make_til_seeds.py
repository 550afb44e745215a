#!/usr/bin/env python3
"""Writes the seed TIL files of the frame extraction fuzz target.

A TIL file is a 6-byte header (FrameCount, FrameWidth, FrameHeight: u16
little-endian) followed by FrameCount frames of FrameWidth x FrameHeight
palette indices. The seeds cover the shapes that matter: no frames, empty
frames, row widths that need padding, trailing bytes, and files shorter than
their header promises.

Usage: make_til_seeds.py OUTPUT_FOLDER
"""
import os
import struct
import sys


def til(count, width, height, data_bytes=None, extra=b""):
    size = count * width * height if data_bytes is None else data_bytes
    body = bytes((i * 37 + 11) & 0xFF for i in range(size))
    return struct.pack("<HHH", count, width, height) + body + extra


SEEDS = {
    "empty": b"",
    "header-cut": b"\x01\x00\x02",
    "no-frames": til(0, 4, 4),
    "one-pixel": til(1, 1, 1),
    "three-by-two": til(1, 3, 2),
    "width-five": til(3, 5, 4),
    "width-four": til(2, 4, 3),
    "zero-width": til(5, 0, 7),
    "zero-height": til(2, 9, 0),
    "trailing-bytes": til(2, 3, 3, extra=b"\xff" * 7),
    "one-frame-short": til(3, 4, 4, data_bytes=4 * 4 * 3 - 1),
    "preview-only": til(9, 6, 2, data_bytes=12),
    "huge-claim": til(65535, 65535, 65535, data_bytes=6),
    "wide-row": til(1, 300, 2),
    "many-small": til(40, 2, 2),
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name + ".til"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
