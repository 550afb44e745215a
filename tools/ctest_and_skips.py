#!/usr/bin/env python3
"""Runs ctest with the given arguments in the current build folder, then
lists the tests that were skipped with the reason each gave: ctest itself
shows only their names, and the reasons are in Testing/Temporary/LastTest.log.
The exit status is ctest's."""

import pathlib
import re
import subprocess
import sys

# A GoogleTest skip: "<file>:<line>: Skipped" and the message, up to the
# next line of GoogleTest's own; a whole test skipped by its exit status
# (SKIP_RETURN_CODE) prints its reason before it ends.
SKIP_LINE = re.compile(r"^(?P<where>\S+:\d+): Skipped$")
GTEST_LINE = re.compile(r"^\[[ =A-Z-]+\]")
SKIPPED_TEST = re.compile(r"^\[  SKIPPED \] (\w+\.\S+)")


def gtest_skips(output):
    """The (test name or None, where, reason) of each GoogleTest skip in a
    test's output."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        match = SKIP_LINE.match(line)
        if not match:
            continue
        reason = []
        for following in lines[i + 1:]:
            if GTEST_LINE.match(following) or SKIP_LINE.match(following):
                break
            if following.strip():
                reason.append(following.strip())
        # The test's name follows, in the line that ends it or in the
        # summary's list of skipped tests.
        name = next((m.group(1) for m in map(SKIPPED_TEST.match, lines[i + 1:]) if m), None)
        yield name, match.group("where"), " ".join(reason) or "(no reason given)"


def log_entries(log):
    """(test name, whether ctest counted it skipped, its output) for each
    test in LastTest.log."""
    starts = list(re.finditer(r"^\d+/\d+ Testing: (.+)$", log, re.M))
    for i, start in enumerate(starts):
        end = starts[i + 1].start() if i + 1 < len(starts) else len(log)
        block = log[start.end():end]
        output = block.split("Output:\n", 1)[-1].split("<end of output>", 1)[0]
        output = re.sub(r"^-+\n", "", output, count=1)
        after = block.split("<end of output>", 1)[-1]
        skipped = re.search(r"^Test (Skipped|Not Run)", after, re.M) is not None
        yield start.group(1).strip(), skipped, output


# ctest's closing list of the tests that did not run: "  12 - name (Skipped)".
# A test skipped by its exit status is named only there: LastTest.log
# records it as passed.
DID_NOT_RUN = re.compile(r"^\s*\d+ - (\S+) \((Skipped|Not Run)\)\s*$")


def run_ctest(arguments):
    """Runs ctest, passing its output on line by line as it comes; returns
    its exit status and the names of the tests it says did not run."""
    not_run = set()
    with subprocess.Popen(["ctest"] + arguments, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, errors="replace",
                          bufsize=1) as ctest:
        for line in ctest.stdout:
            sys.stdout.write(line)
            sys.stdout.flush()
            match = DID_NOT_RUN.match(line)
            if match:
                not_run.add(match.group(1))
    return ctest.returncode, not_run


def main():
    status, not_run = run_ctest(sys.argv[1:])
    log = pathlib.Path("Testing/Temporary/LastTest.log")
    if not log.exists():
        return status
    found = []
    for test, skipped, output in log_entries(log.read_text(errors="replace")):
        for name, where, reason in gtest_skips(output):
            found.append(f"{test}: {name or where}: {reason}")
        if skipped or test in not_run:
            last = [l for l in output.strip().splitlines() if l.strip()]
            found.append(f"{test}: {last[-1].strip() if last else '(no reason given)'}")
    if found:
        print(f"\nSkipped ({len(found)}), with the reason each gave:")
        for line in found:
            print("  " + line)
    return status


if __name__ == "__main__":
    sys.exit(main())
