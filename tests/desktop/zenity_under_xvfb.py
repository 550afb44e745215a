#!/usr/bin/python3
"""The boxes as real zenity dialogs on a virtual X display (Xvfb).

With QUORVEL_DIALOGS=1 the program must show a window titled "Quorvel",
wait while it is open, and exit with the box's status once a key closes
it: the success box after unpacking, the error box when the palette is
missing.

Usage: zenity_under_xvfb.py PROGRAM PALETTE
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60  # seconds; a wait that long means the dialog never came or never went


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def start_display():
    """Xvfb on the first free display number, which it reports itself."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                               "-screen", "0", "1024x768x24"],
                              pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as f:
        number = f.readline().strip()
    if not number:
        server.kill()
        fail("Xvfb did not start")
    return server, ":" + number.decode()


def show_and_close(program, arguments, cwd, display, expected_status):
    environment = dict(os.environ, QUORVEL_DIALOGS="1", DISPLAY=display)
    environment.pop("WAYLAND_DISPLAY", None)
    quorvel = subprocess.Popen([program] + arguments, cwd=cwd, env=environment,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    xdotool_environment = dict(os.environ, DISPLAY=display)
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorvel$"],
                               env=xdotool_environment, capture_output=True, text=True,
                               timeout=TIMEOUT)
        windows = found.stdout.split()
        if found.returncode != 0 or not windows:
            fail("no window titled Quorvel: %r" % (found,))
        # The dialog is open: the program must still be waiting for it.
        time.sleep(0.5)
        if quorvel.poll() is not None:
            fail("the program did not wait for its dialog (status %r)" % quorvel.returncode)
        subprocess.run(["xdotool", "windowfocus", "--sync", windows[0]], env=xdotool_environment,
                       capture_output=True, timeout=TIMEOUT)
        subprocess.run(["xdotool", "key", "Return"], env=xdotool_environment, check=True,
                       timeout=TIMEOUT)
        out, err = quorvel.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        quorvel.kill()
        fail("timed out waiting for the dialog of %r" % arguments)
    if quorvel.returncode != expected_status:
        fail("%r: status %d, expected %d" % (arguments, quorvel.returncode, expected_status))
    if out:
        fail("%r printed %r instead of showing a dialog" % (arguments, out))
    return err


def main():
    program, palette = (os.path.abspath(a) for a in sys.argv[1:3])
    scratch = tempfile.mkdtemp(prefix="quorvel-xvfb-")
    server, display = start_display()
    try:
        bin_folder = os.path.join(scratch, "bin")
        work = os.path.join(scratch, "work")
        os.makedirs(bin_folder)
        os.makedirs(work)
        installed = os.path.join(bin_folder, "quorvel")
        shutil.copy(program, installed)
        shutil.copy(palette, os.path.join(bin_folder, "QebPalette.bmp"))
        with open(os.path.join(work, "walk.til"), "wb") as f:
            f.write(struct.pack("<3H", 3, 2, 2) + bytes(12))

        show_and_close(installed, ["walk.til"], work, display, 0)
        # The frames, and the record of the TIL file they came from.
        frames = sorted(os.listdir(os.path.join(work, "walk.til.cadres")))
        if frames != [".quorvel-origin", "0000.bmp", "0001.bmp", "0002.bmp"]:
            fail("frames: %r" % frames)

        os.remove(os.path.join(bin_folder, "QebPalette.bmp"))
        show_and_close(installed, ["walk.til"], work, display, 1)
        print("success and error dialogs shown by zenity, closed by a key: ok")
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
