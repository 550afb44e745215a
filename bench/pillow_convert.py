#!/usr/bin/python3
"""What a user would write instead of the program: the same conversion with
Pillow (Debian python3-pil), the colours taken from the palette image.

  pillow_convert.py PALETTE.bmp unpack FILE.til
  pillow_convert.py PALETTE.bmp preview IN_FOLDER [OUT_FOLDER]

Pillow's BMP writer puts 96 dpi (3780 pixels per metre) into the resolution
fields and the colour count into biClrImportant, where the program writes 0;
every other byte of the files is the same.
"""
import glob
import os
import struct
import sys

from PIL import Image


def frame_image(data, offset, width, height, palette):
    image = Image.frombytes("P", (width, height), data[offset:offset + width * height])
    image.putpalette(palette)
    return image


def unpack(palette, til):
    data = open(til, "rb").read()
    count, width, height = struct.unpack_from("<3H", data)
    out = til + ".cadres"
    os.makedirs(out, exist_ok=True)
    for k in range(count):
        frame_image(data, 6 + k * width * height, width, height, palette).save(
            os.path.join(out, "%04d.bmp" % k))


def preview(palette, in_folder, out_folder):
    os.makedirs(out_folder, exist_ok=True)
    for til in glob.glob(os.path.join(in_folder, "*.til")):
        data = open(til, "rb").read()
        _, width, height = struct.unpack_from("<3H", data)
        frame_image(data, 6, width, height, palette).save(
            os.path.join(out_folder, os.path.basename(til) + ".bmp"))


def main(argv):
    palette = Image.open(argv[1]).getpalette()
    if argv[2] == "unpack":
        unpack(palette, argv[3])
    else:
        preview(palette, argv[3], argv[4] if len(argv) > 4 else os.path.join(argv[3], "Til Preview"))


if __name__ == "__main__":
    main(sys.argv)
