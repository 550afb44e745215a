#!/usr/bin/python3
"""The packages of `make package`, checked as a user and Debian see them.

The Debian package is unpacked into a scratch root with dpkg-deb -x; the
program there converts a TIL file and answers --version, its manual page
renders with man -l, and lintian reports no error (its warnings are
printed); its thumbnailer entry names the program and writes a PNG. The
zip of the 32-bit Windows program holds Quorvel.exe, QebPalette.bmp and a
README.txt with CR LF line ends; the installer beside it (msiinfo and
msiextract, Debian msitools) is a 32-bit one with the same three files,
byte for byte (the program stripped as in the zip), and the 32-bit
thumbnail handler QuorvelThumbnail-<version>.dll; the x64 installer carries the
64-bit program and handler; each installer's README.txt names its own
downloads and tells of thumbnails, GIF, the verbs and --help; the setup
program is a 32-bit Windows program.
Their installation under wine is tested in the 64-bit Windows build
(check_msi.py, check_setup.py).

Usage: check_packages.py PACKAGES_DIR
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

# The version that project() in CMakeLists.txt gives every package.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt"),
          encoding="utf-8") as _project:
    VERSION = re.search(r"^project\(Quorvel VERSION ([0-9][0-9.]*)", _project.read(), re.M).group(1)
DEB = "quorvel_%s_amd64.deb" % VERSION
ZIP = "Quorvel-%s-win32.zip" % VERSION
MSI = "Quorvel-%s-win32.msi" % VERSION
SETUP = "Quorvel-%s-win32-setup.exe" % VERSION
MSI64 = "Quorvel-%s-win64.msi" % VERSION
FILES = [
    "./usr/bin/quorvel",
    "./usr/lib/quorvel/QebPalette.bmp",
    "./usr/lib/quorvel/quorvel",
    "./usr/share/applications/quorvel.desktop",
    "./usr/share/doc/quorvel/changelog.gz",
    "./usr/share/doc/quorvel/copyright",
    "./usr/share/icons/hicolor/scalable/apps/quorvel.svg",
    "./usr/share/man/man1/quorvel.1.gz",
    "./usr/share/mime/packages/quorvel.xml",
    "./usr/share/thumbnailers/quorvel.thumbnailer",
]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def output(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def check_deb(deb, scratch):
    field = lambda name: output(["dpkg-deb", "-f", deb, name]).stdout.strip()
    check(field("Package") == "quorvel", "Package field")
    check(field("Version") == VERSION, "Version field: %r" % field("Version"))
    check(field("Architecture") == "amd64", "Architecture field")
    check("libc6" in field("Depends"), "Depends names libc6: %r" % field("Depends"))
    check("libpng16-16" in field("Depends"), "Depends names libpng16-16: %r" % field("Depends"))

    listing = output(["dpkg-deb", "-c", deb]).stdout.splitlines()
    files = sorted(line.split()[5] for line in listing if not line.startswith("d"))
    check(files == FILES, "package files: %r" % files)
    link = [line for line in listing if " ./usr/bin/quorvel " in line]
    check(len(link) == 1 and link[0].endswith("-> ../lib/quorvel/quorvel"), "bin link: %r" % link)

    root = os.path.join(scratch, "root")
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    program = os.path.join(root, "usr", "bin", "quorvel")
    if not os.path.exists(program):
        check(False, "no usr/bin/quorvel in the package")
        return None
    version = output([program, "--version"])
    check(version.returncode == 0 and version.stdout == "Quorvel v%s\n" % VERSION,
          "--version: %r" % version)
    work = os.path.join(scratch, "work")
    os.makedirs(work)
    with open(os.path.join(work, "walk.til"), "wb") as f:
        f.write(struct.pack("<3H", 2, 3, 2) + bytes(range(12)))
    run = output([program, "walk.til"], cwd=work, env={"PATH": "/usr/bin:/bin"})
    check(run.returncode == 0 and run.stdout == "Operation succesful.\n" and run.stderr == "",
          "installed program: %r" % run)
    with open(os.path.join(root, "usr/share/thumbnailers/quorvel.thumbnailer")) as f:
        check(f.read() == "[Thumbnailer Entry]\nTryExec=/usr/bin/quorvel\n"
              "Exec=/usr/bin/quorvel --thumbnail %s %i %o\nMimeType=application/x-til-sprites;\n",
              "the thumbnailer entry")
    thumbnail = output([program, "--thumbnail", "128", "walk.til", "walk.png"], cwd=work)
    with open(os.path.join(work, "walk.png"), "rb") as f:
        check(thumbnail.returncode == 0 and f.read(8) == b"\x89PNG\r\n\x1a\n",
              "the installed thumbnailer: %r" % thumbnail)
    frames = os.path.join(work, "walk.til.cadres")
    check(os.path.isdir(frames) and
          sorted(os.listdir(frames)) == [".quorvel-origin", "0000.bmp", "0001.bmp"],
          "frames of the installed program")

    with open(os.path.join(root, "usr/share/applications/quorvel.desktop")) as f:
        check("Exec=env QUORVEL_DIALOGS=1 /usr/bin/quorvel %F\n" in f.read(),
              "the packaged launcher starts /usr/bin/quorvel with dialogs")

    # The manual page renders without a warning and covers what the README's
    # usage section covers.
    page = os.path.join(root, "usr/share/man/man1/quorvel.1.gz")
    man = output(["man", "--warnings", "--nh", "--nj", "-l", page],
                 env=dict(os.environ, MANWIDTH="80", LC_ALL="C"))
    check(man.returncode == 0 and man.stderr == "", "man -l: %r" % man.stderr)
    text = " ".join(man.stdout.split())
    for phrase in ["Target.til.cadres/0000.bmp", "at least four digits", "file mask",
                   "Matching ignores case", "matches nothing is not an error",
                   "Til Preview", "Subfolders are not searched", ":copyexe",
                   "QebPalette.bmp", "--help", "--version", "QUORVEL_DIALOGS",
                   "Operation succesful.", "EXIT STATUS", "--thumbnail", "quorvel.thumbnailer"]:
        check(phrase in text, "manual page mentions %r" % phrase)

    lintian = output(["lintian", "--tag-display-limit", "0", deb])
    print("lintian (status %d):" % lintian.returncode)
    print(lintian.stdout + lintian.stderr or "  (nothing reported)")
    errors = [line for line in lintian.stdout.splitlines() if line.startswith("E:")]
    check(not errors and lintian.returncode == 0, "lintian errors: %r" % errors)
    return os.path.join(root, "usr/lib/quorvel/QebPalette.bmp")


def pe_header(exe):
    """The machine and the subsystem of a PE file, or None."""
    pe = struct.unpack_from("<I", exe, 0x3C)[0] if len(exe) > 0x40 else 0
    if exe[:2] != b"MZ" or exe[pe:pe + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", exe, pe + 4)[0], struct.unpack_from("<H", exe, pe + 24 + 68)[0]


def check_zip(archive, palette):
    """The zip's checks; returns its files by name."""
    with zipfile.ZipFile(archive) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        folder = ZIP[:-len(".zip")] + "/"
        check(names == [folder + n for n in ["QebPalette.bmp", "Quorvel.exe", "README.txt"]],
              "zip entries: %r" % names)
        if failures:
            return {}
        readme = z.read(folder + "README.txt")
        check(readme.count(b"\n") > 10 and readme.count(b"\n") == readme.count(b"\r\n")
              and readme.count(b"\r") == readme.count(b"\r\n"), "README.txt has CR LF line ends")
        exe = z.read(folder + "Quorvel.exe")
        check(pe_header(exe) == (0x14C, 2),
              "Quorvel.exe is a 32-bit x86 GUI program: %r" % (pe_header(exe),))
        with open(palette, "rb") as f:
            check(z.read(folder + "QebPalette.bmp") == f.read(), "the same palette as on Linux")
        return {name[len(folder):]: z.read(name) for name in names}


