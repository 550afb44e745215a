#!/usr/bin/env python3
"""Downloads one version of a Debian source package into a cache folder.

    fetch_debian_source.py CACHE PACKAGE VERSION FILE=SHA256 [FILE=SHA256 ...]

The files named (the upstream tarball and the Debian tarball) land in CACHE
and are checked against the SHA-256 sums given; files already there with
the right sums are kept, so a clone downloads them once. apt fetches them
first, through Debian's signed Sources index, with a private state folder
in CACHE: it needs neither root nor the system's apt sources. Where apt
cannot, they come straight from the archive's pool, then from the snapshot
archive, and the pinned sums stand in for the signature.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.request

SUITE = "bookworm"
ARCHIVE = "http://deb.debian.org/debian"
SNAPSHOT = "https://snapshot.debian.org/archive/debian/20261201T000000Z"
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


def missing(cache, files):
    return [name for name, want in files.items()
            if not os.path.isfile(os.path.join(cache, name))
            or sha256(os.path.join(cache, name)) != want]


def user_name():
    import pwd
    return pwd.getpwuid(os.getuid()).pw_name


def fetch_with_apt(cache, package, version):
    """apt's own download: the Sources index is verified by its signature
    and every file by the index's sums."""
    if not shutil.which("apt-get") or not os.path.isfile(KEYRING):
        return "apt-get or Debian's archive keyring is not installed"
    state = os.path.join(cache, "apt")
    os.makedirs(os.path.join(state, "lists", "partial"), exist_ok=True)
    os.makedirs(os.path.join(state, "cache", "archives", "partial"), exist_ok=True)
    with open(os.path.join(state, "debian-source.sources"), "w") as f:
        f.write(f"Types: deb-src\nURIs: {ARCHIVE}\nSuites: {SUITE}\n"
                f"Components: main\nSigned-By: {KEYRING}\n")
    options = []
    for option in (f"Dir::Etc::SourceList=/dev/null", f"Dir::Etc::SourceParts={state}",
                   f"Dir::State::Lists={state}/lists", f"Dir::Cache={state}/cache",
                   "Dir::State::status=/dev/null", "Debug::NoLocking=1",
                   # The downloads run as whoever runs the build.
                   f"APT::Sandbox::User={user_name()}"):
        options += ["-o", option]
    try:
        for command in (["update"], ["source", "--download-only", f"{package}={version}"]):
            result = subprocess.run(["apt-get", "-qq"] + options + command, cwd=cache,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if result.returncode != 0:
                return "apt-get " + command[0] + " failed:\n" + result.stdout.strip()
    finally:
        # The index (tens of megabytes) is not needed once the files are here.
        shutil.rmtree(state, ignore_errors=True)
    return None


def fetch_directly(cache, package, files):
    """The pool's files over plain HTTP; the pinned sums check them."""
    pool = f"pool/main/{package[:4] if package.startswith('lib') else package[0]}/{package}"
    errors = []
    for name in missing(cache, files):
        for base in (ARCHIVE, SNAPSHOT):
            url = f"{base}/{pool}/{name}"
            try:
                with urllib.request.urlopen(url, timeout=60) as response, \
                        tempfile.NamedTemporaryFile(dir=cache, delete=False) as out:
                    shutil.copyfileobj(response, out)
                os.replace(out.name, os.path.join(cache, name))
                if sha256(os.path.join(cache, name)) == files[name]:
                    break
                errors.append(f"{url}: the file's SHA-256 sum is not the one expected")
            except OSError as error:
                errors.append(f"{url}: {error}")
    return errors


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    cache, package, version = sys.argv[1:4]
    files = dict(arg.split("=", 1) for arg in sys.argv[4:])
    os.makedirs(cache, exist_ok=True)
    if not missing(cache, files):
        return
    print(f"Downloading Debian's source package {package} {version} into {cache}", flush=True)
    apt_error = fetch_with_apt(cache, package, version)
    errors = [] if apt_error is None else [apt_error]
    if missing(cache, files):
        errors += fetch_directly(cache, package, files)
    left = missing(cache, files)
    if left:
        sys.exit(f"Could not download Debian's source package {package} {version} "
                 f"({', '.join(left)}). The first build of the Windows programs needs the "
                 f"network once, to fetch it from {ARCHIVE}; later builds of this clone use "
                 f"the copy in {cache}.\n" + "\n".join(errors))


if __name__ == "__main__":
    main()
