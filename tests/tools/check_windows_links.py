#!/usr/bin/python3
"""Pack of the Windows program into a target that is a symbolic link, under
wine, checked from the Linux side.

    check_windows_links.py EMULATOR PROGRAM PALETTE TIL_FILE WORK_FOLDER

Copies PROGRAM (a console build, whose boxes print) beside PALETTE into
WORK_FOLDER, unpacks TIL_FILE with it and packs the frames into a plain
target for the bytes a pack writes. Then, for each case, makes the target a
symbolic link on the Linux side, which wine follows as Windows follows a
link, and packs a copy of the frames beside it into it (a folder packs into
its own TIL file only): the link must stay as it was, the file it leads to
must hold the new bytes and its backup the old ones, beside it, with no
other file left. A dangling link is packed into as a missing target. Exits 1 on the
first mismatch, naming it.
"""

import os
import shutil
import subprocess
import sys

SUCCESS = "Operation succesful."
OLD = b"the previous file"


def fail(message):
    print("check_windows_links: " + message, file=sys.stderr)
    sys.exit(1)


def run(emulator, program, cwd, arguments, what):
    env = dict(os.environ, WINEDEBUG="-all")
    done = subprocess.run([emulator, program] + arguments, cwd=cwd, env=env,
                          capture_output=True, text=True, encoding="utf-8", errors="replace")
    if done.returncode != 0 or done.stdout.strip() != SUCCESS:
        fail(f"{what}: exit status {done.returncode}, out {done.stdout!r}, err {done.stderr!r}")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 6:
        fail("usage: check_windows_links.py EMULATOR PROGRAM PALETTE TIL_FILE WORK_FOLDER")
    emulator, program, palette, til_file, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    bin_folder = os.path.join(work, "bin")
    os.makedirs(bin_folder)
    shutil.copy(program, bin_folder)
    shutil.copy(palette, os.path.join(bin_folder, "QebPalette.bmp"))
    copy = os.path.join(bin_folder, os.path.basename(program))
    # The program gets names relative to its current folder, which wine
    # hands it as the Linux one.
    write(os.path.join(work, "hero.til"), read(til_file))
    run(emulator, copy, work, ["hero.til"], "unpack")
    # Each case packs over another file on purpose: without the record of
    # the TIL file the frames came from.
    os.remove(os.path.join(work, "hero.til.cadres", ".quorvel-origin"))
    os.makedirs(os.path.join(work, "plain"))
    run(emulator, copy, work, ["hero.til.cadres", "plain\\hero.til"], "pack into a plain target")
    packed = read(os.path.join(work, "plain", "hero.til"))

    absolute_store = os.path.join(os.path.abspath(work), "{case}", "store")
    cases = [
        # what, links (name: what it holds, relative to the case's folder),
        # the file the links lead to
        ("relative", {"hero.til": "store/real.til"}, "store/real.til"),
        ("absolute", {"hero.til": absolute_store + "/real.til"}, "store/real.til"),
        ("through another link",
         {"hero.til": "store/middle.til", "store/middle.til": "real.til"}, "store/real.til"),
        ("a name beyond ASCII", {"hero.til": "store/h\u00e9ros \u03c8.til"},
         "store/h\u00e9ros \u03c8.til"),
    ]
    for number, (what, links, final) in enumerate(cases):
        case = f"case{number}"
        folder = os.path.join(work, case)
        os.makedirs(os.path.join(folder, "store"))
        write(os.path.join(folder, final), OLD)
        for link, held in links.items():
            os.symlink(held.format(case=case), os.path.join(folder, link))
        # A folder packs into its own TIL file only: the frames go beside
        # the link.
        shutil.copytree(os.path.join(work, "hero.til.cadres"), os.path.join(folder, "hero.til.cadres"))
        run(emulator, copy, work, [case + "\\hero.til.cadres"], what)
        for link, held in links.items():
            path = os.path.join(folder, link)
            if not os.path.islink(path) or os.readlink(path) != held.format(case=case):
                fail(f"{what}: {link} is no longer the link to {held}")
        if read(os.path.join(folder, final)) != packed:
            fail(f"{what}: {final} does not hold the packed bytes")
        if read(os.path.join(folder, final + ".bak")) != OLD:
            fail(f"{what}: {final}.bak does not hold the previous file")
        found = sorted(os.path.relpath(os.path.join(root, name), folder)
                       for root, folders, files in os.walk(folder) for name in folders + files
                       if os.path.relpath(root, folder) != "hero.til.cadres")
        expected = sorted({"hero.til", "hero.til.cadres", "store", final, final + ".bak"} | set(links))
        if found != expected:
            fail(f"{what}: the folder holds {found}, not {expected}")

    # A link that leads nowhere names no file: the target is missing, and
    # the new file takes the link's name.
    folder = os.path.join(work, "dangling")
    os.makedirs(os.path.join(folder, "store"))
    os.symlink("store/missing.til", os.path.join(folder, "hero.til"))
    shutil.copytree(os.path.join(work, "hero.til.cadres"), os.path.join(folder, "hero.til.cadres"))
    run(emulator, copy, work, ["dangling\\hero.til.cadres"], "a dangling link")
    if read(os.path.join(folder, "hero.til")) != packed:
        fail("a dangling link: hero.til does not hold the packed bytes")
    if sorted(os.listdir(folder)) != ["hero.til", "hero.til.cadres", "store"] or os.listdir(
            os.path.join(folder, "store")):
        fail(f"a dangling link: the folder holds {sorted(os.listdir(folder))}")


if __name__ == "__main__":
    main()
