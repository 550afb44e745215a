#!/usr/bin/python3
"""Size, speed and memory of the animated GIF, both ways.

    bench/gif_bench.py PROGRAM [WORK_FOLDER] [--rounds N] [--sample SAMPLE.til]

First the size, beside gifsicle -O3 (Debian's gifsicle) re-saving the
program's own GIF: the sample (sample/bounce.til), a sprite walking over a
still background (24 frames of 64 x 48, each pose held for two frames), a
small sprite whose few changed pixels are scattered (12 frames of 20 x 14)
and full-frame noise (8 frames of 64 x 48). For each it checks that Pillow
plays the program's GIF as the TIL file's frames in the palette's colours
(an image lasting k frame delays standing for k frames) and that the GIF
packs back byte for byte, and prints both sizes with the time of the
program's TIL -> GIF beside cp of the same bytes.

Makes two TIL files, 10,000 frames of 32 x 32 and 50 frames of 1024 x 1024,
each a sprite moving over a patterned background (so each frame's changed
rectangle is part of the frame), then times, round after round, the
program's TIL -> GIF (--gif) and GIF -> TIL (packing X.til.gif), checks that
the TIL file comes back byte for byte, and times the reading and writing of
the same bytes with cp (the TIL file, and the GIF file) as the floor. Prints
the median wall time and the peak resident memory (/usr/bin/time) of each.
The program needs QebPalette.bmp beside it.
"""
import argparse
import random
import os
import shutil
import statistics
import struct
import subprocess
import tempfile
import time

GIFSICLE = "/usr/bin/gifsicle"
# The program's delay of a frame when none is given.
DEFAULT_DELAY_MS = 100
HERE = os.path.dirname(os.path.abspath(__file__))

WORKLOADS = [("10,000 frames of 32 x 32", 10000, 32, 32, 12),
             ("50 frames of 1024 x 1024", 50, 1024, 1024, 300)]


