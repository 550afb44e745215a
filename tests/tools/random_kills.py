#!/usr/bin/env python3
"""Kills a large pack at random moments and checks what each kill leaves.

    tests/tools/random_kills.py PROGRAM [KILLS] [FRAMES] [SIDE]

Makes a TIL file of FRAMES frames of SIDE x SIDE (2000 of 256 x 256 by
default), unpacks it with PROGRAM (its palette image beside it), and packs
the folder KILLS times (30 by default) over an older file and its backup,
each run killed with SIGKILL at a random moment of the quickest full run's
time. After
each kill the target must hold the old or the new bytes, the backup the
backup before or the old file, and any other file must be a temporary file
that the next pack removes; a pack after the kill must then leave the
target, its backup and the folder only. Prints one line per kill and exits 1
on the first fault.
"""
import hashlib
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time


def digest(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


def main():
    program = os.path.abspath(sys.argv[1])
    kills = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    frames = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    side = int(sys.argv[4]) if len(sys.argv) > 4 else 256
    rng = random.Random(int(os.environ.get("SEED", "1")))
    work = tempfile.mkdtemp(prefix="quorvel-kills-")
    try:
        target = os.path.join(work, "x.til")
        backup = target + ".bak"
        with open(target, "wb") as f:
            f.write(struct.pack("<HHH", frames, side, side))
            f.write(os.urandom(frames * side * side))
        subprocess.run([program, target], check=True, stdout=subprocess.DEVNULL)
        old_bytes, older_bytes = b"the old file", b"the backup before"

        def reset():
            for name in os.listdir(work):
                if name != "x.til.cadres":
                    os.remove(os.path.join(work, name))
            with open(target, "wb") as f:
                f.write(old_bytes)
            with open(backup, "wb") as f:
                f.write(older_bytes)

        # The quickest of a few full runs, the first of which fills the page
        # cache: kills drawn over a longer time would mostly come too late.
        full = None
        for _ in range(3):
            reset()
            start = time.monotonic()
            subprocess.run([program, "x.til.cadres"], cwd=work, check=True,
                           stdout=subprocess.DEVNULL)
            took = time.monotonic() - start
            full = took if full is None else min(full, took)
        # Where the palette holds a colour twice, the old file decides: the
        # new bytes are those of a pack over the old file.
        new = digest(target)
        print(f"a full pack takes {full:.2f} s")
        old = hashlib.sha256(old_bytes).hexdigest()
        older = hashlib.sha256(older_bytes).hexdigest()

        outcome = {}
        for kill in range(1, kills + 1):
            reset()
            delay = rng.uniform(0, full)
            run = subprocess.Popen([program, "x.til.cadres"], cwd=work, stdout=subprocess.DEVNULL)
            time.sleep(delay)
            run.send_signal(signal.SIGKILL)
            status = run.wait()
            t = digest(target) if os.path.exists(target) else "missing"
            b = digest(backup) if os.path.exists(backup) else "missing"
            others = sorted(n for n in os.listdir(work)
                            if n not in ("x.til", "x.til.bak", "x.til.cadres"))
            what = ("new" if t == new else "old" if t == old else t) + "/" + \
                   ("old" if b == old else "older" if b == older else b)
            line = f"kill {kill:2} at {delay:5.2f} s (status {status}): target/backup {what}, others {others}"
            print(line)
            outcome[what] = outcome.get(what, 0) + 1
            if t not in (old, new) or b not in (old, older) or \
               any(not re.fullmatch(r"x\.til\.quorvel-tmp-[0-9a-f]{16}", n) for n in others):
                print("FAULT"); return 1
            subprocess.run([program, "x.til.cadres"], cwd=work, check=True, stdout=subprocess.DEVNULL)
            left = sorted(os.listdir(work))
            if digest(target) != new or left != ["x.til", "x.til.bak", "x.til.cadres"]:
                print("FAULT after the next pack:", left); return 1
        print("outcomes:", outcome)
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
