#!/usr/bin/python3
"""The animated GIF of a TIL file, re-saved by GIMP, packs back.

    /usr/bin/python3 check_gimp.py PROGRAM SAMPLE.til WORK_FOLDER

Makes the GIF of the sample with PROGRAM (--gif --delay 80), beside a
palette image that holds each colour the sample uses at a lower index too,
and lets GIMP (Debian's gimp, its console program, one start for
everything) load it as layers and export it as an animation as its own
export does: endless loop, each frame's delay and disposal taken from its
layer's name. GIMP keeps the indices and the sub-rectangles, but cuts its
colour map after the highest index used (padding the file's table), writes
every layer but the first with a transparent index (the highest one that
layer leaves unused) and the last with disposal 0 (none chosen). That GIF
packs back into the sample's bytes. In the same start GIMP edits one frame
as a user would: its layer grown to the image's size (Layer to Image Size)
and a small rectangle filled with a palette colour, across the layer's old
edge; the edited GIF packs back into the sample with that frame's pixels in
the rectangle set to the colour's index, and every later frame as Pillow
shows it (the paint shows where a later layer is transparent), every other
byte unchanged.

GIMP runs with a home and configuration of its own beside WORK_FOLDER,
without a display, so it works the same as root and as any other user and
leaves theirs alone. Exits 77 when GIMP is not installed, 1 on the first
mismatch, naming it.
"""

import os
import shutil
import struct
import subprocess
import sys
import urllib.parse

from PIL import Image

# The shared helpers are imported from the sources: no compiled copy is left there.
sys.dont_write_bytecode = True
from check_gif import colours, fail, frames_of, pack_back, palette_image, run  # noqa: E402

GIMP = "/usr/bin/gimp-console"
DELAY_MS = 80
SKIP = 77
# GIMP's start takes 20 to 50 s on a busy 2-core machine.
GIMP_TIMEOUT_S = 600


def gif_images(path):
    """Each image of a GIF file as stored: its rectangle (left, top, width,
    height), its disposal method and its transparent index (or None)."""
    with open(path, "rb") as f:
        data = f.read()

    def skip_sub_blocks(at):
        payload = b""
        while data[at]:
            payload += data[at + 1:at + 1 + data[at]]
            at += 1 + data[at]
        return at + 1, payload

    flags = data[10]
    at = 13 + (3 * (2 << (flags & 7)) if flags & 0x80 else 0)
    images, control = [], None
    while data[at] != 0x3B:
        if data[at] == 0x21:
            label = data[at + 1]
            at, payload = skip_sub_blocks(at + 2)
            if label == 0xF9:
                control = payload
        elif data[at] == 0x2C:
            left, top, width, height, flags = struct.unpack_from("<HHHHB", data, at + 1)
            at += 10 + (3 * (2 << (flags & 7)) if flags & 0x80 else 0) + 1
            at, _ = skip_sub_blocks(at)
            disposal = control[0] >> 2 & 7 if control else 0
            transparent = control[3] if control and control[0] & 1 else None
            images.append(((left, top, width, height), disposal, transparent))
            control = None
        else:
            fail("%s: unexpected block 0x%02X at %d" % (path, data[at], at))
    return images


def choose_edit(rectangles):
    """A frame whose image lies beside the screen's left edge and the next
    image covers it: a rectangle there, partly left of the frame's layer,
    painted in that frame is hidden again by the next one, so only that
    frame changes (the images are left in place)."""
    for k in range(1, len(rectangles) - 1):
        left, top, _, height = rectangles[k]
        n_left, n_top, n_width, n_height = rectangles[k + 1]
        bottom, n_right, n_bottom = top + height, n_left + n_width, n_top + n_height
        if left < 2 or n_left != 0:
            continue
        x, y = left - 2, max(top, n_top)
        w, h = 4, 3
        if x + w <= n_right and y + h <= min(bottom, n_bottom):
            return k, x, y, w, h
    fail("the sample's GIF has no frame to edit beside its layer's edge")


def script_fu(gif, plain, edited, frame, rect, colour):
    """One batch: the plain export, then the edit and its export."""
    def string(text):
        return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')

    def uri(path):
        return string("file://" + urllib.parse.quote(os.path.abspath(path)))
    x, y, w, h = rect
    return """
(define (export image to)
  ; As GIMP's export dialog: not interlaced, loop forever, default delay
  ; 100 ms and no disposal where a layer's name gives none, as an
  ; animation, each layer's own delay and disposal kept.
  (file-gif-save2 RUN-NONINTERACTIVE image (car (gimp-image-get-active-drawable image))
                  to to 0 1 100 0 1 0 0))
(let* ((image (car (file-gif-load RUN-NONINTERACTIVE %(gif)s %(gif)s)))
       (layers (cadr (gimp-image-get-layers image)))
       ; Layers run from the top: the last frame first.
       (layer (vector-ref layers (- (vector-length layers) 1 %(frame)d))))
  (export image %(plain)s)
  (gimp-layer-resize-to-image-size layer)
  (gimp-image-select-rectangle image CHANNEL-OP-REPLACE %(x)d %(y)d %(w)d %(h)d)
  (gimp-context-set-foreground '(%(r)d %(g)d %(b)d))
  (gimp-drawable-edit-fill layer FILL-FOREGROUND)
  (export image %(edited)s))
(gimp-quit 0)
""" % {"gif": string(os.path.abspath(gif)), "plain": uri(plain), "edited": uri(edited),
       "frame": frame, "x": x, "y": y, "w": w, "h": h, "r": colour[0], "g": colour[1], "b": colour[2]}


