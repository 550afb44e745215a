#!/usr/bin/python3
"""Frame files read back by other BMP readers.

    /usr/bin/python3 check_frames.py BMP_TOOL WORK_FOLDER

Writes palette images in several layouts (byte by byte, here), has BMP_TOOL
(tests/tools/bmp_tool.cc) draw frames with them and save them as the program
does, and reads every frame file back with Pillow and with ImageMagick
(/usr/bin/convert and /usr/bin/identify, the Debian package): both must find
the frame's size, its palette indices and the palette image's colours.
Where strace can trace, it also checks that a frame file goes to the disk in
one gathered write: the headers and colour table, and the pixel block.
Exits 1 on the first mismatch, naming it.
"""

import os
import re
import struct
import subprocess
import sys

from PIL import Image

CONVERT = "/usr/bin/convert"
IDENTIFY = "/usr/bin/identify"
STRACE = "/usr/bin/strace"
BI_RGB, BI_RLE8 = 0, 1


def colours(count=256):
    """Distinct colours: red runs 0..255, so no two entries are alike."""
    return [(i, (i * 7 + 3) & 255, 255 - i) for i in range(count)]


def rows_of(width, height, seed):
    return [[(x * 31 + y * 17 + seed) & 255 for x in range(width)] for y in range(height)]


def padded(row):
    return bytes(row) + bytes(-len(row) % 4)


def rle8(rows):
    """Bottom row first, one encoded run per pixel, end of line after each row."""
    data = bytearray()
    for row in reversed(rows):
        for index in row:
            data += bytes((1, index))
        data += b"\0\0"
    return bytes(data + b"\0\1")


def palette_image(layout, table):
    """A 4 x 2 palette image in the named layout, with the given colours."""
    rows = rows_of(4, 2, 1)
    header_size, height, compression = 40, 2, BI_RGB
    resolution, important, reserved = 0, 0, 0
    pixels = b"".join(padded(r) for r in reversed(rows))
    if layout == "v5":
        header_size, resolution, important, reserved = 124, 2835, 17, 0x55
    elif layout == "top-down":
        height = -2
        pixels = b"".join(padded(r) for r in rows)
    elif layout == "rle8":
        compression = BI_RLE8
        pixels = rle8(rows)
    if layout == "core":
        info = struct.pack("<IHHHH", 12, 4, 2, 1, 8)
        table_bytes = b"".join(bytes((b, g, r)) for r, g, b in table)
    else:
        info = struct.pack("<IiiHHIIiiII", header_size, 4, height, 1, 8, compression,
                           len(pixels), resolution, resolution, len(table), important)
        info += bytes(header_size - len(info))
        table_bytes = b"".join(bytes((b, g, r, reserved)) for r, g, b in table)
    off_bits = 14 + len(info) + len(table_bytes)
    head = b"BM" + struct.pack("<IHHI", off_bits + len(pixels), 0, 0, off_bits)
    return head + info + table_bytes + pixels


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check_header(name, data, core, width, height):
    off_bits = 794 if core else 1078
    stride = (width + 3) // 4 * 4
    if len(data) != off_bits + stride * height:
        fail(f"{name}: {len(data)} bytes")
    if struct.unpack_from("<I", data, 10)[0] != off_bits:
        fail(f"{name}: bfOffBits")
    if core:
        if struct.unpack_from("<IHHHH", data, 14) != (12, width, height, 1, 8):
            fail(f"{name}: core header")
    else:
        fields = struct.unpack_from("<IiiHHIIiiII", data, 14)
        if fields != (40, width, height, 1, 8, BI_RGB, stride * height, 0, 0, 256, 0):
            fail(f"{name}: info header {fields}")


def check_pillow(name, path, width, height, indices, table):
    with Image.open(path) as image:
        image.load()
        if image.mode != "P" or image.size != (width, height):
            fail(f"{name}: Pillow reads mode {image.mode}, size {image.size}")
        if list(image.getdata()) != indices:
            fail(f"{name}: Pillow reads other palette indices")
        raw = image.palette.tobytes()
        found = [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]
        if found[:len(table)] != table:
            fail(f"{name}: Pillow reads other colours")


