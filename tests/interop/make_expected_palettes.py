#!/usr/bin/python3
"""Writes tests/data/bmpsuite/expected_palettes.txt: the colour tables of the
8-bit BMP Suite files as Pillow, an independent BMP reader, reads them.

The loader tests compare the colour table of every bitmap they load against
this file, so the check needs no Python when it runs (under wine, say).

Produced by running, from the repository's top folder, with Debian's Python
and python3-pil (Pillow 9.4.0 when it was made):

    /usr/bin/python3 tests/interop/make_expected_palettes.py

Each line: the file's name under tests/data/bmpsuite, the number of colours
Pillow found, and the colours as RRGGBB hex, in table order.

Pillow refuses a table of more than 256 entries (q/pal8oversizepal.bmp). The
program keeps the first 256 of such a table, so that file's line is Pillow's
reading of the same bytes with biClrUsed set to 256.
"""

import io
import os
import struct
import sys

from PIL import Image

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "bmpsuite")
OUT = os.path.join(ROOT, "expected_palettes.txt")
FOLDERS = ("g", "q", "b")
BI_SIZE, BI_BIT_COUNT, BI_CLR_USED = 14, 28, 46


def is_8bit(data):
    header_size = struct.unpack_from("<I", data, BI_SIZE)[0]
    if header_size == 12:
        return struct.unpack_from("<H", data, 24)[0] == 8
    return header_size >= 40 and struct.unpack_from("<H", data, BI_BIT_COUNT)[0] == 8


def palette_of(data):
    image = Image.open(io.BytesIO(data))
    image.load()
    if image.mode != "P":
        raise ValueError("mode " + image.mode)
    raw = image.palette.tobytes()  # RGB triples, the file's entries in order
    return [raw[i:i + 3] for i in range(0, len(raw), 3)]


def main():
    lines = []
    for folder in FOLDERS:
        for name in sorted(os.listdir(os.path.join(ROOT, folder))):
            path = os.path.join(ROOT, folder, name)
            with open(path, "rb") as f:
                data = f.read()
            if len(data) < 54 or not is_8bit(data):
                continue
            try:
                colours = palette_of(data)
            except Exception as error:  # Pillow refuses the file
                if struct.unpack_from("<I", data, BI_SIZE)[0] >= 40 and \
                        struct.unpack_from("<I", data, BI_CLR_USED)[0] > 256 and \
                        struct.unpack_from("<I", data, BI_CLR_USED)[0] < 1024:
                    patched = bytearray(data)
                    struct.pack_into("<I", patched, BI_CLR_USED, 256)
                    colours = palette_of(bytes(patched))
                else:
                    print(f"{folder}/{name}: Pillow refuses it ({error}); left out", file=sys.stderr)
                    continue
            hexes = " ".join(c.hex().upper() for c in colours)
            lines.append(f"{folder}/{name} {len(colours)} {hexes}")
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{len(lines)} palettes written to {OUT}")


if __name__ == "__main__":
    main()
