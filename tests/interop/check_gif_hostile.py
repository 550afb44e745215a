#!/usr/bin/python3
"""Damaged GIFs packed back, against Pillow's reading of the same bytes.

    /usr/bin/python3 check_gif_hostile.py PROGRAM SAMPLE.til WORK_FOLDER

Makes the GIF of the sample's first 12 frames with PROGRAM (beside a palette
of 256 distinct colours), then damages it: cut at every structural point of
each image and before the trailer, every bit of the first bytes of two
images' data flipped, other LZW code sizes, a larger screen. Each damaged
GIF is packed back by the program and read by Pillow:
  - every GIF Pillow refuses, the program refuses, changing nothing;
  - every GIF the program packs, Pillow reads as the same frames (the TIL
    file's indices in the palette's colours are Pillow's pixels);
  - the program refuses more than Pillow only by the rules it states: a
    GIF cut short (Pillow takes a cut at an image's end as the end of the
    animation), an LZW code size other than 2 to 8, a screen larger than
    all its images draw, a pixel whose colour is not in the palette (a
    damaged code can pick an entry of the GIF's short colour table that
    only pads it to a power of two).
Exits 1 on the first disagreement, naming it; prints the counts.
"""

import io
import os
import struct
import subprocess
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_gif import FRAMES, fail, frames_of, prepare  # noqa: E402

# Refusals the program makes where Pillow reads, each a rule README states.
STRICTER = ("it is cut short", "has the LZW code size", "holds more pixels than all its images draw",
            "is not in the palette")


def layout(gif):
    """Each image's 0x2C, its code size byte and the end of its data; the trailer."""
    at = 13 + ((3 << ((gif[10] & 7) + 1)) if gif[10] & 0x80 else 0)
    images = []
    while gif[at] != 0x3B:
        image = gif[at] == 0x2C
        if image:
            start = at
            flags = gif[at + 9]
            at += 10 + ((3 << ((flags & 7) + 1)) if flags & 0x80 else 0)
            code_size = at
            at += 1
        else:
            at += 2
        while gif[at]:
            at += 1 + gif[at]
        at += 1
        if image:
            images.append((start, code_size, at))
    return images, at


def pillow_frames(data):
    """The frames as Pillow shows them (RGB bytes each), or None where it refuses."""
    try:
        with Image.open(io.BytesIO(data)) as im:
            frames = []
            for k in range(im.n_frames):
                im.seek(k)
                frames.append(im.convert("RGB").tobytes())
            return im.size, frames
    except Exception:  # noqa: BLE001 - any refusal of Pillow's
        return None


def main():
    program, sample, work = sys.argv[1:4]
    program, table, til = prepare(program, sample, work, "s.til")
    _, width, height = struct.unpack_from("<HHH", til)
    subprocess.run([program, "--gif", "s.til"], cwd=work, check=True, capture_output=True)
    with open(os.path.join(work, "s.til.gif"), "rb") as f:
        made = f.read()
    os.remove(os.path.join(work, "s.til"))
    os.remove(os.path.join(work, "s.til.gif"))
    images, trailer = layout(made)
    if len(images) != FRAMES:
        fail("the program's GIF has %d images, not %d" % (len(images), FRAMES))

    damaged = {}
    for k, (start, code_size, end) in enumerate(images):
        for n in (start, start + 1, start + 10, code_size + 1, (code_size + end) // 2, end - 1):
            damaged["frame %d cut at %d" % (k, n)] = made[:n]
    damaged["no trailer"] = made[:trailer]
    for k in (0, 5):
        _, code_size, end = images[k]
        for at in range(code_size + 2, min(code_size + 2 + 24, end - 1)):
            for bit in range(8):
                b = bytearray(made)
                b[at] ^= 1 << bit
                damaged["frame %d bit %d of byte %d" % (k, bit, at)] = bytes(b)
    for size in (1, 9):
        b = bytearray(made)
        b[images[2][1]] = size
        damaged["frame 2 code size %d" % size] = bytes(b)
    b = bytearray(made)
    b[6:10] = struct.pack("<HH", width + 1, height)
    damaged["a screen one column wider"] = bytes(b)

    counts = {"both refuse": 0, "both read": 0, "stricter": 0}
    for what, data in damaged.items():
        gif = os.path.join(work, "d.til.gif")
        with open(gif, "wb") as f:
            f.write(data)
        result = subprocess.run([program, "d.til.gif"], cwd=work, capture_output=True, text=True)
        packed = result.returncode == 0 and result.stdout.strip() == "Operation succesful."
        box = (result.stdout + result.stderr).strip()
        pillow = pillow_frames(data)
        entries = sorted(os.listdir(work))
        if not packed:
            if entries != ["QebPalette.bmp", "d.til.gif", "quorvel"]:
                fail("%s: refused (%r) but left %s" % (what, box, entries))
            if pillow is None:
                counts["both refuse"] += 1
            elif any(rule in box for rule in STRICTER):
                counts["stricter"] += 1
            else:
                fail("%s: Pillow reads it, the program refuses: %r" % (what, box))
            continue
        with open(os.path.join(work, "d.til"), "rb") as f:
            packed_til = f.read()
        os.remove(os.path.join(work, "d.til"))
        if pillow is None:
            fail("%s: Pillow refuses it, the program packs it" % what)
        (pw, ph), pillow_rgb = pillow
        w, h, frames = frames_of(packed_til)
        shown = [b"".join(bytes(table[i]) for i in frame) for frame in frames]
        if (w, h) != (pw, ph) or shown != pillow_rgb:
            fail("%s: the program packs other frames than Pillow reads" % what)
        counts["both read"] += 1
    print("check_gif_hostile: %d damaged GIFs: %s" % (
        len(damaged), ", ".join("%s %d" % item for item in counts.items())))


if __name__ == "__main__":
    main()
