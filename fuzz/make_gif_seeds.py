#!/usr/bin/python3
"""Writes the seed GIFs of the GIF pack-back fuzz target, and its regressions.

    /usr/bin/python3 make_gif_seeds.py PROGRAM CORPUS_FOLDER REGRESSIONS_FOLDER

A GIF file: "GIF89a", the logical screen (u16 LE width, height, flags with
the global table's size, background, aspect), the global table, then
extensions (0x21), images (0x2C: u16 LE left, top, width, height, flags,
local table, LZW code size, data in sub-blocks up to a length 0) and the
trailer 0x3B.

The seeds are the GIFs the program makes (PROGRAM --gif, with the fuzz
target's palette beside it, so that they pack back), the sample's GIF, GIFs
Pillow writes (interlaced, local tables, transparency, disposals) and
hand-made data (the entry being made as a code, a full table). The
regressions are hostile GIFs of the GIF pack-back's tests: a cut right
after an image's descriptor, a flipped bit that makes an undefined code,
a screen of 30000 x 30000 behind small images, a screen of 0 x 0.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def colour(i):
    """The fuzz target's palette (fuzz_support.cc): blue i, green 255 - i, red i ^ 0x5A."""
    return (i ^ 0x5A, 255 - i, i)


def palette_bmp():
    info = struct.pack("<IiiHHIIiiII", 40, 1, 1, 1, 8, 0, 4, 0, 0, 256, 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in map(colour, range(256)))
    off_bits = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", off_bits + 4, 0, 0, off_bits) + info + table + bytes(4)


def til(count, width, height, changing=True):
    frames = b""
    for k in range(count):
        frames += bytes(((x * 3 + y * 5 + (k if changing else 0) * 7) & 0xFF)
                        for y in range(height) for x in range(width))
    return struct.pack("<HHH", count, width, height) + frames


def program_gifs(program):
    shapes = {"one-pixel": (1, 1, 1, True), "three-frames": (3, 6, 5, True),
              "still": (4, 8, 8, False), "wide": (2, 40, 3, True)}
    out = {}
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(program, os.path.join(work, "quorvel"))
        with open(os.path.join(work, "QebPalette.bmp"), "wb") as f:
            f.write(palette_bmp())
        for name, (count, width, height, changing) in shapes.items():
            with open(os.path.join(work, name + ".til"), "wb") as f:
                f.write(til(count, width, height, changing))
            subprocess.run([os.path.join(work, "quorvel"), "--gif", name + ".til"], cwd=work,
                           check=True, capture_output=True)
            with open(os.path.join(work, name + ".til.gif"), "rb") as f:
                out["program-" + name] = f.read()
    return out


def pillow_gifs():
    flat = [c for i in range(256) for c in colour(i)]
    out = {}
    for name, options in {"interlaced": dict(interlace=True, disposal=2),
                          "transparent": dict(transparency=3, disposal=3),
                          "optimized": dict(optimize=True, disposal=1)}.items():
        frames = []
        for k in range(3):
            im = Image.new("P", (20, 17))
            im.putpalette(flat)
            im.putdata([(x + y * 2 + k * 9) & 0x1F for y in range(17) for x in range(20)])
            frames.append(im)
        path = tempfile.mktemp(suffix=".gif")
        frames[0].save(path, save_all=True, append_images=frames[1:], duration=50, loop=0,
                       **options)
        with open(path, "rb") as f:
            out["pillow-" + name] = f.read()
        os.remove(path)
    return out


def sub_blocks(codes):
    held = bits = 0
    packed = bytearray()
    for code, width in codes:
        held |= code << bits
        bits += width
        while bits >= 8:
            packed.append(held & 0xFF)
            held >>= 8
            bits -= 8
    if bits:
        packed.append(held)
    out = b""
    for at in range(0, len(packed), 255):
        chunk = bytes(packed[at:at + 255])
        out += bytes((len(chunk),)) + chunk
    return out + b"\0"


def one_image(width, height, codes, code_size=2):
    table = b"".join(bytes(colour(i)) for i in range(4))
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0x81, 0, 0) + table +
            b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0) + bytes((code_size,)) +
            sub_blocks(codes) + b"\x3B")


def literal_codes(code_size, pixels):
    clear = 1 << code_size
    bits, nxt = code_size + 1, clear + 2
    codes = [(clear, bits)]
    for i, p in enumerate(pixels):
        codes.append((p, bits))
        if i > 0 and nxt < 4096:
            nxt += 1
            if nxt == 1 << bits and bits < 12:
                bits += 1
    return codes + [(clear + 1, bits)]


def layout(gif):
    """Offsets of each image's 0x2C and its LZW code size byte."""
    at = 13 + (3 << ((gif[10] & 7) + 1) if gif[10] & 0x80 else 0)
    starts, sizes = [], []
    while gif[at] != 0x3B:
        if gif[at] == 0x21:
            at += 2
        else:
            starts.append(at)
            flags = gif[at + 9]
            at += 10 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0)
            sizes.append(at)
            at += 1
        while gif[at]:
            at += 1 + gif[at]
        at += 1
    return starts, sizes


def regressions(made):
    with open(os.path.join(ROOT, "sample", "bounce.til.gif"), "rb") as f:
        sample = f.read()
    out = {"sample-cut-after-descriptor.gif": sample[:818]}
    _, sizes = layout(made)
    flipped = bytearray(made)
    # Bit 8 of the code after the clear, the first pixel of frame 1 (7):
    # 263, past the end code, where no string is defined.
    flipped[sizes[1] + 4] ^= 0x02
    out["flipped-bit-undefined-code.gif"] = bytes(flipped)
    screen = bytearray(made)
    screen[6:10] = struct.pack("<HH", 30000, 30000)
    out["screen-30000-small-image.gif"] = bytes(screen)
    screen[6:10] = struct.pack("<HH", 0, 0)
    out["screen-0x0.gif"] = bytes(screen)
    return out


def main():
    program, corpus, regression_folder = sys.argv[1:4]
    made = program_gifs(program)
    seeds = dict(made)
    seeds.update(pillow_gifs())
    with open(os.path.join(ROOT, "sample", "bounce.til.gif"), "rb") as f:
        seeds["sample"] = f.read()
    seeds["hand-entry-being-made"] = one_image(2, 2, [(4, 3), (2, 3), (6, 3), (3, 3), (5, 4)])
    seeds["hand-full-table"] = one_image(5000, 1, literal_codes(2, [i * 7 // 3 % 4
                                                                    for i in range(5000)]))
    hostile = regressions(made["program-three-frames"])
    for folder, files in ((corpus, seeds), (regression_folder, hostile)):
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    print("%d seeds in %s, %d regressions in %s" % (len(seeds), corpus, len(files), regression_folder))


if __name__ == "__main__":
    main()
