#!/usr/bin/env python3
"""Installs the Windows installer under wine in a fresh prefix and checks it:
the files under Program Files, the Start menu and Send To shortcuts, the
registry keys of the TIL file type and of the pack verb; runs the file
type's Unpack command on a TIL file and the pack verb's command on the
unpacked folder; uses the installed thumbnail handler as Explorer does
(THUMBNAIL_CHECK, tests/tools/thumbnail_handler_check.cc): the class of the
.til type's thumbnail handler entry, a stream on a TIL file, GetThumbnail;
installs a newer version over it, which must replace it; uninstalls, after
which nothing it made may be left.

Usage: check_msi.py INSTALLER.msi VERSION NEWER_INSTALLER.msi SCRATCH_FOLDER THUMBNAIL_CHECK
VERSION is the installer's version; NEWER_INSTALLER.msi is the same
installer made with a higher version, 99.0.0.
Needs wine on PATH.
"""
import os
import shutil
import struct
import subprocess
import sys

FAILURES = []

# The registry entries the installer makes: (key, value name or None for
# the default value, expected data with [INSTALLDIR] for the folder).
KEYS = [
    (r"HKCR\.til", None, "Quorvel.TilFile"),
    (r"HKCR\Quorvel.TilFile", None, "TIL sprite container"),
    (r"HKCR\Quorvel.TilFile\DefaultIcon", None, '"[INSTALLDIR]Quorvel.exe",0'),
    (r"HKCR\Quorvel.TilFile\shell", None, "unpack"),
    (r"HKCR\Quorvel.TilFile\shell\unpack", None, "Unpack"),
    (r"HKCR\Quorvel.TilFile\shell\unpack\command", None, '"[INSTALLDIR]Quorvel.exe" "%1"'),
    (r"HKCR\Directory\shell\Quorvel.Pack", None, "Pack into TIL"),
    (r"HKCR\Directory\shell\Quorvel.Pack", "AppliesTo", 'System.ItemNameDisplay:~>".cadres"'),
    (r"HKCR\Directory\shell\Quorvel.Pack\command", None, '"[INSTALLDIR]Quorvel.exe" "%1"'),
]
# The thumbnail handler: its class, and the .til type's entry for the
# thumbnail handler interface (IThumbnailProvider) naming it.
HANDLER = "{E8049753-E59D-40AD-A760-CB3200409EB4}"
KEYS += [
    (r"HKCR\.til\ShellEx\{e357fccd-a995-4576-b01f-234630154e96}", None, HANDLER),
    (r"HKCR\CLSID\%s" % HANDLER, None, "Quorvel TIL thumbnail handler"),
    (r"HKCR\CLSID\%s\InprocServer32" % HANDLER, None, "[INSTALLDIR]QuorvelThumbnail.dll"),
    (r"HKCR\CLSID\%s\InprocServer32" % HANDLER, "ThreadingModel", "Apartment"),
]
# Keys that must be gone after the uninstall (parents of the above included).
REMOVED_KEYS = [r"HKCR\.til", r"HKCR\Quorvel.TilFile", r"HKCR\Directory\shell\Quorvel.Pack",
                r"HKLM\Software\Quorvel", r"HKCR\CLSID\%s" % HANDLER]


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAILED:", what)


class Wine:
    def __init__(self, prefix):
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                        # No menu entries in the host's desktop for the
                        # shortcuts the installer makes.
                        WINEDLLOVERRIDES="winemenubuilder.exe=d")
        self.drive_c = os.path.join(prefix, "drive_c")

    def run(self, *arguments, timeout=300):
        return subprocess.run(["wine", *arguments], env=self.env, capture_output=True,
                              timeout=timeout)

    def query(self, key, name):
        """The data of a registry value, or None when it is missing."""
        result = self.run("reg", "query", key, *(["/v", name] if name else ["/ve"]))
        if result.returncode != 0:
            return None
        for line in result.stdout.decode("utf-8", "replace").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                return parts[2]
        return None

    def key_exists(self, key):
        return self.run("reg", "query", key).returncode == 0

    def installed_versions(self):
        """The versions of Quorvel that the system lists as installed."""
        result = self.run("reg", "query",
                          r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall", "/s")
        versions, name, version = [], None, None
        for line in result.stdout.decode("utf-8", "replace").splitlines() + [""]:
            if line.startswith("HKEY_"):
                if name == "Quorvel":
                    versions.append(version)
                name, version = None, None
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[0] == "DisplayName":
                name = parts[2]
            if len(parts) == 3 and parts[0] == "DisplayVersion":
                version = parts[2]
        if name == "Quorvel":
            versions.append(version)
        return versions

    def wait(self):
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=300)


