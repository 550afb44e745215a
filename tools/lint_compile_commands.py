#!/usr/bin/env python3
"""Writes the native build's compile commands for clang-tidy.

The test program's files take GCC's precompiled header through
`-include .../cmake_pch.hxx`; clang finds the `.gch` file beside it, which
it cannot read, and stops. The copy made here names a copy of the header
text instead, with no precompiled file beside it.

    lint_compile_commands.py BUILD_FOLDER OUT_FOLDER
"""
import json
import os
import shutil
import sys


def main():
    build, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    copies = {}
    for entry in commands:
        words = entry["command"].split(" ")
        for i, word in enumerate(words):
            if i > 0 and words[i - 1] == "-include" and word.endswith("cmake_pch.hxx"):
                if word not in copies:
                    copies[word] = os.path.join(out, "pch%d.hxx" % len(copies))
                    shutil.copyfile(word, copies[word])
                words[i] = copies[word]
        entry["command"] = " ".join(words)
    with open(os.path.join(out, "compile_commands.json"), "w") as f:
        json.dump(commands, f, indent=1)


if __name__ == "__main__":
    main()
