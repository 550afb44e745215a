#!/usr/bin/python3
"""Frames re-saved by image editors pack back into the same TIL file.

    /usr/bin/python3 check_pack.py PROGRAM WORK_FOLDER

Copies PROGRAM into WORK_FOLDER beside a palette image of 256 distinct
colours, unpacks a TIL file with it, re-saves every frame file with
ImageMagick (/usr/bin/convert) or Pillow in one layout after another, checks
that the editor really wrote that layout, and packs the folder: the TIL file
must come back byte for byte. Exits 1 on the first mismatch, naming it.
"""

import os
import shutil
import struct
import subprocess
import sys

from PIL import Image

CONVERT = "/usr/bin/convert"
BI_RGB, BI_RLE8, BI_BITFIELDS = 0, 1, 3
SIZES = [(3, 7, 5), (2, 1, 1), (1, 6, 4)]  # frames, width, height


def fail(message):
    print("check_pack: " + message, file=sys.stderr)
    sys.exit(1)


def colours():
    """Distinct colours, none of them grey, so no editor takes a grey layout."""
    return [(i, (i * 7 + 3) & 255, (255 - i) ^ 0x10) for i in range(256)]


def palette_image(table):
    """An 8-bit, 256-colour BMP file of 1 x 1 pixel."""
    info = struct.pack("<IiiHHIIiiII", 40, 1, 1, 1, 8, BI_RGB, 4, 0, 0, 256, 0)
    table_bytes = b"".join(bytes((b, g, r, 0)) for r, g, b in table)
    off_bits = 14 + len(info) + len(table_bytes)
    head = b"BM" + struct.pack("<IHHI", off_bits + 4, 0, 0, off_bits)
    return head + info + table_bytes + bytes(4)


def til_file(count, width, height, seed):
    data = bytearray(struct.pack("<HHH", count, width, height))
    for k in range(count):
        data += bytes(((k * 53 + i * 29 + seed) * 7) & 255 for i in range(width * height))
    return bytes(data)


def header(path):
    """biBitCount, biCompression, biHeight and biClrUsed of a BMP file."""
    with open(path, "rb") as f:
        b = f.read(54)
    size, = struct.unpack_from("<I", b, 14)
    if size == 12:
        _, _, height, _, bits = struct.unpack_from("<IHHHH", b, 14)
        return bits, BI_RGB, height, 0
    _, _, height, _, bits, compression = struct.unpack_from("<IiiHHI", b, 14)
    used, = struct.unpack_from("<I", b, 46)
    return bits, compression, height, used


def run(program, arguments, cwd):
    done = subprocess.run([program] + arguments, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0 or done.stdout != "Operation succesful.\n":
        fail("%s %s: status %d, %r %r" % (program, arguments, done.returncode, done.stdout,
                                         done.stderr))


def magick(*options):
    def save(path):
        subprocess.run([CONVERT, path] + list(options[:-1]) + [options[-1] + path], check=True)
    return save


def pillow_mode(mode):
    def save(path):
        Image.open(path).convert(mode).save(path, "BMP")
    return save


def pillow_table(order):
    """Keeps the indexed image but rewrites its colour table: order(used
    indices) gives the old index of every new entry."""
    def save(path):
        image = Image.open(path)
        image.load()
        image.remap_palette(order(sorted(set(image.getdata())))).save(path, "BMP")
    return save


def top_down(path):
    """Pillow's 24-bit file with its rows turned and biHeight negated: no
    editor at hand writes top-down files."""
    pillow_mode("RGB")(path)
    with open(path, "rb") as f:
        b = bytearray(f.read())
    off_bits, = struct.unpack_from("<I", b, 10)
    width, height = struct.unpack_from("<ii", b, 18)
    stride = (24 * width + 31) // 32 * 4
    rows = [b[off_bits + r * stride:off_bits + (r + 1) * stride] for r in range(height)]
    b[off_bits:off_bits + height * stride] = b"".join(reversed(rows))
    struct.pack_into("<i", b, 22, -height)
    with open(path, "wb") as f:
        f.write(b)


# Layout name, how the frame is re-saved, and what its header must then say
# (bit count, compression, height sign, colours used; None: any).
LAYOUTS = [
    ("ImageMagick 24-bit", magick("-type", "TrueColor", "BMP3:"), (24, BI_RGB, 1, None)),
    ("ImageMagick 32-bit with alpha", magick("-type", "TrueColorAlpha", "BMP:"),
     (32, BI_BITFIELDS, 1, None)),
    ("ImageMagick RLE8", magick("-compress", "RLE", "BMP3:"), (8, BI_RLE8, 1, None)),
    ("Pillow 24-bit", pillow_mode("RGB"), (24, BI_RGB, 1, None)),
    ("Pillow 32-bit", pillow_mode("RGBA"), (32, None, 1, None)),
    ("Pillow permuted colour table", pillow_table(lambda used: list(range(255, -1, -1))),
     (8, BI_RGB, 1, 256)),
    ("Pillow colour table cut to the used colours", pillow_table(lambda used: used),
     (8, BI_RGB, 1, "used")),
    ("top-down 24-bit", top_down, (24, BI_RGB, -1, None)),
]


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    program, work = sys.argv[1], os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    bin_folder = os.path.join(work, "bin")
    os.makedirs(bin_folder)
    copy = os.path.join(bin_folder, os.path.basename(program))
    shutil.copy2(program, copy)
    with open(os.path.join(bin_folder, "QebPalette.bmp"), "wb") as f:
        f.write(palette_image(colours()))

    checked = 0
    for seed, (count, width, height) in enumerate(SIZES):
        til = til_file(count, width, height, seed)
        with open(os.path.join(work, "original.til"), "wb") as f:
            f.write(til)
        run(copy, ["original.til"], work)
        unpacked = os.path.join(work, "original.til.cadres")
        for name, save, (bits, compression, sign, used) in LAYOUTS:
            what = "%s, %d frames of %d x %d" % (name, count, width, height)
            folder = os.path.join(work, "edited.til.cadres")
            shutil.rmtree(folder, ignore_errors=True)
            shutil.copytree(unpacked, folder)
            for k in range(count):
                path = os.path.join(folder, "%04d.bmp" % k)
                save(path)
                got = header(path)
                want_used = len(set(til[6 + k * width * height:6 + (k + 1) * width * height])) \
                    if used == "used" else used
                for field, value, wanted in zip(("bit count", "compression", "height sign",
                                                 "colours used"),
                                                (got[0], got[1], 1 if got[2] > 0 else -1, got[3]),
                                                (bits, compression, sign, want_used)):
                    if wanted is not None and value != wanted:
                        fail("%s: the editor wrote %s %s, not %s" % (what, field, value, wanted))
            target = os.path.join(work, "edited.til")
            if os.path.exists(target):
                os.remove(target)
            run(copy, ["edited.til.cadres"], work)
            with open(target, "rb") as f:
                if f.read() != til:
                    fail("%s: the packed file differs from the original" % what)
            checked += 1
        shutil.rmtree(unpacked)
    print("check_pack: %d editor layouts packed back byte for byte" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
