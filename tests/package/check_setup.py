#!/usr/bin/env python3
"""Runs the setup program (NSIS) silently under wine in a fresh prefix and
checks what it installs as check_msi.py checks the MSI: files, shortcuts,
file type, verbs and their commands, the entry in Apps; runs a newer
version's setup over it while a program holds a file of it open, which
must fail with nothing changed; runs it again while another program holds
the thumbnail handler loaded (as Explorer does), which must replace it,
register the new one and keep the user's palette; runs the older version's
setup over the newer one, which must refuse; runs the uninstaller the
entry in Apps names, after which nothing it made may be left but the
user's palette, which the next installation keeps; then installs and
uninstalls it where another program holds the .til association, which
must be left as it was, and the palette, unchanged, removed.

Usage: check_setup.py SETUP.exe VERSION NEWER_SETUP.exe SCRATCH_FOLDER THUMBNAIL_CHECK
Needs wine on PATH.
"""
import os
import shutil
import sys

# The shared module is imported from the sources: no compiled copy is left there.
sys.dont_write_bytecode = True
import wine_install  # noqa: E402

FILES = ("Quorvel.exe", "QebPalette.bmp", "README.txt", "Uninstall.exe")
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel"


def main():
    setup, version = os.path.abspath(sys.argv[1]), sys.argv[2]
    newer, scratch = os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4])
    checker = os.path.abspath(sys.argv[5])
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    wine = wine_install.Wine(os.path.join(scratch, "prefix"))
    check = wine_install.Checks()

    def install(program, status=0, wait=True):
        result = wine.run(program, "/S")
        check(result.returncode == status, "%s /S: status %d, not %d" % (
            program, result.returncode, status))
        if wait:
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

    def installed_files():
        files = {}
        for name in os.listdir(wine.install_dir):
            if os.path.isdir(os.path.join(wine.install_dir, name)):
                files[name] = "folder"
                continue
            with open(os.path.join(wine.install_dir, name), "rb") as f:
                files[name] = f.read()
        return files

    install(setup)
    wine_install.check_installed(wine, check, FILES, version)
    wine_install.check_commands(wine, check, os.path.join(scratch, "work"))

    # A file of the installation that cannot be moved aside (the last one
    # tried, so that the others go back): the newer version's setup fails,
    # and leaves every file as it was.
    before = installed_files()
    with wine.hold(checker, os.path.join(wine.install_dir, "Uninstall.exe")):
        install(newer, status=2, wait=False)
    wine.wait()
    check(installed_files() == before, "the failed upgrade left the files as they were: %s"
          % sorted(installed_files()))
    wine_install.check_installed(wine, check, FILES, version)

    # The same version again while its handler is loaded: the loaded file
    # is moved aside into Replaced, where it waits until nothing holds it.
    held = os.path.join(wine.install_dir, wine_install.handler_file(version))
    with wine.hold(checker, held):
        install(setup, wait=False)
        replaced = os.path.join(wine.install_dir, "Replaced")
        waiting = os.listdir(replaced) if os.path.isdir(replaced) else []
        check(len(waiting) == 1, "the loaded handler moved aside: %s" % waiting)
    wine.wait()
    wine_install.check_installed(wine, check, FILES, version)

    # The thumbnail handler loaded by another program, as Explorer keeps it:
    # the upgrade replaces it all the same, and the new one is used. What
    # waited in Replaced, no longer held, is deleted.
    palette = wine_install.change_palette(wine)
    with wine.hold(checker, held):
        install(newer, wait=False)
        wine_install.check_installed(wine, check, FILES, "99.0.0")
        check(not os.path.exists(os.path.join(wine.install_dir, "Replaced")),
              "Replaced is deleted once nothing in it is held")
        wine_install.check_palette(wine, check, palette, "the upgrade")
        wine_install.check_handler_used(wine, check, checker, os.path.join(scratch, "work"),
                                        "99.0.0")
    wine.wait()

    # The older version over the newer one: refused, nothing changed.
    before = installed_files()
    install(setup, status=3)
    check(installed_files() == before, "the refused downgrade changed files")
    wine_install.check_installed(wine, check, FILES, "99.0.0")

    # The uninstall keeps the palette the user changed, and the next
    # installation (of either architecture: the same folder) keeps it.
    uninstall()
    wine_install.check_removed(wine, check, palette)
    install(setup)
    wine_install.check_installed(wine, check, FILES, version)
    wine_install.check_palette(wine, check, palette, "the next installation")
    uninstall()
    wine_install.check_removed(wine, check, palette)
    wine_install.remove_palette(wine)

    # The palette installed, unchanged, goes with the rest.
    wine_install.check_other_association(wine, check, lambda: install(setup), uninstall)
    wine_install.check_removed(wine, check)

    return check.status(setup)


if __name__ == "__main__":
    sys.exit(main())
