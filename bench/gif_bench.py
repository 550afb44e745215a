#!/usr/bin/python3
"""Speed and memory of the animated GIF, both ways.

    bench/gif_bench.py PROGRAM [WORK_FOLDER] [--rounds N]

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
import os
import shutil
import statistics
import struct
import subprocess
import tempfile
import time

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
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="quorvel-gif-bench-")
    os.makedirs(work, exist_ok=True)
    program = os.path.abspath(args.program)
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
