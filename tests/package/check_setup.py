#!/usr/bin/env python3
"""Runs the setup program (NSIS) silently under wine in a fresh prefix and
checks what it installs as check_msi.py checks the MSI: files, shortcuts,
file type, verbs and their commands, the entry in Apps; runs a newer
version's setup over it, which must keep the user's palette; runs the
uninstaller the entry in Apps names, after which nothing it made may be
left; then installs and uninstalls it where another program holds the .til
association, which must be left as it was.

Usage: check_setup.py SETUP.exe VERSION NEWER_SETUP.exe SCRATCH_FOLDER
Needs wine on PATH.
"""
import os
import shutil
import sys

# The shared module is imported from the sources: no compiled copy is left there.
sys.dont_write_bytecode = True
import wine_install  # noqa: E402

FILES = ("Quorvel.exe", "QuorvelThumbnail.dll", "QebPalette.bmp", "README.txt", "Uninstall.exe")
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel"


def main():
    setup, version = os.path.abspath(sys.argv[1]), sys.argv[2]
    newer, scratch = os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4])
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    wine = wine_install.Wine(os.path.join(scratch, "prefix"))
    check = wine_install.Checks()

    def install(program):
        result = wine.run(program, "/S")
        check(result.returncode == 0, "%s /S: status %d" % (program, result.returncode))
        wine.wait()

    def uninstall():
        # The command Apps runs to uninstall silently. The uninstaller
        # copies itself away and runs from there: wineserver -w waits for it.
        command = wine.registry().query(UNINSTALL_KEY, "QuietUninstallString") or ""
        check(command == '"%sUninstall.exe" /S' % wine.windows_install_dir,
              "QuietUninstallString: %r" % command)
        result = wine.run(wine.windows_install_dir + "Uninstall.exe", "/S")
        check(result.returncode == 0, "Uninstall.exe /S: status %d" % result.returncode)
        wine.wait()

    install(setup)
    versions = wine_install.check_installed(wine, check, FILES).installed_versions()
    check(versions == [version], "installed: %s" % versions)
    wine_install.check_commands(wine, check, os.path.join(scratch, "work"))

    palette = wine_install.change_palette(wine)
    install(newer)
    versions = wine_install.check_installed(wine, check, FILES).installed_versions()
    check(versions == ["99.0.0"], "after the upgrade: %s" % versions)
    with open(os.path.join(wine.install_dir, "QebPalette.bmp"), "rb") as f:
        check(f.read() == palette, "the user's palette is kept by the upgrade")
    uninstall()
    wine_install.check_removed(wine, check)

    wine_install.check_other_association(wine, check, lambda: install(setup), uninstall)

    return check.status(setup)


if __name__ == "__main__":
    sys.exit(main())
