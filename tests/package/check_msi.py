#!/usr/bin/env python3
"""Installs the Windows installer (MSI) under wine in a fresh prefix and
checks it: the files in the user's Programs folder, the Start menu and Send
To shortcuts, the registry keys of the TIL file type and of the pack verb;
runs the file type's Unpack command on a TIL file and the pack verb's
command on the unpacked folder; changes the installed palette and installs
a newer version over it while another program holds the thumbnail handler
loaded (as Explorer does), which must replace it without asking for a
restart, register and use the new handler and keep that palette (the
other architecture's installer must refuse to install beside it, and the
older version over the newer one);
uninstalls, after which nothing it made may be left but the user's
palette, which the other architecture's installer, installed and
uninstalled, keeps, and this one again; then installs and
uninstalls it where another program holds the .til association, which must
be left as it was. It also uses the installed thumbnail handler as Explorer
does (THUMBNAIL_CHECK, tests/tools/thumbnail_handler_check.cc): the class
of the .til type's thumbnail handler entry, a stream on a TIL file,
GetThumbnail.

Usage: check_msi.py INSTALLER.msi VERSION NEWER_INSTALLER.msi OTHER.msi SCRATCH_FOLDER
       THUMBNAIL_CHECK
VERSION is the installer's version; NEWER_INSTALLER.msi is the same
installer made with a higher version, 99.0.0; OTHER.msi is made with the
other architecture's product identity (UpgradeCode, component GUIDs).
Needs wine on PATH.
"""
import os
import shutil
import struct
import sys

# The shared module is imported from the sources: no compiled copy is left there.
sys.dont_write_bytecode = True
import wine_install  # noqa: E402

FILES = ("Quorvel.exe", "QebPalette.bmp", "README.txt")
HANDLER = wine_install.HANDLER


def palette_colours(bmp_file):
    """The colour table of an 8-bit BMP file, as (red, green, blue)."""
    with open(bmp_file, "rb") as f:
        bmp = f.read()
    header_size = struct.unpack_from("<I", bmp, 14)[0]
    entry = 3 if header_size == 12 else 4
    table = 14 + header_size
    return [(bmp[table + entry * i + 2], bmp[table + entry * i + 1], bmp[table + entry * i])
            for i in range(256)]


def check_thumbnails(wine, check, scratch, install_dir, checker):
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
        if result.returncode not in (0, 3):
            # What wine or the handler said when the check itself did not run.
            print(result.stderr.decode("utf-8", "replace").strip())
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
    newer, other = os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4])
    scratch = os.path.abspath(sys.argv[5])
    checker = os.path.abspath(sys.argv[6])
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    wine = wine_install.Wine(os.path.join(scratch, "prefix"))
    check = wine_install.Checks()

    def msiexec(*arguments, refused=False, wait=True):
        result = wine.run("msiexec", *arguments, "/qn")
        check((result.returncode != 0) == refused, "msiexec %s: status %d" % (
            " ".join(arguments), result.returncode))
        if wait:
            wine.wait()

    msiexec("/i", msi)
    wine_install.check_installed(wine, check, FILES, version)
    wine_install.check_commands(wine, check, os.path.join(scratch, "work"))
    wine_install.mirror_user_classes(wine, wine.registry())
    check_thumbnails(wine, check, scratch, wine.install_dir, checker)
    wine_install.unmirror_user_classes(wine)

    # The other architecture's product is not installed beside this one.
    msiexec("/i", other, refused=True)
    wine_install.check_installed(wine, check, FILES, version)

    # A newer version replaces the installed one while another program
    # holds its thumbnail handler loaded, with status 0 (not 3010, a
    # restart asked for), and keeps the user's palette.
    palette = wine_install.change_palette(wine)
    held = os.path.join(wine.install_dir, wine_install.handler_file(version))
    with wine.hold(checker, held):
        msiexec("/i", newer, wait=False)
        wine_install.check_installed(wine, check, FILES, "99.0.0")
        wine_install.check_palette(wine, check, palette, "the upgrade")
        wine_install.check_handler_used(wine, check, checker, os.path.join(scratch, "work"),
                                        "99.0.0")
    wine.wait()
    # The old version's DLL, which may be in use, is left by the removal of
    # its product. The last uninstall removes every QuorvelThumbnail*.dll
    # (a RemoveFile row with a wildcard) on Windows; wine's msiexec takes
    # the wildcard for a name, and removes only the last version's DLL (a
    # row with its name): the old one is deleted here as Windows would.
    old_handler = wine_install.handler_file(version)
    left = sorted(n for n in os.listdir(wine.install_dir) if n.startswith("QuorvelThumbnail"))
    check(left == sorted([old_handler, wine_install.handler_file("99.0.0")]),
          "the handler files after the upgrade: %s" % left)
    if old_handler in left:
        os.remove(os.path.join(wine.install_dir, old_handler))

    # The older version over the newer one is refused.
    msiexec("/i", msi, refused=True)
    wine_install.check_installed(wine, check, FILES, "99.0.0")

    # After the uninstall, nothing of either is left but the user's
    # palette, which an installation of the other architecture keeps (the
    # switch from the one to the other), and after its uninstall this one.
    msiexec("/x", newer)
    wine_install.check_removed(wine, check, palette)
    for installer in (other, msi):
        msiexec("/i", installer)
        wine_install.check_installed(wine, check, FILES, version)
        wine_install.check_palette(wine, check, palette, "the next installation")
        msiexec("/x", installer)
        wine_install.check_removed(wine, check, palette)
    wine_install.remove_palette(wine)

    wine_install.check_other_association(wine, check, lambda: msiexec("/i", msi),
                                         lambda: msiexec("/x", msi))

    return check.status(msi)


if __name__ == "__main__":
    sys.exit(main())