def check_readme(readme, installer, x64):
    """The README.txt an installer installs names that installer's
    downloads, not the other architecture's, and tells of thumbnails, the
    GIF mode, the verbs and --help."""
    text = readme.decode("utf-8", "replace")
    own, other = ("win64", "win32") if x64 else ("win32", "win64")
    for download in ("Quorvel-%s-%s-setup.exe" % (VERSION, own),
                     "Quorvel-%s-%s.msi" % (VERSION, own)):
        check(download in text, "README.txt of %s names %s" % (installer, download))
    for download in ("Quorvel-%s-%s-setup.exe" % (VERSION, other),
                     "Quorvel-%s-%s.msi" % (VERSION, other)):
        check(download not in text, "README.txt of %s names the other architecture's %s"
              % (installer, download))
    for subject in ("thumbnail", ":gif", "--gif", '"Unpack"', '"Make animated GIF"',
                    '"Pack into TIL"', "Quorvel.exe --help"):
        check(subject in text, "README.txt of %s tells of %s" % (installer, subject))


def check_msi(installer, zip_files, scratch, x64=False):
    summary = subprocess.run(["msiinfo", "suminfo", installer], capture_output=True, text=True)
    check(summary.returncode == 0, "msiinfo suminfo: %s" % summary.stderr)
    template, machine_wanted = ("x64;1033", 0x8664) if x64 else ("Intel;1033", 0x14C)
    check("Template: " + template in summary.stdout,
          "%s installer: %s" % (template, summary.stdout))
    check("Subject: Quorvel %s" % VERSION in summary.stdout, "the installer's version")
    table = subprocess.run(["msiinfo", "export", installer, "File"], capture_output=True, text=True)
    names = sorted(line.split("\t")[2] for line in table.stdout.splitlines()[3:] if line)
    handler = "QuorvelThumbnail-%s.dll" % VERSION
    check(names == sorted(["QebPalette.bmp", "Quorvel.exe", handler, "README.txt"]),
          "installer files: %r" % names)
    # The files themselves: the zip's, for the 32-bit installer; and the
    # thumbnail handler of the installer's architecture, as Explorer loads
    # only a handler of its own.
    extracted = os.path.join(scratch, "msi64" if x64 else "msi")
    subprocess.run(["msiextract", "-C", extracted, installer], capture_output=True, check=True)
    found = {}
    for folder, _, files in os.walk(extracted):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                found[name] = f.read()
    check(sorted(found) == names, "extracted from the installer: %r" % sorted(found))
    if not x64:
        for name in sorted(zip_files):
            check(found.get(name) == zip_files[name], "the installer's %s is the zip's" % name)
    check_readme(found.get("README.txt", b""), installer, x64)
    dll = found.get(handler, b"")
    if len(dll) >= 0x40:
        pe = struct.unpack_from("<I", dll, 0x3C)[0]
        machine = struct.unpack_from("<H", dll, pe + 4)[0] if len(dll) >= pe + 6 else 0
        check(dll[pe:pe + 4] == b"PE\0\0" and machine == machine_wanted,
              "%s of %s is for machine %#x" % (handler, installer, machine))
    else:
        check(False, "%s in %s" % (handler, installer))


def check_setup(setup):
    with open(setup, "rb") as f:
        exe = f.read()
    check(pe_header(exe) == (0x14C, 2), "the setup program is a 32-bit x86 GUI program: %r"
          % (pe_header(exe),))
    check(b"Nullsoft" in exe, "the setup program is made by NSIS")


def main():
    packages = sys.argv[1]
    scratch = tempfile.mkdtemp(prefix="quorvel-package-")
    try:
        palette = check_deb(os.path.join(packages, DEB), scratch)
        zip_files = check_zip(os.path.join(packages, ZIP), palette) if palette else {}
        check_msi(os.path.join(packages, MSI), zip_files, scratch)
        check_msi(os.path.join(packages, MSI64), zip_files, scratch, x64=True)
        check_setup(os.path.join(packages, SETUP))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        sys.exit(1)
    print("packages: ok")


if __name__ == "__main__":
    main()
