#!/usr/bin/python3
"""The installed desktop files, tried as a desktop would use them.

Installs the build into a scratch prefix whose name needs quoting, checks the
desktop entry with desktop-file-validate, the TIL file type with xmllint and
update-mime-database, the icon with xmllint, then starts the program the way
a launcher does: the entry's Exec line, taken apart by the rules of the
desktop entry format, with two TIL files dropped onto it, then a TIL file
and a folder, which are refused together. A stand-in zenity records the
dialog.

Usage: check_install.py BUILD_DIR
"""
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

from checks import check, fail, run

MIME_TYPE = "application/x-til-sprites"
STAND_IN = """#!/bin/sh
printf '%s\\0' "$@" > "$RECORD"
"""



def read_entry(path, wanted="[Desktop Entry]"):
    """The keys of a group, values unescaped as strings."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("["):
                group = line
            elif group == wanted and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                keys[key.strip()] = re.sub(
                    r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(
                        m.group(1), m.group(1)), value.strip())
    return keys


def exec_arguments(exec_value, files):
    """Splits an Exec value as a launcher does: double quotes group, and
    inside them a backslash escapes ", `, $ and \\; %F becomes the files,
    %% a %."""
    arguments, current, in_word, i = [], "", False, 0
    while i < len(exec_value):
        c = exec_value[i]
        if c == '"':
            in_word = True
            i += 1
            while exec_value[i] != '"':
                if exec_value[i] == "\\" and exec_value[i + 1] in '"`$\\':
                    i += 1
                current += exec_value[i]
                i += 1
        elif c == " ":
            if in_word:
                arguments.append(current)
            current, in_word = "", False
        else:
            current += c
            in_word = True
        i += 1
    if in_word:
        arguments.append(current)
    expanded = []
    for a in arguments:
        if a == "%F":
            expanded.extend(files)
        else:
            check("%" not in a.replace("%%", ""), "field code other than %%F in %r" % a)
            expanded.append(a.replace("%%", "%"))
    return expanded


def main():
    build = os.path.abspath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix="quorvel-install-")
    try:
        prefix = os.path.join(scratch, "my apps $HOME 100%")
        run(["cmake", "--install", build, "--prefix", prefix], quiet=True)
        share = os.path.join(prefix, "share")
        entry = os.path.join(share, "applications", "quorvel.desktop")
        mime = os.path.join(share, "mime", "packages", "quorvel.xml")
        icon = os.path.join(share, "icons", "hicolor", "scalable", "apps", "quorvel.svg")

        run(["desktop-file-validate", entry], quiet=True)
        keys = read_entry(entry)
        check(keys.get("Type") == "Application", "Type")
        check(keys.get("Icon") == "quorvel", "Icon names the installed icon")
        check(keys.get("Terminal") == "false", "Terminal")
        check(MIME_TYPE in keys.get("MimeType", "").split(";"), "MimeType declares the TIL type")

        run(["xmllint", "--noout", mime], quiet=True)
        run(["xmllint", "--noout", icon], quiet=True)
        with open(icon, encoding="utf-8") as f:
            check(re.search(r"<svg\b[^>]*xmlns=\"http://www.w3.org/2000/svg\"", f.read()),
                  "the icon is an SVG image")
        # The type as the desktop's MIME database takes it: a glob without
        # the case-sensitive flag matches any case.
        mime_root = os.path.join(scratch, "mime")
        os.makedirs(os.path.join(mime_root, "packages"))
        shutil.copy(mime, os.path.join(mime_root, "packages"))
        run(["update-mime-database", mime_root], quiet=True, env=dict(os.environ, XDG_DATA_HOME=scratch))
        with open(os.path.join(mime_root, "globs2"), encoding="utf-8") as f:
            globs = [line.split(":") for line in f.read().splitlines() if not line.startswith("#")]
        check([g[1:] for g in globs if g[1] == MIME_TYPE] == [[MIME_TYPE, "*.til"]],
              "globs2 holds *.til for the type, not case-sensitive: %r" % globs)

        # Dropped onto the launcher: two TIL files, both unpacked under one
        # dialog; then a TIL file and a folder, which are refused together.
        home = os.path.join(scratch, "home")
        dropped = os.path.join(home, "sprites & more")
        os.makedirs(dropped)
        til = os.path.join(dropped, "walk.til")
        other = os.path.join(dropped, "run $1.til")
        for name in (til, other):
            with open(name, "wb") as f:
                f.write(struct.pack("<3H", 2, 3, 2) + bytes(range(12)))
        dialogs = os.path.join(scratch, "dialogs")
        os.makedirs(dialogs)
        with open(os.path.join(dialogs, "zenity"), "w") as f:
            f.write(STAND_IN)
        os.chmod(os.path.join(dialogs, "zenity"), 0o755)
        record = os.path.join(scratch, "record")

        arguments = exec_arguments(keys["Exec"], [til, other])
        check(arguments == ["env", "QUORVEL_DIALOGS=1", os.path.join(prefix, "bin", "quorvel"),
                            til, other], "Exec line: %r" % arguments)
        environment = {"PATH": dialogs + ":/usr/bin:/bin", "DISPLAY": ":99", "RECORD": record,
                       "HOME": home}
        result = subprocess.run(arguments, cwd=home, env=environment, capture_output=True)
        check(result.returncode == 0 and result.stdout == b"" and result.stderr == b"",
              "launcher run: %r" % (result,))
        with open(record, "rb") as f:
            check(f.read() == b"--info\0--title=Quorvel\0--no-markup\0--text=Operation succesful.\0",
                  "the success dialog")
        for name in (til, other):
            frames = name + ".cadres"
            check(sorted(os.listdir(frames)) == [".quorvel-origin", "0000.bmp", "0001.bmp"],
                  "the frames of " + name + " and the record of where they came from")
            check(os.stat(os.path.join(frames, "0000.bmp")).st_size > 0, "a frame with pixels")
            shutil.rmtree(frames)

        arguments = exec_arguments(keys["Exec"], [til, dropped])
        result = subprocess.run(arguments, cwd=home, env=environment, capture_output=True)
        check(result.returncode == 1 and result.stdout == b"" and result.stderr == b"",
              "launcher run with a folder: %r" % (result,))
        with open(record, "rb") as f:
            text = ('--text=The folder "%s" cannot be dropped together with other items' % dropped)
            check(f.read().startswith(b"--error\0--title=Quorvel\0--no-markup\0" + text.encode()),
                  "the error dialog for a folder among files")
        check(sorted(os.listdir(dropped)) == ["run $1.til", "walk.til"], "nothing written")

        # The action "Make animated GIF": a GIF beside each TIL file.
        check(keys.get("Actions") == "make-gif;", "Actions: %r" % keys.get("Actions"))
        action = read_entry(entry, "[Desktop Action make-gif]")
        check(action.get("Name") == "Make animated GIF", "the action's name")
        arguments = exec_arguments(action["Exec"], [til, other])
        check(arguments == ["env", "QUORVEL_DIALOGS=1", os.path.join(prefix, "bin", "quorvel"),
                            "--gif", "--", til, other], "the action's Exec line: %r" % arguments)
        result = subprocess.run(arguments, cwd=home, env=environment, capture_output=True)
        check(result.returncode == 0 and result.stdout == b"" and result.stderr == b"",
              "action run: %r" % (result,))
        for name in (til, other):
            with open(name + ".gif", "rb") as f:
                check(f.read(6) == b"GIF89a", "the GIF of " + name)
        print("desktop entry, file type, icon and launcher run: ok")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