def make_til(path, count, width, height, sprite):
    background = bytes(((x * 3 + y * 5) // 7) % 216 for y in range(height) for x in range(width))
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", count, width, height))
        for k in range(count):
            frame = bytearray(background)
            left = (k * 3) % (width - sprite)
            top = (k * 2) % (height - sprite)
            row = bytes((k + i) % 40 + 216 for i in range(sprite))
            for y in range(top, top + sprite):
                frame[y * width + left:y * width + left + sprite] = row
            f.write(frame)


def write_frames(path, width, height, frames):
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", len(frames), width, height))
        for frame in frames:
            f.write(bytes(frame))


def sprite_walk(path):
    """A sprite of 12 x 16 walking over a still background of 64 x 48, each
    pose held for two frames (24 frames)."""
    width, height = 64, 48
    background = bytes(((x // 8 + y // 8) % 2) * 3 + (16 if y > 36 else 40)
                       for y in range(height) for x in range(width))
    frames = []
    for k in range(24):
        frame = bytearray(background)
        pose, left, top = (k // 2) % 4, 4 + 2 * (k // 2), 20
        for y in range(16):
            for x in range(12):
                if (x - 6) ** 2 + (y - 8) ** 2 < 40 + pose * 3:
                    frame[(top + y) * width + left + x] = 200 + (x + y + pose) % 4
        frames.append(frame)
    write_frames(path, width, height, frames)


def scattered(path):
    """12 frames of 20 x 14, each changing 6 pixels here and there."""
    width, height = 20, 14
    rnd = random.Random(2)
    frame = bytearray(rnd.choice([10, 11, 12, 13]) for _ in range(width * height))
    frames = [bytes(frame)]
    for _ in range(11):
        for _ in range(6):
            frame[rnd.randrange(width * height)] = rnd.choice([10, 11, 12, 13, 90, 91])
        frames.append(bytes(frame))
    write_frames(path, width, height, frames)


def noise(path):
    """8 frames of 64 x 48, every pixel random."""
    rnd = random.Random(3)
    write_frames(path, 64, 48, [bytes(rnd.randrange(256) for _ in range(64 * 48))
                                for _ in range(8)])


def palette_of(program):
    """The colours of the palette image beside the program (an 8-bit BMP)."""
    with open(os.path.join(os.path.dirname(program), "QebPalette.bmp"), "rb") as f:
        data = f.read()
    table = 14 + struct.unpack_from("<I", data, 14)[0]
    return [(data[table + 4 * i + 2], data[table + 4 * i + 1], data[table + 4 * i])
            for i in range(256)]


def check_played(gif, til, table):
    """Pillow plays the GIF as the TIL file's frames, in the palette's colours."""
    from PIL import Image
    count, width, height = struct.unpack_from("<HHH", til)
    size = width * height
    with Image.open(gif) as im:
        k = 0
        for image in range(im.n_frames):
            im.seek(image)
            duration = im.info.get("duration")
            shown = im.convert("RGB").tobytes()
            for _ in range(duration // DEFAULT_DELAY_MS):
                frame = til[6 + k * size:6 + (k + 1) * size]
                if shown != b"".join(bytes(table[i]) for i in frame):
                    raise SystemExit("%s: Pillow shows frame %d otherwise" % (gif, k))
                k += 1
        if k != count:
            raise SystemExit("%s: Pillow plays %d frames, not %d" % (gif, k, count))


def sizes(program, work, sample, rounds):
    """The size table: the program's GIF beside gifsicle -O3's re-save of it."""
    table = palette_of(program)
    workloads = [("the sample (36 frames of 64 x 48)", lambda p: shutil.copyfile(sample, p)),
                 ("a sprite walking over a still background (24 frames of 64 x 48)", sprite_walk),
                 ("scattered changes (12 frames of 20 x 14)", scattered),
                 ("full-frame noise (8 frames of 64 x 48)", noise)]
    print("| workload | program's GIF | gifsicle -O3 of it | TIL -> GIF | cp GIF |")
    print("|---|---|---|---|---|")
    for title, make in workloads:
        til = os.path.join(work, "s.til")
        make(til)
        with open(til, "rb") as f:
            original = f.read()
        times, cp_times = [], []
        for _ in range(rounds):
            for name in ("s.til.gif", "s.til.gif.bak"):
                if os.path.exists(os.path.join(work, name)):
                    os.remove(os.path.join(work, name))
            times.append(timed([program, "--gif", "s.til"], work)[0])
            cp_times.append(timed(["cp", "s.til.gif", "copy.gif"], work)[0])
        gif = os.path.join(work, "s.til.gif")
        check_played(gif, original, table)
        optimised = os.path.join(work, "gifsicle.gif")
        subprocess.run([GIFSICLE, "-O3", gif, "-o", optimised], check=True)
        timed([program, "s.til.gif"], work)
        with open(til, "rb") as f:
            if f.read() != original:
                raise SystemExit("%s: the TIL file did not come back byte for byte" % title)
        print("| %s | %s bytes | %s bytes | %.3f s | %.3f s |" % (
            title, format(os.path.getsize(gif), ","), format(os.path.getsize(optimised), ","),
            statistics.median(times), statistics.median(cp_times)))
        for name in ("s.til", "s.til.bak", "s.til.gif", "gifsicle.gif", "copy.gif"):
            if os.path.exists(os.path.join(work, name)):
                os.remove(os.path.join(work, name))
    print()


def timed(command, cwd):
    """Wall seconds and peak resident KiB of one run."""
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=cwd,
                            capture_output=True, text=True)
    wall = time.perf_counter() - start
    if result.returncode != 0:
        raise SystemExit("%s failed: %s %s" % (command, result.stdout, result.stderr))
    return wall, int(result.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("work", nargs="?")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--sample", default=os.path.join(HERE, "..", "sample", "bounce.til"))
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="quorvel-gif-bench-")
    os.makedirs(work, exist_ok=True)
    program = os.path.abspath(args.program)
    sizes(program, work, os.path.abspath(args.sample), args.rounds)
    print("| workload | TIL | GIF | TIL -> GIF | GIF -> TIL | cp TIL | cp GIF | memory TIL -> GIF | memory GIF -> TIL |")
    print("|---|---|---|---|---|---|---|---|---|")
    for title, count, width, height, sprite in WORKLOADS:
        til = os.path.join(work, "w.til")
        make_til(til, count, width, height, sprite)
        with open(til, "rb") as f:
            original = f.read()
        times = {key: [] for key in ("make", "pack", "cp_til", "cp_gif")}
        memory = {"make": 0, "pack": 0}
        for _ in range(args.rounds):
            for name in ("w.til.gif", "w.til.gif.bak", "w.til.bak"):
                if os.path.exists(os.path.join(work, name)):
                    os.remove(os.path.join(work, name))
            wall, peak = timed([program, "--gif", "w.til"], work)
            times["make"].append(wall)
            memory["make"] = max(memory["make"], peak)
            wall, peak = timed([program, "w.til.gif"], work)
            times["pack"].append(wall)
            memory["pack"] = max(memory["pack"], peak)
            with open(til, "rb") as f:
                if f.read() != original:
                    raise SystemExit("the TIL file did not come back byte for byte")
            times["cp_til"].append(timed(["cp", "w.til", "copy.til"], work)[0])
            times["cp_gif"].append(timed(["cp", "w.til.gif", "copy.gif"], work)[0])
        gif_size = os.path.getsize(os.path.join(work, "w.til.gif"))
        m = {key: statistics.median(v) for key, v in times.items()}
        print("| %s | %.1f MiB | %.2f MiB | %.3f s | %.3f s | %.3f s | %.3f s | %.1f MiB | %.1f MiB |" % (
            title, len(original) / 2**20, gif_size / 2**20, m["make"], m["pack"], m["cp_til"],
            m["cp_gif"], memory["make"] / 1024, memory["pack"] / 1024))
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
