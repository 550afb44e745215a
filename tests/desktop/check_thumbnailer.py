#!/usr/bin/python3
"""The installed thumbnailer, run as the Linux desktops run it.

1. GNOME: the thumbnailer entry's Exec line inside a bubblewrap sandbox as
   GNOME's file manager builds it: only /usr, read-only (the system's own
   with the freshly installed program in it), the input file bound as
   /tmp/gnome-desktop-file-to-thumbnail.til, a private /tmp, the output
   folder the only thing written, every namespace unshared. The PNG must
   hold the first frame, enlarged pixel for pixel, in the palette's colours;
   a broken TIL file must fail and leave no file.
2. tumbler, the thumbnail service of Thunar and others, on a private D-Bus
   session: asked through org.freedesktop.thumbnails.Thumbnailer1 as a file
   manager asks, it must put the thumbnail into the cache under the MD5 of
   the file's URI, and answer a broken file with its Error signal and no
   thumbnail.

The sandbox check exits 77 (skipped) when bubblewrap cannot make namespaces
on this machine.

Usage: check_thumbnailer.py sandbox|tumbler BUILD_DIR SCRATCH_DIR
"""
import glob
import hashlib
import os
import queue
import re
import shlex
import shutil
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

from PIL import Image

from checks import check, fail, run

MIME_TYPE = "application/x-til-sprites"
SKIP = 77
BUS_NAME = "org.freedesktop.thumbnails.Thumbnailer1"
BUS_PATH = "/org/freedesktop/thumbnails/Thumbnailer1"
# The first frame of the test file: 3 x 2 pixels, then a second frame that
# must not show.
FRAME = bytes([0, 36, 215, 7, 100, 255])
FRAME_WIDTH, FRAME_HEIGHT = 3, 2



def write_tils(folder):
    """A good TIL file of two frames and one whose second frame is cut off."""
    good = os.path.join(folder, "hero.til")
    broken = os.path.join(folder, "broken.til")
    with open(good, "wb") as f:
        f.write(struct.pack("<3H", 2, FRAME_WIDTH, FRAME_HEIGHT) + FRAME + bytes([9] * 6))
    with open(broken, "wb") as f:
        f.write(struct.pack("<3H", 2, FRAME_WIDTH, FRAME_HEIGHT) + FRAME + bytes([9] * 3))
    return good, broken


def palette_colours(palette_file):
    """The palette image's colour table, as Pillow reads it."""
    with Image.open(palette_file) as image:
        flat = image.getpalette()
    return [tuple(flat[3 * i:3 * i + 3]) for i in range(256)]


