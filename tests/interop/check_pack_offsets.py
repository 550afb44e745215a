#!/usr/bin/python3
"""Frame files whose pixels do not follow the colour table pack to the
indices that Pillow reads in them.

    /usr/bin/python3 check_pack_offsets.py PROGRAM SUITE_FOLDER WORK_FOLDER

For every BMP Suite file of SUITE_FOLDER/g and SUITE_FOLDER/q that Pillow
reads as an indexed image, a palette image is made of the file's distinct
colours (and other colours up to 256), and the picture is written again as
8- and 24-bit frame files with a gap before the pixels, with a colour table
shorter than 256 entries, and with a header that names fewer colours than
the table holds. Pillow must read every such file as the picture. Then the
program packs them, and the suite file itself where the program reads it,
and each frame of the TIL file must hold the indices of the picture's
colours in the palette image. Exits 1 on the first mismatch, naming it.
"""

import os
import shutil
import struct
import subprocess
import sys

from PIL import Image

BI_RGB = 0

# Suite files that are not packed themselves (their re-saved forms are), and
# why.
NOT_PACKED = {
    "g/pal4rle.bmp": "RLE4 pixels are not read",
    "q/pal4rlecut.bmp": "RLE4 pixels are not read",
    "q/pal4rletrns.bmp": "RLE4 pixels are not read",
    "q/pal8os2sp.bmp": "a core header's table has 256 entries, this one 252",
    "q/pal8rlecut.bmp": "Pillow and the program's RLE8 expansion decode its data differently",
    "q/pal8rletrns.bmp": "Pillow and the program's RLE8 expansion decode its data differently",
}


def fail(message):
    print("check_pack_offsets: " + message, file=sys.stderr)
    sys.exit(1)


def bmp(width, height, bits, table, rows, used=None, gap=0):
    """A bottom-up BI_RGB file with a 40-byte info header; rows are the
    stored rows from the top row down, unpadded; used is biClrUsed."""
    stride = (bits * width + 31) // 32 * 4
    pixels = b"".join(row + bytes(stride - len(row)) for row in reversed(rows))
    table_bytes = b"".join(bytes((b, g, r, 0)) for r, g, b in table)
    off_bits = 54 + len(table_bytes) + gap
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, BI_RGB, len(pixels), 2835,
                       2835, len(table) if used is None else used, 0)
    head = b"BM" + struct.pack("<IHHI", off_bits + len(pixels), 0, 0, off_bits)
    return head + info + table_bytes + bytes((0x5A,)) * gap + pixels


def variants(width, height, palette, indices, used_count):
    """The picture as frame files of several layouts: name and bytes."""
    rows8 = [bytes(indices[y * width:(y + 1) * width]) for y in range(height)]
    rows24 = [b"".join(bytes((palette[i][2], palette[i][1], palette[i][0]))
                       for i in indices[y * width:(y + 1) * width]) for y in range(height)]
    # The used colours and one other: a table of only black and white, or of
    # a grey ramp, Pillow takes for a 1-bit or greyscale image and misreads.
    short = palette[:used_count + 1]
    return [
        ("8-bit, 256 colours, gap of 37 bytes", bmp(width, height, 8, palette, rows8, gap=37)),
        ("8-bit, table of the used colours only", bmp(width, height, 8, short, rows8)),
        ("8-bit, table of the used colours and a gap of 1000 bytes",
         bmp(width, height, 8, short, rows8, gap=1000)),
        ("8-bit, biClrUsed names the used colours, the table holds 256",
         bmp(width, height, 8, palette, rows8, used=used_count + 1)),
        ("24-bit, gap of 3 bytes", bmp(width, height, 24, [], rows24, gap=3)),
        ("24-bit, a table of 16 colours beside the pixels",
         bmp(width, height, 24, palette[:16], rows24)),
        ("24-bit, a table of 5 colours and a gap of 64 bytes",
         bmp(width, height, 24, palette[:5], rows24, gap=64)),
    ]


def read_rgb(path):
    with Image.open(path) as image:
        image.load()
        return list(image.convert("RGB").getdata()), image.size


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    program, suite, work = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
    shutil.rmtree(work, ignore_errors=True)
    bin_folder = os.path.join(work, "bin")
    os.makedirs(bin_folder)
    copy = os.path.join(bin_folder, os.path.basename(program))
    shutil.copy2(program, copy)

    packed = 0
    for folder in ("g", "q"):
        for name in sorted(os.listdir(os.path.join(suite, folder))):
            relative = folder + "/" + name
            path = os.path.join(suite, folder, name)
            try:
                with Image.open(path) as image:
                    image.load()
                    indexed = image.mode in ("1", "P")
            except Exception:  # pixels Pillow cannot read: not a fixture here
                continue
            if not indexed:
                continue
            colours, (width, height) = read_rgb(path)
            distinct = sorted(set(colours))
            fillers = [(i, 255 - i, (i * 37) & 255) for i in range(512)]
            palette = distinct + [c for c in fillers if c not in set(distinct)]
            palette = palette[:256]
            index_of = {c: i for i, c in enumerate(palette)}
            indices = [index_of[c] for c in colours]

            frames = variants(width, height, palette, indices, len(distinct))
            if relative not in NOT_PACKED:
                with open(path, "rb") as f:
                    frames.append(("the suite file itself", f.read()))
            target_folder = os.path.join(work, "frames.til.cadres")
            shutil.rmtree(target_folder, ignore_errors=True)
            os.makedirs(target_folder)
            for k, (what, data) in enumerate(frames):
                frame_path = os.path.join(target_folder, "%04d.bmp" % k)
                with open(frame_path, "wb") as f:
                    f.write(data)
                if read_rgb(frame_path) != (colours, (width, height)):
                    fail("%s, %s: Pillow does not read the picture" % (relative, what))
            with open(os.path.join(bin_folder, "QebPalette.bmp"), "wb") as f:
                f.write(bmp(1, 1, 8, palette, [bytes(1)]))

            target = os.path.join(work, "frames.til")
            if os.path.exists(target):
                os.remove(target)
            done = subprocess.run([copy, "frames.til.cadres"], cwd=work, capture_output=True,
                                  text=True)
            if done.returncode != 0 or done.stdout != "Operation succesful.\n":
                fail("%s: pack gave status %d, %r %r" % (relative, done.returncode, done.stdout,
                                                        done.stderr))
            with open(target, "rb") as f:
                til = f.read()
            if til[:6] != struct.pack("<HHH", len(frames), width, height):
                fail("%s: TIL header %r" % (relative, til[:6]))
            size = width * height
            for k, (what, _) in enumerate(frames):
                got = til[6 + k * size:6 + (k + 1) * size]
                if got != bytes(indices):
                    wrong = sum(1 for a, b in zip(got, indices) if a != b)
                    fail("%s, %s: %d of %d indices differ from Pillow's" % (relative, what, wrong,
                                                                           size))
            packed += len(frames)
    if packed == 0:
        fail("no suite file was read")
    print("check_pack_offsets: %d frame files packed to Pillow's indices" % packed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
