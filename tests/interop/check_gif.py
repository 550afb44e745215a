#!/usr/bin/python3
"""The animated GIF of a TIL file, played by viewers and re-saved by editors.

    /usr/bin/python3 check_gif.py PROGRAM SAMPLE.til WORK_FOLDER

Copies PROGRAM into WORK_FOLDER beside a palette image of 256 distinct
colours and makes the GIF of the sample's first 12 frames with it (--gif --delay 80). Pillow
must read every frame as the palette's colours of the TIL file's indices,
with a delay of 80 ms and an endless loop; GdkPixbuf (what GNOME viewers
use) must open it as an animation of the TIL file's size. Then the GIF is
re-saved by ImageMagick (-coalesce; -coalesce -layers Optimize, which
writes sub-rectangles and transparency; -interlace GIF) and by Pillow (save_all), and each
packs back into the sample's bytes; so do the GIF of frames held for several
frames (one image a run) and its re-saves by Pillow and gifsicle -O3, which
merge such runs too; a frame edited in Pillow comes back as
that frame's new indices, with every other byte unchanged. Exits 1 on the
first mismatch, naming it.
"""

import os
import shutil
import struct
import subprocess
import sys

from PIL import Image

CONVERT = "/usr/bin/convert"
GIFSICLE = "/usr/bin/gifsicle"
DELAY_MS = 80
# The first frames of the sample: ImageMagick takes about a second for each
# frame it writes after -coalesce on a busy machine.
FRAMES = 12


def fail(message):
    # Named after the script that runs: check_gimp.py takes these helpers.
    script = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    print("%s: %s" % (script, message), file=sys.stderr)
    sys.exit(1)


def colours():
    """Distinct colours, none of them grey."""
    return [(i, (i * 7 + 3) & 255, (255 - i) ^ 0x10) for i in range(256)]


def palette_image(table):
    """An 8-bit, 256-colour BMP file of 1 x 1 pixel."""
    info = struct.pack("<IiiHHIIiiII", 40, 1, 1, 1, 8, 0, 4, 0, 0, 256, 0)
    table_bytes = b"".join(bytes((b, g, r, 0)) for r, g, b in table)
    off_bits = 14 + len(info) + len(table_bytes)
    head = b"BM" + struct.pack("<IHHI", off_bits + 4, 0, 0, off_bits)
    return head + info + table_bytes + bytes(4)


