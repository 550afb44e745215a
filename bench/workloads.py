"""Inputs of the end-to-end benchmarks: TIL files of random frames and the
palette image, written deterministically so that every run sees the same
bytes.

TIL file: u16 FrameCount, u16 FrameWidth, u16 FrameHeight (little-endian),
then FrameCount frames of FrameWidth x FrameHeight palette indices.
"""
import os
import random
import struct


def write_til(path, frames, width, height, seed):
    """One TIL file of random frames; returns its size in bytes."""
    data = random.Random(seed).randbytes(frames * width * height)
    with open(path, "wb") as f:
        f.write(struct.pack("<3H", frames, width, height))
        f.write(data)
    return 6 + len(data)


def palette_colour(i):
    """Colour i of the benchmark palette as (red, green, blue)."""
    return (i, (i * 7 + 31) & 255, 255 - i)


def write_palette(path):
    """The palette image: a 16 x 16 8-bit BMP, Windows layout, 256 colours,
    each pixel showing its own index."""
    side, colours = 16, 256
    off_bits = 14 + 40 + colours * 4
    pixels = bytes(range(256))  # rows of 16 bytes: no row padding needed
    header = b"BM" + struct.pack("<IHHI", off_bits + len(pixels), 0, 0, off_bits)
    info = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 8, 0, len(pixels),
                       2835, 2835, colours, 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in map(palette_colour, range(colours)))
    with open(path, "wb") as f:
        f.write(header + info + table + pixels)


def make_folder_of_tils(folder, count, frames, width, height, seed):
    """count TIL files named 00000.til ... in folder; returns the largest size."""
    os.makedirs(folder, exist_ok=True)
    largest = 0
    for i in range(count):
        largest = max(largest, write_til(os.path.join(folder, f"{i:05d}.til"),
                                         frames, width, height, seed + i))
    return largest