def check_imagemagick(name, path, width, height, indices, table):
    verbose = subprocess.run([IDENTIFY, "-verbose", path], capture_output=True, text=True,
                             check=True).stdout
    colormap = {}
    for m in re.finditer(r"^\s+(\d+): \([^)]*\)\s+#([0-9A-Fa-f]{6})\b", verbose, re.M):
        colormap[int(m.group(1))] = tuple(bytes.fromhex(m.group(2)))
    if [colormap.get(i) for i in range(len(table))] != table:
        fail(f"{name}: ImageMagick finds another colour map")
    text = subprocess.run([CONVERT, path, "-depth", "8", "txt:-"], capture_output=True, text=True,
                          check=True).stdout
    pixels = {}
    for m in re.finditer(r"^(\d+),(\d+):.*?#([0-9A-Fa-f]{6})", text, re.M):
        pixels[(int(m.group(1)), int(m.group(2)))] = tuple(bytes.fromhex(m.group(3)))
    if len(pixels) != width * height:
        fail(f"{name}: ImageMagick finds {len(pixels)} pixels")
    for y in range(height):
        for x in range(width):
            if pixels[(x, y)] != table[indices[y * width + x]]:
                fail(f"{name}: ImageMagick finds another colour at {x},{y}")


def check_one_write(tool, palette_path, work):
    """One writev of two pieces (head, pixels) makes the whole file."""
    if not os.path.exists(STRACE):
        print("strace is missing: the single gathered write is not checked")
        return
    index_path = os.path.join(work, "indices.bin")
    with open(index_path, "wb") as f:
        f.write(bytes(range(256)) * 16)
    frame_path = os.path.join(work, "traced.bmp")
    log_path = os.path.join(work, "strace.log")
    traced = subprocess.run([STRACE, "-qq", "-o", log_path, "-e",
                             "trace=write,writev,pwrite64,pwritev",
                             tool, palette_path, frame_path, "64", "64", index_path],
                            capture_output=True, text=True)
    if traced.returncode != 0 and not os.path.exists(frame_path):
        print("strace cannot trace here: the single gathered write is not checked")
        return
    with open(log_path) as f:
        calls = [line for line in f if re.match(r"\w+\(", line)]
    size = os.path.getsize(frame_path)
    if len(calls) != 1 or not re.match(rf"writev\(\d+, \[.*\], 2\) = {size}$", calls[0].strip()):
        fail(f"a frame file took these writes: {calls}")


def main():
    tool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    for program in (CONVERT, IDENTIFY):
        if not os.path.exists(program):
            fail(f"{program} is missing: install Debian's imagemagick")
    layouts = {
        "info40": (colours(), False),
        "v5": (colours(), False),
        "top-down": (colours(), False),
        "rle8": (colours(), False),
        "core": (colours(), True),
        "200 colours": (colours(200), False),
    }
    sizes = [(3, 2), (4, 1), (1, 1), (5, 3), (16, 16), (0, 4)]
    checked = 0
    for layout, (table, core) in layouts.items():
        palette_path = os.path.join(work, "palette.bmp")
        with open(palette_path, "wb") as f:
            f.write(palette_image("info40" if layout == "200 colours" else layout, table))
        full_table = table + [(0, 0, 0)] * (256 - len(table))
        for width, height in sizes:
            name = f"{layout} palette, {width} x {height} frame"
            indices = [i for row in rows_of(width, height, 5) for i in row]
            if len(table) < 256:
                indices = [i % len(table) for i in indices]
            index_path = os.path.join(work, "indices.bin")
            with open(index_path, "wb") as f:
                f.write(bytes(indices))
            frame_path = os.path.join(work, "frame.bmp")
            subprocess.run([tool, palette_path, frame_path, str(width), str(height), index_path],
                           check=True)
            with open(frame_path, "rb") as f:
                data = f.read()
            if width == 0 or height == 0:
                if data:
                    fail(f"{name}: {len(data)} bytes, not 0")
                continue
            check_header(name, data, core, width, height)
            check_pillow(name, frame_path, width, height, indices, full_table)
            check_imagemagick(name, frame_path, width, height, indices, full_table)
            checked += 1
    check_one_write(tool, palette_path, work)
    print(f"{checked} frame files read back alike by Pillow and ImageMagick")


if __name__ == "__main__":
    main()