def til_file(count, width, height):
    frames = bytes((k * 37 + i * 11 + 5) % 256 for k in range(count) for i in range(width * height))
    return bytes([count, 0, width, 0, height, 0]) + frames


def palette_colours(bmp_file):
    """The colour table of an 8-bit BMP file, as (red, green, blue)."""
    with open(bmp_file, "rb") as f:
        bmp = f.read()
    header_size = struct.unpack_from("<I", bmp, 14)[0]
    entry = 3 if header_size == 12 else 4
    table = 14 + header_size
    return [(bmp[table + entry * i + 2], bmp[table + entry * i + 1], bmp[table + entry * i])
            for i in range(256)]


def check_thumbnails(wine, scratch, install_dir, checker):
    """GetThumbnail(256) on TIL files through the installed handler."""
    work = os.path.join(scratch, "thumbnails")
    os.makedirs(work)
    colours = palette_colours(os.path.join(install_dir, "QebPalette.bmp"))
    frame = bytes([0, 36, 215, 7, 100, 255])  # 3 x 2, then a frame that must not show
    files = {
        "small.til": struct.pack("<3H", 2, 3, 2) + frame + bytes([9] * 6),
        # 50 frames of 600 x 200: reduced to 256 x 85 from the first alone.
        "large.til": struct.pack("<3H", 50, 600, 200) + bytes(range(200)) * 30000,
        "broken.til": struct.pack("<3H", 2, 3, 2) + frame + bytes([9] * 3),
    }
    for name, data in files.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)

    def get_thumbnail(name):
        out = os.path.join(work, name + ".bgra")
        result = wine.run(checker, "Z:" + os.path.join(work, name).replace("/", "\\"), "256",
                          "Z:" + out.replace("/", "\\"))
        text = result.stdout.decode("utf-8", "replace")
        print("%s: %s" % (name, text.strip().replace("\n", "; ")))
        return result.returncode, text, out

    status, text, out = get_thumbnail("small.til")
    check(status == 0 and "class " + HANDLER in text,
          "thumbnail of small.til: status %d, %r" % (status, text))
    check("read 12 bytes up to offset 12" in text, "small.til: only header and first frame read")
    # Opaque: Explorer is told to ignore the fourth byte (WTSAT_RGB).
    check("alpha type 1," in text, "small.til's thumbnail is opaque (WTSAT_RGB)")
    if status == 0:
        with open(out, "rb") as f:
            size_line, pixels = f.read().split(b"\n", 1)
        check(size_line == b"255 170", "small.til's thumbnail is %r, not 255 x 170" % size_line)
        mismatches = 0
        for y in range(170):
            for x in range(255):
                r, g, b = colours[frame[(y // 85) * 3 + x // 85]]
                if pixels[(y * 255 + x) * 4:(y * 255 + x) * 4 + 3] != bytes([b, g, r]):
                    mismatches += 1
        check(len(pixels) == 255 * 170 * 4 and mismatches == 0,
              "small.til: %d pixels differ from the first frame's colours" % mismatches)

    status, text, out = get_thumbnail("large.til")
    check(status == 0 and "thumbnail 256 x 85," in text, "large.til: %r" % text)
    check("read 120006 bytes up to offset 120006" in text,
          "large.til: only header and first frame read: %r" % text)

    status, text, _ = get_thumbnail("broken.til")
    check(status == 3 and "GetThumbnail failed: 0x8" in text and "bitmap none" in text,
          "broken.til gives a failure code and no bitmap: status %d, %r" % (status, text))


def main():
    msi, version = os.path.abspath(sys.argv[1]), sys.argv[2]
    newer, scratch = os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4])
    checker = os.path.abspath(sys.argv[5])
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    wine = Wine(os.path.join(scratch, "prefix"))
    x64 = msi.endswith("win64.msi")
    install_dir = os.path.join(wine.drive_c, "Program Files" if x64 else "Program Files (x86)",
                               "Quorvel")
    windows_dir = "C:\\Program Files\\Quorvel\\" if x64 else "C:\\Program Files (x86)\\Quorvel\\"
    roaming = os.path.join(wine.drive_c, "users", os.environ.get("USER", "root"), "AppData",
                           "Roaming", "Microsoft", "Windows")
    shortcuts = [os.path.join(roaming, "SendTo", "Quorvel.lnk"),
                 os.path.join(roaming, "Start Menu", "Programs", "Quorvel.lnk")]

    result = wine.run("msiexec", "/i", msi, "/qn")
    check(result.returncode == 0, "msiexec /i: status %d" % result.returncode)
    wine.wait()
    for name in ("Quorvel.exe", "QuorvelThumbnail.dll", "QebPalette.bmp", "README.txt"):
        check(os.path.isfile(os.path.join(install_dir, name)), "installed " + name)
    for shortcut in shortcuts:
        check(os.path.isfile(shortcut), "shortcut " + shortcut)
    for key, name, expected in KEYS:
        data = wine.query(key, name)
        check(data == expected.replace("[INSTALLDIR]", windows_dir),
              "%s %s: %r" % (key, name or "(default)", data))

    # Double click on a TIL file: the Unpack command with the file as %1.
    # Run only where wine runs the program's code (the 64-bit installer).
    if x64:
        work = os.path.join(scratch, "work")
        os.makedirs(work)
        til = til_file(3, 4, 2)
        with open(os.path.join(work, "hero.til"), "wb") as f:
            f.write(til)
        command = wine.query(r"HKCR\Quorvel.TilFile\shell\unpack\command", None) or ""
        til_name = "Z:" + os.path.join(work, "hero.til").replace("/", "\\")
        program = command.split('"')[1] if command.count('"') >= 2 else ""
        wine.run(program, til_name)
        frames = sorted(os.listdir(os.path.join(work, "hero.til.cadres"))) \
            if os.path.isdir(os.path.join(work, "hero.til.cadres")) else []
        check(frames == ["0000.bmp", "0001.bmp", "0002.bmp"], "unpacked by the file type: %s" % frames)
        # The pack verb on the folder puts the frames back into hero.til.
        with open(os.path.join(work, "hero.til"), "wb") as f:
            f.write(b"edited away")
        pack = wine.query(r"HKCR\Directory\shell\Quorvel.Pack\command", None) or ""
        check(pack == command, "the pack verb runs the same program")
        wine.run(program, til_name + ".cadres")
        with open(os.path.join(work, "hero.til"), "rb") as f:
            check(f.read() == til, "packed back by the folder verb")
        check_thumbnails(wine, scratch, install_dir, checker)

    # A newer version replaces the installed one: after its uninstall,
    # nothing of either is left.
    check(wine.installed_versions() == [version], "installed: %s" % wine.installed_versions())
    result = wine.run("msiexec", "/i", newer, "/qn")
    check(result.returncode == 0, "msiexec /i of a newer version: status %d" % result.returncode)
    check(wine.installed_versions() == ["99.0.0"], "after the upgrade: %s" % wine.installed_versions())
    result = wine.run("msiexec", "/x", newer, "/qn")
    check(result.returncode == 0, "msiexec /x: status %d" % result.returncode)
    wine.wait()
    check(not os.path.exists(install_dir), "Program Files\\Quorvel removed")
    for shortcut in shortcuts:
        check(not os.path.exists(shortcut), "removed " + shortcut)
    for key in REMOVED_KEYS:
        check(not wine.key_exists(key), "removed " + key)
    check(wine.installed_versions() == [], "after the uninstall: %s" % wine.installed_versions())

    if FAILURES:
        return 1
    print("%s: installed, associated and removed as expected" % msi)
    return 0


if __name__ == "__main__":
    sys.exit(main())
