#!/usr/bin/env python3
"""Writes Quorvel's default palette image, QebPalette.bmp.

The palette is 256 colours: a 6 x 6 x 6 colour cube (indices 0-215, index =
36 r + 6 g + b with the levels 0, 51, ..., 255) followed by a ramp of 40 greys
(indices 216-255) that fills the steps between the cube's own greys. The image
itself is 16 x 16 pixels, pixel (x, y) showing index 16 y + x, so the file can
be opened to look at the palette. Only the standard library is used, so this
runs on the build host of every build, cross builds included.

Usage: make_palette.py OUTPUT.bmp
"""
import struct
import sys

CUBE_LEVELS = [0, 51, 102, 153, 204, 255]
GREY_COUNT = 40
SIDE = 16  # the image is SIDE x SIDE pixels, one per colour


def palette():
    colours = [(CUBE_LEVELS[r], CUBE_LEVELS[g], CUBE_LEVELS[b])
               for r in range(6) for g in range(6) for b in range(6)]
    for i in range(GREY_COUNT):
        # Evenly spaced greys strictly between black and white.
        v = round((i + 1) * 255 / (GREY_COUNT + 1))
        colours.append((v, v, v))
    assert len(colours) == 256
    return colours


def bmp_bytes():
    header_size, info_size, table_size = 14, 40, 256 * 4
    pixels = bytearray()
    # Bottom-up rows: the first stored row is the image's bottom row.
    for y in reversed(range(SIDE)):
        pixels += bytes(SIDE * y + x for x in range(SIDE))
    off_bits = header_size + info_size + table_size
    file_size = off_bits + len(pixels)
    out = bytearray(b"BM")
    out += struct.pack("<IHHI", file_size, 0, 0, off_bits)
    out += struct.pack("<IiiHHIIiiII", info_size, SIDE, SIDE, 1, 8, 0,
                       len(pixels), 2835, 2835, 256, 0)
    for r, g, b in palette():
        out += bytes((b, g, r, 0))
    out += pixels
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as f:
        f.write(bmp_bytes())


if __name__ == "__main__":
    main()