def check_png(png, size, colours):
    """The thumbnail: the frame enlarged by the largest whole factor that
    fits into size x size, each pixel the palette colour of its index."""
    factor = min(size // FRAME_WIDTH, size // FRAME_HEIGHT)
    with Image.open(png) as image:
        check(image.size == (FRAME_WIDTH * factor, FRAME_HEIGHT * factor),
              "%s is %r, not %d times the frame" % (png, image.size, factor))
        pixels = image.convert("RGB").load()
        for y in range(image.size[1]):
            for x in range(image.size[0]):
                want = colours[FRAME[(y // factor) * FRAME_WIDTH + x // factor]]
                check(pixels[x, y] == want,
                      "%s: pixel (%d, %d) is %r, not %r" % (png, x, y, pixels[x, y], want))


def read_thumbnailer(path):
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("["):
                group = line
            elif group == "[Thumbnailer Entry]" and "=" in line:
                key, value = line.split("=", 1)
                keys[key.strip()] = value.strip()
    return keys


def exec_arguments(exec_value, size, input_file, output_file):
    """The Exec line as the thumbnail services take it apart (shell rules),
    %s the size, %i the input file, %o the output file."""
    codes = {"%s": str(size), "%i": input_file, "%o": output_file, "%%": "%"}
    return [codes.get(a, a) for a in shlex.split(exec_value)]


def bwrap_works():
    probe = subprocess.run(["bwrap", "--ro-bind", "/", "/", "--unshare-all", "true"],
                           capture_output=True, text=True)
    return probe.returncode == 0, probe.stderr.strip()


def sandboxed_usr(installed_usr):
    """bwrap arguments for a read-only /usr that is the system's with the
    installed program (lib/quorvel and the bin/quorvel link) added."""
    arguments = ["--tmpfs", "/usr"]
    for entry in sorted(os.listdir("/usr")):
        if entry in ("bin", "lib"):
            continue
        arguments += ["--ro-bind", "/usr/" + entry, "/usr/" + entry]
    arguments += ["--dir", "/usr/lib"]
    for entry in sorted(os.listdir("/usr/lib")):
        arguments += ["--ro-bind", "/usr/lib/" + entry, "/usr/lib/" + entry]
    arguments += ["--ro-bind", os.path.join(installed_usr, "lib", "quorvel"), "/usr/lib/quorvel",
                  "--dir", "/usr/bin",
                  "--symlink", os.readlink(os.path.join(installed_usr, "bin", "quorvel")),
                  "/usr/bin/quorvel"]
    # The shell and the tools a sandboxed thumbnailer might call: none; but
    # the dynamic loader needs nothing beyond /usr/lib and /usr/lib64.
    return arguments + ["--remount-ro", "/usr"]


def check_gnome_sandbox(build, scratch):
    works, reason = bwrap_works()
    if not works:
        print("SKIP: bwrap cannot create namespaces on this machine: %s" % reason)
        sys.exit(SKIP)
    root = os.path.join(scratch, "deb-root")
    run(["cmake", "--install", build, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=root))
    usr = os.path.join(root, "usr")
    keys = read_thumbnailer(os.path.join(usr, "share", "thumbnailers", "quorvel.thumbnailer"))
    check(keys == {"TryExec": "/usr/bin/quorvel",
                   "Exec": "/usr/bin/quorvel --thumbnail %s %i %o",
                   "MimeType": MIME_TYPE + ";"}, "thumbnailer entry: %r" % keys)
    with open(os.path.join(usr, "share", "mime", "packages", "quorvel.xml")) as f:
        check('type="%s"' % MIME_TYPE in f.read(), "the entry names the installed TIL type")
    colours = palette_colours(os.path.join(usr, "lib", "quorvel", "QebPalette.bmp"))
    good, broken = write_tils(scratch)
    for til, works_out in ((good, True), (broken, False)):
        out = os.path.join(scratch, "out-" + os.path.basename(til))
        os.makedirs(out)
        inside_out = "/tmp/gnome-desktop-thumbnailer-XXXXXX"
        png = inside_out + "/gnome-desktop-thumbnailer.png"
        command = (["bwrap"] + sandboxed_usr(usr) +
                   ["--proc", "/proc", "--dev", "/dev",
                    "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64",
                    "--symlink", "usr/bin", "/bin", "--symlink", "usr/sbin", "/sbin",
                    "--ro-bind", "/etc/ld.so.cache", "/etc/ld.so.cache",
                    "--unshare-all", "--die-with-parent", "--chdir", "/",
                    "--setenv", "GIO_USE_VFS", "local",
                    "--tmpfs", "/tmp",
                    "--ro-bind", til, "/tmp/gnome-desktop-file-to-thumbnail.til",
                    "--bind", out, inside_out] +
                   exec_arguments(keys["Exec"], 256, "/tmp/gnome-desktop-file-to-thumbnail.til",
                                  png))
        result = subprocess.run(command, capture_output=True, text=True)
        written = os.listdir(out)
        if works_out:
            check(result.returncode == 0 and result.stderr == "",
                  "sandboxed thumbnailer: %r" % (result,))
            check(written == ["gnome-desktop-thumbnailer.png"], "output folder: %r" % written)
            check_png(os.path.join(out, written[0]), 256, colours)
        else:
            check(result.returncode == 1, "broken file: status %d" % result.returncode)
            check(result.stderr.startswith("quorvel: TIL data is truncated: 2 frames of 3 x 2 "
                                           "need 18 bytes, the file has 15.\n"),
                  "broken file's message: %r" % result.stderr)
            check(written == [], "a broken file leaves nothing: %r" % written)
    print("GNOME's bubblewrap sandbox: the thumbnail, and nothing for a broken file: ok")


class SignalMonitor:
    """The thumbnail service's signals, as `dbus-monitor` prints them: tumbler
    sends them to the caller alone, which only a bus monitor sees besides."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["dbus-monitor", "--session",
             "type='signal',interface='%s',path='%s'" % (BUS_NAME, BUS_PATH)],
            stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def wait_finished(self, handle, seconds=120):
        """The signals of the request up to its Finished signal, each as
        (member, its argument lines joined)."""
        signals, current, deadline = [], None, time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            check(left > 0, "no Finished signal for request %d: %r" % (handle, signals))
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            member = re.search(r"^signal .*member=(\w+)", line)
            if member:
                current = [member.group(1), ""]
                signals.append(current)
            elif current:
                current[1] += line.strip() + "\n"
            # A signal is complete when the next starts; Finished has one
            # argument, the handle.
            mine = [s for s in signals if s[1].startswith("uint32 %d\n" % handle)]
            if mine and mine[-1][0] == "Finished":
                return [(kind, text) for kind, text in mine]

    def stop(self):
        self.process.terminate()
        self.process.wait()


def gdbus_call(method, *arguments):
    return run(["gdbus", "call", "--session", "--timeout", "180", "--dest", BUS_NAME,
                "--object-path", BUS_PATH,
                "--method", BUS_NAME + "." + method] + list(arguments))


def in_session(scratch, colours):
    """Inside dbus-run-session: tumbler, started by the bus on first call."""
    monitor = SignalMonitor()
    try:
        supported = gdbus_call("GetSupported")
        check(MIME_TYPE in supported,
              "tumbler offers no thumbnailer for %s: %s" % (MIME_TYPE, supported))
        good, broken = os.path.join(scratch, "hero.til"), os.path.join(scratch, "broken.til")
        cache = os.path.join(os.environ["XDG_CACHE_HOME"], "thumbnails", "normal")
        for til, works_out in ((good, True), (broken, False)):
            uri = "file://" + urllib.parse.quote(til)
            answer = gdbus_call("Queue", "['%s']" % uri, "['%s']" % MIME_TYPE, "normal",
                                "default", "uint32 0")
            handle = int(re.search(r"uint32 (\d+)", answer).group(1))
            signals = monitor.wait_finished(handle)
            kinds = [kind for kind, _ in signals]
            thumbnail = os.path.join(cache, hashlib.md5(uri.encode()).hexdigest() + ".png")
            if works_out:
                check("Ready" in kinds and "Error" not in kinds, "signals for %s: %r" % (uri, signals))
                check(os.path.exists(thumbnail), "no %s for %s" % (thumbnail, uri))
                check_png(thumbnail, 128, colours)
                with Image.open(thumbnail) as image:
                    check(image.info.get("Thumb::URI") == uri, "Thumb::URI: %r" % image.info)
            else:
                errors = [line for kind, line in signals if kind == "Error"]
                check(errors and uri in errors[0] and "Ready" not in kinds,
                      "signals for the broken %s: %r" % (uri, signals))
                check(not os.path.exists(thumbnail), "a thumbnail for the broken file")
    finally:
        monitor.stop()
    print("tumbler on a private D-Bus session: the cached thumbnail, and the Error signal: ok")


def check_tumbler(build, scratch):
    tumblerd = glob.glob("/usr/lib/*/tumbler-1/tumblerd")
    check(tumblerd, "tumbler is not installed (Debian tumbler)")
    # A prefix of its own: the entry's Exec line names the program there.
    prefix = os.path.join(scratch, "prefix")
    run(["cmake", "--install", build, "--prefix", prefix])
    share = os.path.join(prefix, "share")
    colours = palette_colours(os.path.join(prefix, "lib", "quorvel", "QebPalette.bmp"))
    write_tils(scratch)
    # The user's own MIME database with the TIL type, as a desktop has it.
    data_home = os.path.join(scratch, "data")
    os.makedirs(os.path.join(data_home, "mime", "packages"))
    shutil.copy(os.path.join(share, "mime", "packages", "quorvel.xml"),
                os.path.join(data_home, "mime", "packages"))
    run(["update-mime-database", os.path.join(data_home, "mime")])
    home = os.path.join(scratch, "home")
    os.makedirs(home)
    # tumbler with its thumbnailer entries only: its other plugins (GStreamer
    # above all, which scans its own plugins first) take minutes to start
    # on a busy machine, and have nothing to do with TIL files.
    config = os.path.join(scratch, "config", "tumbler")
    os.makedirs(config)
    with open(os.path.join(config, "tumbler.rc"), "w") as f:
        for plugin in ("JPEGThumbnailer", "RawThumbnailer", "PixbufThumbnailer",
                       "CoverThumbnailer", "FfmpegThumbnailer", "GstThumbnailer",
                       "FontThumbnailer", "PopplerThumbnailer", "OdfThumbnailer",
                       "EpubThumbnailer"):
            f.write("[%s]\nDisabled=true\n\n" % plugin)
        f.write("[DesktopThumbnailer]\nDisabled=false\nPriority=0\nLocations=\n"
                "Excludes=\nMaxFileSize=0\n")
    environment = dict(os.environ, HOME=home, XDG_DATA_HOME=data_home,
                       XDG_DATA_DIRS=share + ":/usr/share",
                       XDG_CACHE_HOME=os.path.join(scratch, "cache"),
                       XDG_CONFIG_HOME=os.path.join(scratch, "config"),
                       XDG_RUNTIME_DIR=scratch)
    environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
    colour_text = ";".join("%d,%d,%d" % c for c in colours)
    result = subprocess.run(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
                             "--in-session", scratch, colour_text],
                            env=environment, capture_output=True, text=True, timeout=300)
    sys.stdout.write(result.stdout)
    check(result.returncode == 0, "tumbler session: status %d\n%s" % (result.returncode,
                                                                     result.stderr[-4000:]))


def main():
    if sys.argv[1] == "--in-session":
        colours = [tuple(int(v) for v in c.split(",")) for c in sys.argv[3].split(";")]
        in_session(sys.argv[2], colours)
        return
    build, scratch = os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    {"sandbox": check_gnome_sandbox, "tumbler": check_tumbler}[sys.argv[1]](build, scratch)
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
