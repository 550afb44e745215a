#!/usr/bin/env python3
"""Installs the Windows installer (MSI) under wine in a fresh prefix and
checks it: the files in the user's Programs folder, the Start menu and Send
To shortcuts, the registry keys of the TIL file type and of the pack verb;
runs the file type's Unpack command on a TIL file and the pack verb's
command on the unpacked folder; changes the installed palette and installs
a newer version over it, which must replace it and keep that palette
(the other architecture's installer must refuse to install beside it);
uninstalls, after which nothing it made may be left; then installs and
uninstalls it where another program holds the .til association, which must
be left as it was.

Usage: check_msi.py INSTALLER.msi VERSION NEWER_INSTALLER.msi OTHER.msi SCRATCH_FOLDER
VERSION is the installer's version; NEWER_INSTALLER.msi is the same
installer made with a higher version, 99.0.0; OTHER.msi is made with the
other architecture's product identity (UpgradeCode, component GUIDs).
Needs wine on PATH.
"""
import os
import shutil
import sys

# The shared module is imported from the sources: no compiled copy is left there.
sys.dont_write_bytecode = True
import wine_install  # noqa: E402

FILES = ("Quorvel.exe", "QebPalette.bmp", "README.txt")


def main():
    msi, version = os.path.abspath(sys.argv[1]), sys.argv[2]
    newer, other = os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4])
    scratch = os.path.abspath(sys.argv[5])
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    wine = wine_install.Wine(os.path.join(scratch, "prefix"))
    check = wine_install.Checks()

    def msiexec(*arguments, refused=False):
        result = wine.run("msiexec", *arguments, "/qn")
        check((result.returncode != 0) == refused, "msiexec %s: status %d" % (
            " ".join(arguments), result.returncode))
        wine.wait()

    msiexec("/i", msi)
    versions = wine_install.check_installed(wine, check, FILES).installed_versions()
    check(versions == [version], "installed: %s" % versions)
    # Run only where wine runs the program's code (the 64-bit installer).
    if msi.endswith("win64.msi"):
        wine_install.check_commands(wine, check, os.path.join(scratch, "work"))

    # The other architecture's product is not installed beside this one.
    msiexec("/i", other, refused=True)
    versions = wine_install.check_installed(wine, check, FILES).installed_versions()
    check(versions == [version], "after the other architecture's refusal: %s" % versions)

    # A newer version replaces the installed one and keeps the user's
    # palette; after its uninstall, nothing of either is left.
    palette = wine_install.change_palette(wine)
    msiexec("/i", newer)
    versions = wine_install.check_installed(wine, check, FILES).installed_versions()
    check(versions == ["99.0.0"], "after the upgrade: %s" % versions)
    with open(os.path.join(wine.install_dir, "QebPalette.bmp"), "rb") as f:
        check(f.read() == palette, "the user's palette is kept by the upgrade")
    msiexec("/x", newer)
    wine_install.check_removed(wine, check)

    wine_install.check_other_association(wine, check, lambda: msiexec("/i", msi),
                                         lambda: msiexec("/x", msi))

    if check.failures:
        return 1
    print("%s: installed, associated, upgraded and removed as expected" % msi)
    return 0


if __name__ == "__main__":
    sys.exit(main())