def run(program, *arguments, cwd):
    result = subprocess.run([program, *arguments], cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0 or result.stdout.strip() != "Operation succesful.":
        fail("%s %s: status %d, %r %r" % (program, " ".join(arguments), result.returncode,
                                          result.stdout, result.stderr))


def frames_of(til):
    count, width, height = struct.unpack_from("<HHH", til)
    size = width * height
    return width, height, [til[6 + k * size:6 + (k + 1) * size] for k in range(count)]


def check_played(gif, til, table):
    """Pillow shows each frame in the palette's colours, with its delay and
    loop; a run of identical frames is one image lasting the run."""
    width, height, frames = frames_of(til)
    with Image.open(gif) as im:
        if im.info.get("loop") != 0:
            fail("the GIF does not loop forever: loop %r" % im.info.get("loop"))
        k = 0
        for image in range(im.n_frames):
            im.seek(image)
            duration = im.info.get("duration")
            if not duration or duration % DELAY_MS:
                fail("image %d lasts %r ms, not a multiple of %d" % (image, duration, DELAY_MS))
            shown = im.convert("RGB").tobytes()
            for _ in range(duration // DELAY_MS):
                if k >= len(frames):
                    fail("Pillow plays more frames than the TIL file's %d" % len(frames))
                expected = b"".join(bytes(table[i]) for i in frames[k])
                if shown != expected:
                    fail("frame %d as Pillow shows it differs from the TIL frame" % k)
                k += 1
        if k != len(frames):
            fail("Pillow plays %d frames, the TIL file has %d" % (k, len(frames)))
    # GdkPixbuf, through GObject introspection (python3-gi).
    check = ("import gi, sys\n"
             "gi.require_version('GdkPixbuf', '2.0')\n"
             "from gi.repository import GdkPixbuf\n"
             "a = GdkPixbuf.PixbufAnimation.new_from_file(sys.argv[1])\n"
             "print(a.get_width(), a.get_height(), a.is_static_image())\n")
    result = subprocess.run(["/usr/bin/python3", "-c", check, gif], capture_output=True, text=True)
    if result.returncode != 0 or result.stdout.split() != [str(width), str(height), "False"]:
        fail("GdkPixbuf: %r %r" % (result.stdout, result.stderr))


def pack_back(program, work, gif, name):
    """Packs a re-saved GIF as NAME.til.gif and returns the TIL file's bytes."""
    shutil.copyfile(gif, os.path.join(work, name + ".til.gif"))
    run(program, name + ".til.gif", cwd=work)
    with open(os.path.join(work, name + ".til"), "rb") as f:
        return f.read()


def prepare(program, sample, work, name):
    """A new WORK folder with the program, a palette of 256 distinct colours
    and the sample's first FRAMES frames as NAME; returns the program's
    copy, the palette's colours and the TIL file's bytes."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    table = colours()
    with open(os.path.join(work, "QebPalette.bmp"), "wb") as f:
        f.write(palette_image(table))
    program = shutil.copy(program, os.path.join(work, "quorvel"))
    with open(sample, "rb") as f:
        til = f.read()
    count, width, height = struct.unpack_from("<HHH", til)
    if count < FRAMES:
        fail("the sample has %d frames, fewer than %d" % (count, FRAMES))
    til = struct.pack("<HHH", FRAMES, width, height) + til[6:6 + FRAMES * width * height]
    with open(os.path.join(work, name), "wb") as f:
        f.write(til)
    return program, table, til


def main():
    program, sample, work = sys.argv[1:4]
    program, table, til = prepare(program, sample, work, "sample.til")
    _, width, height = struct.unpack_from("<HHH", til)
    run(program, "--gif", "--delay", str(DELAY_MS), "sample.til", cwd=work)
    gif = os.path.join(work, "sample.til.gif")
    check_played(gif, til, table)

    resaved = {
        "coalesced": [CONVERT, gif, "-coalesce"],
        "optimized": [CONVERT, gif, "-coalesce", "-layers", "Optimize"],
        "interlaced": [CONVERT, gif, "-coalesce", "-interlace", "GIF"],
    }
    for name, command in resaved.items():
        out = os.path.join(work, name + ".gif")
        subprocess.run(command + [out], check=True)
        if pack_back(program, work, out, name) != til:
            fail("the GIF re-saved by ImageMagick (%s) packs into other bytes" % name)
    with Image.open(gif) as im:
        im.save(os.path.join(work, "pillow.gif"), save_all=True)
    if pack_back(program, work, os.path.join(work, "pillow.gif"), "pillow") != til:
        fail("the GIF re-saved by Pillow packs into other bytes")
    # The optimized GIF has frames smaller than the screen: the check is
    # only worth something if ImageMagick wrote them.
    with Image.open(os.path.join(work, "optimized.gif")) as im:
        small = 0
        for k in range(im.n_frames):
            im.seek(k)
            small += im.tile[0][1] != (0, 0, im.width, im.height)
        if small == 0:
            fail("ImageMagick's -layers Optimize wrote no sub-rectangle")
    with Image.open(os.path.join(work, "interlaced.gif")) as im:
        if not im.tile[0][3][1]:
            fail("ImageMagick's -interlace GIF wrote no interlaced image")

    # Frames held for several frames (a pose held, a pause): the program
    # writes each run as one image; Pillow's save_all and gifsicle -O3 merge
    # such runs as well. Every re-save packs back into every frame.
    order = [0, 0, 1, 2, 2, 2, 3, 4, 5, 5, 6, 7, 7, 7, 7, 8]
    held = struct.pack("<HHH", len(order), width, height) + b"".join(
        frames_of(til)[2][k] for k in order)
    with open(os.path.join(work, "held.til"), "wb") as f:
        f.write(held)
    run(program, "--gif", "--delay", str(DELAY_MS), "held.til", cwd=work)
    held_gif = os.path.join(work, "held.til.gif")
    check_played(held_gif, held, table)
    with Image.open(held_gif) as im:
        if im.n_frames != len(set(order)):
            fail("the runs of held frames are %d images, not %d" % (im.n_frames, len(set(order))))
        im.save(os.path.join(work, "held-pillow.gif"), save_all=True)
    subprocess.run([GIFSICLE, "-O3", held_gif, "-o", os.path.join(work, "held-gifsicle.gif")],
                   check=True)
    for name in ("held-pillow", "held-gifsicle"):
        if pack_back(program, work, os.path.join(work, name + ".gif"), name) != held:
            fail("the GIF of held frames re-saved as %s packs into other bytes" % name)

    # One pixel of frame 5 edited in Pillow, the others re-saved as shown.
    width, height, frames = frames_of(til)
    edited_frame, x, y, index = 5, 7, 3, 200
    if frames[edited_frame][y * width + x] == index:
        fail("the edit would change nothing")
    images = []
    with Image.open(gif) as im:
        for k in range(im.n_frames):
            im.seek(k)
            images.append(im.convert("RGB"))
    images[edited_frame].putpixel((x, y), table[index])
    edited = os.path.join(work, "edited.gif")
    images[0].save(edited, save_all=True, append_images=images[1:], duration=DELAY_MS, loop=0)
    expected = bytearray(til)
    expected[6 + edited_frame * width * height + y * width + x] = index
    if pack_back(program, work, edited, "edited") != bytes(expected):
        fail("the edited GIF packs into other bytes than the one pixel")
    print("check_gif: viewers and editors agree with the TIL file")


if __name__ == "__main__":
    main()
