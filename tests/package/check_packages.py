#!/usr/bin/python3
"""The packages of `make package`, checked as a user and Debian see them.

The Debian package is unpacked into a scratch root with dpkg-deb -x; the
program there converts a TIL file and answers --version, its manual page
renders with man -l, and lintian reports no error (its warnings are
printed); its thumbnailer entry names the program and writes a PNG. The zip
of the 32-bit Windows program holds Quorvel.exe, QebPalette.bmp and a
README.txt with CR LF line ends; the installer beside it (msiinfo and
msiextract, Debian msitools) is a 32-bit one with the same three files and
the 32-bit thumbnail handler QuorvelThumbnail.dll; the x64 installer carries
the 64-bit program and handler.
Its installation under wine is tested in the 64-bit Windows build
(check_msi.py).

Usage: check_packages.py PACKAGES_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

VERSION = "1.3.2"
DEB = "quorvel_%s_amd64.deb" % VERSION
ZIP = "Quorvel-%s-win32.zip" % VERSION
MSI = "Quorvel-%s-win32.msi" % VERSION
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
    check(os.path.isdir(frames) and sorted(os.listdir(frames)) == ["0000.bmp", "0001.bmp"],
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


def check_zip(archive, palette):
    with zipfile.ZipFile(archive) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        folder = ZIP[:-len(".zip")] + "/"
        check(names == [folder + n for n in ["QebPalette.bmp", "Quorvel.exe", "README.txt"]],
              "zip entries: %r" % names)
        if failures:
            return
        readme = z.read(folder + "README.txt")
        check(readme.count(b"\n") > 10 and readme.count(b"\n") == readme.count(b"\r\n")
              and readme.count(b"\r") == readme.count(b"\r\n"), "README.txt has CR LF line ends")
        exe = z.read(folder + "Quorvel.exe")
        pe = struct.unpack_from("<I", exe, 0x3C)[0]
        check(exe[:2] == b"MZ" and exe[pe:pe + 4] == b"PE\0\0", "Quorvel.exe is a PE file")
        machine = struct.unpack_from("<H", exe, pe + 4)[0]
        subsystem = struct.unpack_from("<H", exe, pe + 24 + 68)[0]
        check(machine == 0x14C, "Quorvel.exe is 32-bit x86 (machine %#x)" % machine)
        check(subsystem == 2, "Quorvel.exe is a GUI program (subsystem %d)" % subsystem)
        with open(palette, "rb") as f:
            check(z.read(folder + "QebPalette.bmp") == f.read(), "the same palette as on Linux")


def check_msi(installer, x64=False):
    summary = subprocess.run(["msiinfo", "suminfo", installer], capture_output=True, text=True)
    check(summary.returncode == 0, "msiinfo suminfo: %s" % summary.stderr)
    template, machine_wanted = ("x64;1033", 0x8664) if x64 else ("Intel;1033", 0x14C)
    check("Template: " + template in summary.stdout,
          "%s installer: %s" % (template, summary.stdout))
    check("Subject: Quorvel %s" % VERSION in summary.stdout, "the installer's version")
    table = subprocess.run(["msiinfo", "export", installer, "File"], capture_output=True, text=True)
    names = sorted(line.split("\t")[2] for line in table.stdout.splitlines()[3:] if line)
    check(names == ["QebPalette.bmp", "Quorvel.exe", "QuorvelThumbnail.dll", "README.txt"],
          "installer files: %r" % names)
    # Explorer loads only a handler of its own architecture.
    extracted = tempfile.mkdtemp(prefix="quorvel-msi-")
    try:
        subprocess.run(["msiextract", "-C", extracted, installer], capture_output=True, check=True)
        dlls = [os.path.join(d, n) for d, _, files in os.walk(extracted) for n in files
                if n == "QuorvelThumbnail.dll"]
        check(len(dlls) == 1, "QuorvelThumbnail.dll extracted: %r" % dlls)
        if dlls:
            with open(dlls[0], "rb") as f:
                dll = f.read()
            pe = struct.unpack_from("<I", dll, 0x3C)[0]
            machine = struct.unpack_from("<H", dll, pe + 4)[0]
            check(dll[pe:pe + 4] == b"PE\0\0" and machine == machine_wanted,
                  "QuorvelThumbnail.dll of %s is for machine %#x" % (installer, machine))
    finally:
        shutil.rmtree(extracted, ignore_errors=True)


def main():
    packages = sys.argv[1]
    scratch = tempfile.mkdtemp(prefix="quorvel-package-")
    try:
        palette = check_deb(os.path.join(packages, DEB), scratch)
        if palette:
            check_zip(os.path.join(packages, ZIP), palette)
        check_msi(os.path.join(packages, MSI))
        check_msi(os.path.join(packages, MSI64), x64=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        sys.exit(1)
    print("packages: ok")


if __name__ == "__main__":
    main()
