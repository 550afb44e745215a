"""Pack-mode workloads of bench/run: the program's pack of a .cadres folder
against its floor (bench/pack_floor.cc: every frame file read whole once,
one write of the TIL file, flushed and renamed into place).

  p1  10,000 frames of 32x32 as unpack writes them (8-bit, the palette's table)
  p2  50 frames of 1024x1024 re-saved by Pillow at 24 bits per pixel

Each workload is unpacked from a TIL file of random indices by the program
itself; p2's frames are then re-saved. Every run packs into a target that
does not exist yet, so each run does the same work; the packed file must be
the original TIL file byte for byte.
"""
import json
import os
import shutil
import statistics
import subprocess
import time

import workloads

TARGETS = {"p1": 1.3, "p2": 2.0}


def generate(work, program, quick):
    scale = 10 if quick else 1
    params = dict(p1=10000 // scale, p2=50 // scale)
    inputs = os.path.join(work, "pack-inputs")
    stamp = os.path.join(inputs, "stamp.json")
    workloads = [("p1", params["p1"], 32, 32, 11, None),
             ("p2", params["p2"], 1024, 1024, 12, "RGB")]
    if not (os.path.exists(stamp) and json.load(open(stamp)) == params):
        shutil.rmtree(inputs, ignore_errors=True)
        os.makedirs(inputs)
        print("generating pack workloads in", inputs, flush=True)
        from PIL import Image
        for key, frames, width, height, seed, mode in workloads:
            til = os.path.join(inputs, key + ".til")
            workloads.write_til(til, frames, width, height, seed)
            subprocess.run([program, til], check=True, stdout=subprocess.DEVNULL)
            if mode:
                folder = til + ".cadres"
                for name in os.listdir(folder):
                    path = os.path.join(folder, name)
                    Image.open(path).convert(mode).save(path, "BMP")
        json.dump(params, open(stamp, "w"))
    return [(key, frames, width, height, os.path.join(inputs, key + ".til"))
            for key, frames, width, height, _, _ in workloads]


def timed(cmd, target):
    """Wall clock and user + system CPU time of one run."""
    if os.path.exists(target):
        os.remove(target)
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"bench/run: {' '.join(cmd)} failed")
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime


def run(bins, work, rounds, quick):
    """Times pack and floor alternating; returns the report lines."""
    program = os.path.join(work, "bin", "quorvel")  # the copy beside the bench palette
    floor = bins.get("quorvel_pack_floor")
    if not floor:
        return ["pack: no quorvel_pack_floor was built"]
    lines = []
    for key, frames, width, height, til in generate(work, program, quick):
        folder, target = til + ".cadres", os.path.join(work, key + "-packed.til")
        pack_cmd = [program, folder, target]
        floor_cmd = [floor, folder, str(frames), str(width), str(height), target]
        timed(pack_cmd, target)  # the page cache warm, and the result checked
        if open(target, "rb").read() != open(til, "rb").read():
            raise SystemExit(f"bench/run: pack workload {key} did not give its TIL file back")
        runs = []
        for _ in range(rounds):
            runs.append((timed(pack_cmd, target), timed(floor_cmd, target)))
        os.remove(target)
        median = lambda xs: statistics.median(xs) * 1000  # noqa: E731
        ratio = statistics.median(p[0] / f[0] for p, f in runs)
        cpu_ratio = statistics.median(p[1] / f[1] for p, f in runs)
        goal = TARGETS[key]
        lines.append(f"{key}: pack {frames:,} frames of {width}x{height} "
                     f"({'24-bit' if key == 'p2' else '8-bit as unpacked'}): "
                     f"wall: pack {median(p[0] for p, _ in runs):.1f} ms, floor "
                     f"{median(f[0] for _, f in runs):.1f} ms, ratio {ratio:.2f} "
                     f"(target <= {goal}: {'met' if ratio <= goal else 'MISSED'}); "
                     f"CPU: pack {median(p[1] for p, _ in runs):.1f} ms, floor "
                     f"{median(f[1] for _, f in runs):.1f} ms, ratio {cpu_ratio:.2f}")
    return lines