def run_gimp(home, work, script):
    """Runs the batch in gimp-console with a home of its own, no display."""
    os.makedirs(home, exist_ok=True)
    environment = {
        "PATH": "/usr/bin:/bin",
        "LC_ALL": "C.UTF-8",
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "GIMP2_DIRECTORY": os.path.join(home, "gimp"),
        "TMPDIR": home,
    }
    # No user interface, no data (brushes, fonts...), no fonts, no splash.
    command = [GIMP, "-i", "-d", "-f", "--no-splash", "-b", "-"]
    try:
        result = subprocess.run(command, input=script, cwd=work, env=environment,
                                capture_output=True, text=True, timeout=GIMP_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        fail("GIMP did not finish within %d s" % GIMP_TIMEOUT_S)
    return result


def main():
    program, sample, work = sys.argv[1:4]
    if not os.access(GIMP, os.X_OK):
        print("check_gimp: skipped: %s is missing (Debian package gimp)" % GIMP)
        sys.exit(SKIP)
    # GIMP's home is kept from one run to the next beside the work folder:
    # its first start in a new home takes twice as long, looking at every
    # plug-in.
    gimp_home = os.path.abspath(work) + "-gimp-home"
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(sample, "rb") as f:
        til = f.read()
    # Distinct colours, but each colour the sample uses is at a lower index
    # too: had GIMP merged or reordered colours, a lookup would give that
    # lower index, and the TIL file would differ.
    table = colours()
    used = sorted(set(til[6:]))
    for copy, index in zip((i for i in range(256) if i not in used), used):
        if copy > index:
            fail("no lower index is free for the sample's colour %d" % index)
        table[copy] = table[index]
    with open(os.path.join(work, "QebPalette.bmp"), "wb") as f:
        f.write(palette_image(table))
    program = shutil.copy(program, os.path.join(work, "quorvel"))
    with open(os.path.join(work, "sample.til"), "wb") as f:
        f.write(til)
    run(program, "--gif", "--delay", str(DELAY_MS), "sample.til", cwd=work)
    gif = os.path.join(work, "sample.til.gif")

    width, height, frames = frames_of(til)
    frame, x, y, w, h = choose_edit([image[0] for image in gif_images(gif)])
    # GIMP's colour map ends at the highest index the GIF uses: the colour
    # must be one of them to be painted as itself, and new to the frame.
    # It is one colour of the palette only, so it stands for that index.
    index = 200
    painted = [frames[frame][(y + j) * width + x + i] for j in range(h) for i in range(w)]
    if index >= max(til[6:]) or table.count(table[index]) > 1 or index in painted:
        fail("index %d cannot show the edit in frame %d" % (index, frame))

    plain = os.path.join(work, "gimp.gif")
    edited = os.path.join(work, "gimp-edited.gif")
    script = script_fu(gif, plain, edited, frame, (x, y, w, h), table[index])
    result = run_gimp(gimp_home, work, script)
    if not (os.path.exists(plain) and os.path.exists(edited)):
        fail("GIMP exported nothing (status %d):\n%s%s" % (result.returncode, result.stdout,
                                                            result.stderr))

    with Image.open(plain) as im:
        if im.n_frames != len(frames) or im.info.get("loop") != 0:
            fail("GIMP's GIF is not an endless animation of %d frames: %d frames, loop %r"
                 % (len(frames), im.n_frames, im.info.get("loop")))
        for k in range(im.n_frames):
            im.seek(k)
            if im.info.get("duration") != DELAY_MS:
                fail("GIMP did not keep frame %d's delay: %r ms" % (k, im.info.get("duration")))
    if pack_back(program, work, plain, "gimp") != til:
        fail("the GIF re-saved by GIMP packs into other bytes")

    # The edit is only worth something if GIMP wrote the grown layer whole,
    # with transparency where it was grown.
    rectangle, _, transparent = gif_images(edited)[frame]
    if rectangle != (0, 0, width, height) or transparent is None:
        fail("GIMP wrote the edited frame as %r, transparent index %r, not the whole screen "
             "with transparency" % (rectangle, transparent))
    # The painted pixels show in the frames after it too wherever their
    # images leave them (transparent pixels, outside the rectangle), as GIF
    # layers do: what the pack writes must be what Pillow shows, each
    # pixel the original index or, where the paint shows, the colour's.
    expected = bytearray(til)
    paint = bytes(table[index])
    with Image.open(edited) as im:
        if im.n_frames != len(frames):
            fail("GIMP's edited GIF has %d frames, not %d" % (im.n_frames, len(frames)))
        for k in range(im.n_frames):
            im.seek(k)
            shown = im.convert("RGB").tobytes()
            for p in range(width * height):
                colour = shown[3 * p:3 * p + 3]
                if colour == bytes(table[frames[k][p]]):
                    continue
                if colour != paint or k < frame:
                    fail("frame %d shows #%s at pixel %d, neither its own colour nor the paint"
                         % (k, colour.hex(), p))
                expected[6 + k * width * height + p] = index
    for j in range(h):
        for i in range(w):
            if expected[6 + frame * width * height + (y + j) * width + x + i] != index:
                fail("the edit does not show in frame %d at (%d, %d)" % (frame, x + i, y + j))
    if pack_back(program, work, edited, "gimp-edited") != bytes(expected):
        fail("the GIF edited in GIMP packs into other bytes than Pillow shows: frame %d's %d x %d "
             "pixels at (%d, %d), and where later frames let them show" % (frame, w, h, x, y))
    print("check_gimp: GIMP's re-saved and edited GIFs pack back (frame %d edited at (%d, %d))"
          % (frame, x, y))


if __name__ == "__main__":
    main()
