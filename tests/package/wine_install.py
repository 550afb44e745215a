"""What the installer tests under wine share (check_msi.py, check_setup.py):
a wine prefix to install into, the registry as the installers leave it, and
the checks both installers must pass: the files, shortcuts and keys of an
installation, the file type's and the folder verb's commands run on a TIL
file, the user's palette kept by an upgrade and an uninstall, an upgrade while another
program holds the thumbnail handler loaded, another program's .til
association left alone, and nothing left after the uninstall.

Both install for the user who runs them, into
%LOCALAPPDATA%\\Programs\\Quorvel, with their keys under HKCU.
"""
import contextlib
import os
import subprocess
import tempfile

# The sample animation the GIF verb is tried on.
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sample",
                      "bounce.til")

CLASSES = r"HKCU\Software\Classes"
# The registry entries an installation makes: (key, value name or None for
# the default value, expected data with [INSTALLDIR] for the folder).
KEYS = [
    (CLASSES + r"\.til\OpenWithProgids", "Quorvel.TilFile", ""),
    (CLASSES + r"\Quorvel.TilFile", None, "TIL sprite container"),
    (CLASSES + r"\Quorvel.TilFile\DefaultIcon", None, '"[INSTALLDIR]Quorvel.exe",0'),
    (CLASSES + r"\Quorvel.TilFile\shell", None, "unpack"),
    (CLASSES + r"\Quorvel.TilFile\shell\unpack", None, "Unpack"),
    (CLASSES + r"\Quorvel.TilFile\shell\unpack\command", None, '"[INSTALLDIR]Quorvel.exe" "%1"'),
    (CLASSES + r"\Quorvel.TilFile\shell\gif", None, "Make animated GIF"),
    (CLASSES + r"\Quorvel.TilFile\shell\gif\command", None,
     '"[INSTALLDIR]Quorvel.exe" :gif "%1"'),
    (CLASSES + r"\Directory\shell\Quorvel.Pack", None, "Pack into TIL"),
    (CLASSES + r"\Directory\shell\Quorvel.Pack", "AppliesTo", 'System.ItemNameDisplay:~>".cadres"'),
    (CLASSES + r"\Directory\shell\Quorvel.Pack\command", None, '"[INSTALLDIR]Quorvel.exe" "%1"'),
]
# Explorer's thumbnail handler: its class, and the .til type's entry for
# the thumbnail handler interface (IThumbnailProvider) naming it.
HANDLER = "{E8049753-E59D-40AD-A760-CB3200409EB4}"
KEYS += [
    (CLASSES + r"\.til\ShellEx\{e357fccd-a995-4576-b01f-234630154e96}", None, HANDLER),
    (CLASSES + r"\CLSID\%s" % HANDLER, None, "Quorvel TIL thumbnail handler"),
    (CLASSES + r"\CLSID\%s\InprocServer32" % HANDLER, None,
     "[INSTALLDIR]QuorvelThumbnail-[VERSION].dll"),
    (CLASSES + r"\CLSID\%s\InprocServer32" % HANDLER, "ThreadingModel", "Apartment"),
]
# Keys that must be gone after the uninstall (parents of the above included).
REMOVED_KEYS = [CLASSES + r"\.til", CLASSES + r"\Quorvel.TilFile",
                CLASSES + r"\Quorvel.TilFile\shell\gif", CLASSES + r"\CLSID\%s" % HANDLER,
                CLASSES + r"\Directory\shell\Quorvel.Pack", r"HKCU\Software\Quorvel",
                r"HKLM\Software\Quorvel"]
UNINSTALL_KEYS = [r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                  r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"]
# The keys the tests read the registry under.
EXPORTED_ROOTS = [CLASSES, r"HKCU\Software\Quorvel", r"HKLM\Software\Quorvel",
                  r"HKLM\Software\Classes\.til"] + UNINSTALL_KEYS
# Another program's association, made before Quorvel is installed: the
# user's own or the machine's.
OTHER_ASSOCIATIONS = [CLASSES + r"\.til", r"HKLM\Software\Classes\.til"]


class Checks:
    """The failed checks, printed as they fail."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, what):
        if not condition:
            self.failures.append(what)
            print("FAILED:", what)

    def status(self, installer):
        """The check's exit status, with a line for the installer that
        passed every check."""
        if self.failures:
            return 1
        print("%s: installed, associated, upgraded and removed as expected" % installer)
        return 0


def windows_name(name):
    """The name of a file of the host as wine's programs see it."""
    return "Z:" + name.replace("/", "\\")


def parse_reg(text):
    """The keys of a .reg export: {key: {value name or None: data}}, the
    key names as `reg` takes them (HKCU, HKLM) and in lower case; string
    values only, which are all the installers write besides flags."""
    keys, values = {}, None
    short = {"HKEY_CURRENT_USER": "HKCU", "HKEY_LOCAL_MACHINE": "HKLM"}
    for line in text.splitlines():
        if line.startswith("[") and line.endswith("]"):
            root, _, rest = line[1:-1].partition("\\")
            values = keys.setdefault((short.get(root, root) + "\\" + rest).lower(), {})
        elif values is not None and "=" in line:
            if line.startswith("@="):
                name, data = None, line[2:]
            elif line.startswith('"'):
                end = line.index('"=', 1)
                name, data = line[1:end].replace('\\\\', '\\'), line[end + 2:]
            else:
                continue
            if data.startswith('"') and data.endswith('"'):
                data = data[1:-1].replace('\\"', '"').replace('\\\\', '\\')
            values[name] = data
    return keys


class Registry:
    """A snapshot of the registry (Wine.registry)."""

    def __init__(self, keys):
        self.keys = keys

    def query(self, key, name):
        """The data of a value, or None when it is missing."""
        return self.keys.get(key.lower(), {}).get(name)

    def key_exists(self, key):
        return key.lower() in self.keys

    def installed_versions(self):
        """The versions of Quorvel that the system lists as installed."""
        versions = []
        for key, values in sorted(self.keys.items()):
            parent = key.rpartition("\\")[0]
            if parent in [u.lower() for u in UNINSTALL_KEYS] and values.get("DisplayName") == "Quorvel":
                versions.append(values.get("DisplayVersion"))
        return versions


class Wine:
    def __init__(self, prefix):
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                        # No menu entries in the host's desktop for the
                        # shortcuts the installer makes.
                        WINEDLLOVERRIDES="winemenubuilder.exe=d")
        self.drive_c = os.path.join(prefix, "drive_c")
        self.scratch = os.path.dirname(prefix)
        user = os.environ.get("USER", "root")
        self.install_dir = os.path.join(self.drive_c, "users", user, "AppData", "Local",
                                        "Programs", "Quorvel")
        self.windows_install_dir = "C:\\users\\%s\\AppData\\Local\\Programs\\Quorvel\\" % user
        roaming = os.path.join(self.drive_c, "users", user, "AppData", "Roaming", "Microsoft",
                               "Windows")
        self.shortcuts = [os.path.join(roaming, "SendTo", "Quorvel.lnk"),
                          os.path.join(roaming, "Start Menu", "Programs", "Quorvel.lnk")]

    def run(self, *arguments, timeout=300):
        # The output goes through files, not pipes: a program that the one
        # run starts in the background (wine's explorer.exe, for the
        # desktop) keeps the pipes open as long as wine runs, which is
        # longer than the program while a holder (hold) runs.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            status = subprocess.run(["wine", *arguments], env=self.env, stdout=out, stderr=err,
                                    timeout=timeout).returncode
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(arguments, status, out.read(), err.read())

    def registry(self):
        """The keys the installers write, and their parents, as they are now:
        exported by one start of wine, as each start is slow."""
        exports = []
        for n, root in enumerate(EXPORTED_ROOTS):
            name = os.path.join(self.scratch, "export%d.reg" % n)
            if os.path.exists(name):
                os.remove(name)
            exports.append((root, name))
        # A batch file, as wine's command line would mangle the quotes.
        batch = os.path.join(self.scratch, "export.cmd")
        with open(batch, "w") as f:
            for root, name in exports:
                f.write('reg export %s "%s" /y\r\n' % (root, windows_name(name)))
        self.run("cmd", "/c", windows_name(batch))
        keys = {}
        for _, name in exports:
            if os.path.exists(name):
                with open(name, "rb") as f:
                    keys.update(parse_reg(f.read().decode("utf-16")))
        return Registry(keys)

    def set_default(self, key, data):
        return self.run("reg", "add", key, "/ve", "/d", data, "/f").returncode == 0

    def delete_key(self, key):
        self.run("reg", "delete", key, "/f")

    def wait(self):
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=300)

    @contextlib.contextmanager
    def hold(self, checker, name):
        """Runs the thumbnail check's --hold on a file of the host, a DLL it
        keeps loaded or another file it keeps open, for the time of the
        with block (which must not wait for wine to end)."""
        holder = subprocess.Popen(["wine", checker, "--hold", windows_name(name)], env=self.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            line = holder.stdout.readline().decode("utf-8", "replace")
            if not line.startswith("holding "):
                raise RuntimeError("the holder of %s: %r" % (name, line))
            yield
        finally:
            holder.stdin.close()
            holder.wait(timeout=300)


def til_file(count, width, height):
    frames = bytes((k * 37 + i * 11 + 5) % 256 for k in range(count) for i in range(width * height))
    return bytes([count, 0, width, 0, height, 0]) + frames


def handler_file(version):
    """The thumbnail handler's file: its name carries the version."""
    return "QuorvelThumbnail-%s.dll" % version


def check_installed(wine, check, files, version):
    """The files (with the handler of VERSION), shortcuts and keys of an
    installation of VERSION, listed in Apps, and its .til default, which is
    Quorvel's where no other program held it."""
    for name in files + (handler_file(version),):
        check(os.path.isfile(os.path.join(wine.install_dir, name)), "installed " + name)
    for shortcut in wine.shortcuts:
        check(os.path.isfile(shortcut), "shortcut " + shortcut)
    registry = wine.registry()
    for key, name, expected in KEYS:
        data = registry.query(key, name)
        expected = expected.replace("[INSTALLDIR]", wine.windows_install_dir)
        check(data == expected.replace("[VERSION]", version),
              "%s %s: %r" % (key, name or "(default)", data))
    default = registry.query(CLASSES + r"\.til", None)
    check(default == "Quorvel.TilFile", ".til default: %r" % default)
    check(registry.installed_versions() == [version],
          "Apps lists %s, not %s" % (registry.installed_versions(), version))
    return registry


def mirror_user_classes(wine, registry):
    """Windows' HKEY_CLASSES_ROOT, where Explorer and COM look for the
    handler, is the user's classes over the machine's; wine's is the
    machine's alone. The handler's keys, which the installers write into the
    user's classes, are copied into the machine's for the checks; they must
    be taken away (unmirror_user_classes) before the uninstall's check."""
    for key, name, _ in KEYS:
        if "CLSID" not in key and "ShellEx" not in key:
            continue
        data = registry.query(key, name)
        machine_key = key.replace(CLASSES, r"HKLM\Software\Classes", 1)
        value = ["/v", name] if name else ["/ve"]
        wine.run("reg", "add", machine_key, *value, "/d", data or "", "/f")


def unmirror_user_classes(wine):
    for key in (r"HKLM\Software\Classes\CLSID\%s" % HANDLER, r"HKLM\Software\Classes\.til"):
        wine.delete_key(key)


def check_handler_used(wine, check, checker, work, version):
    """The class of the .til type's thumbnail handler entry, created as
    Explorer creates it, runs the code of VERSION's handler file, and makes
    a thumbnail."""
    os.makedirs(work, exist_ok=True)
    til = os.path.join(work, "used.til")
    with open(til, "wb") as f:
        f.write(til_file(1, 3, 2))
    mirror_user_classes(wine, wine.registry())
    result = wine.run(checker, windows_name(til), "64", windows_name(til + ".bgra"))
    unmirror_user_classes(wine)
    text = result.stdout.decode("utf-8", "replace")
    module = [line[7:] for line in text.splitlines() if line.startswith("module ")]
    check(result.returncode == 0 and
          [m.lower() for m in module] == [(wine.windows_install_dir
                                           + handler_file(version)).lower()],
          "the handler used is %s's: status %d, %r" % (version, result.returncode, text))


def command_words(command, argument):
    """The words of a verb's command line, split at spaces outside double
    quotes, with %1 replaced by the argument."""
    words, word, quoted, started = [], "", False, False
    for c in command:
        if c == '"':
            quoted, started = not quoted, True
        elif c == " " and not quoted:
            if started:
                words.append(word)
            word, started = "", False
        else:
            word, started = word + c, True
    if started:
        words.append(word)
    return [argument if w == "%1" else w for w in words]


def gif_blocks(gif):
    """What a GIF file holds, walked block by block: (whether the
    NETSCAPE2.0 block loops it forever, the delay of each image in
    hundredths of a second). Raises ValueError on a damaged file."""
    if gif[:6] != b"GIF89a":
        raise ValueError("no GIF89a header: %r" % gif[:6])
    flags = gif[10]
    at = 13 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0)
    loops, delays, delay = False, [], None

    def sub_blocks(at):
        data = b""
        while gif[at]:
            data += gif[at + 1:at + 1 + gif[at]]
            at += 1 + gif[at]
        return data, at + 1

    while gif[at] != 0x3B:
        if gif[at] == 0x21:
            label = gif[at + 1]
            data, at = sub_blocks(at + 2)
            if label == 0xFF and data == b"NETSCAPE2.0\x01\x00\x00":
                loops = True
            elif label == 0xF9 and len(data) == 4:
                delay = int.from_bytes(data[1:3], "little")
        elif gif[at] == 0x2C:
            flags = gif[at + 9]
            at += 10 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0) + 1  # the LZW code size
            _, at = sub_blocks(at)
            delays.append(delay)
            delay = None
        else:
            raise ValueError("unknown block 0x%02x at %d" % (gif[at], at))
    return loops, delays


def check_gif_verb(wine, check, work, registry):
    """The file type's Make animated GIF command on the sample writes a
    looping GIF of every frame beside it, which packs back into the sample."""
    with open(SAMPLE, "rb") as f:
        sample = f.read()
    til = os.path.join(work, "bounce.til")
    with open(til, "wb") as f:
        f.write(sample)
    command = registry.query(CLASSES + r"\Quorvel.TilFile\shell\gif\command", None) or ""
    words = command_words(command, windows_name(til))
    check(len(words) == 3 and words[1] == ":gif", "the GIF verb's command: %r" % command)
    result = wine.run(*words)
    check(result.returncode == 0, "the GIF verb's command: status %d" % result.returncode)
    try:
        with open(til + ".gif", "rb") as f:
            loops, delays = gif_blocks(f.read())
    except (OSError, ValueError, IndexError) as error:
        check(False, "the GIF made by the verb: %s" % error)
        return
    check(loops, "the GIF loops forever")
    frames = int.from_bytes(sample[0:2], "little")
    check(delays == [10] * frames, "one image of 100 ms a frame (%d): %s" % (frames, delays))
    os.remove(til)
    wine.run(words[0], windows_name(til + ".gif"))
    with open(til, "rb") as f:
        width, height = (int.from_bytes(sample[at:at + 2], "little") for at in (2, 4))
        check(f.read() == sample[:6 + frames * width * height],
              "the GIF packs back into the sample")


def check_commands(wine, check, work):
    """A double click on a TIL file runs the file type's Unpack command with
    the file as %1; the pack verb on the unpacked folder packs it back; the
    GIF verb makes an animated GIF of it."""
    os.makedirs(work)
    til = til_file(3, 4, 2)
    with open(os.path.join(work, "hero.til"), "wb") as f:
        f.write(til)
    registry = wine.registry()
    command = registry.query(CLASSES + r"\Quorvel.TilFile\shell\unpack\command", None) or ""
    til_name = windows_name(os.path.join(work, "hero.til"))
    program = command.split('"')[1] if command.count('"') >= 2 else ""
    wine.run(program, til_name)
    frames = sorted(os.listdir(os.path.join(work, "hero.til.cadres"))) \
        if os.path.isdir(os.path.join(work, "hero.til.cadres")) else []
    check(frames == [".quorvel-origin", "0000.bmp", "0001.bmp", "0002.bmp"],
          "unpacked by the file type: %s" % frames)
    # Gone, so that the pack makes it again (a TIL file changed since the
    # unpack is one the pack refuses to replace).
    os.remove(os.path.join(work, "hero.til"))
    pack = registry.query(CLASSES + r"\Directory\shell\Quorvel.Pack\command", None) or ""
    check(pack == command, "the pack verb runs the same program")
    wine.run(program, til_name + ".cadres")
    with open(os.path.join(work, "hero.til"), "rb") as f:
        check(f.read() == til, "packed back by the folder verb")
    check_gif_verb(wine, check, work, registry)


def remove_palette(wine):
    """What a user who wants no palette of their own left does after the
    uninstall kept it."""
    os.remove(os.path.join(wine.install_dir, "QebPalette.bmp"))
    os.rmdir(wine.install_dir)


def check_palette(wine, check, palette, what):
    with open(os.path.join(wine.install_dir, "QebPalette.bmp"), "rb") as f:
        check(f.read() == palette, "the user's palette is kept by " + what)


def change_palette(wine):
    """Puts the user's own palette in the place of the installed one (the
    installed one with another first colour); returns its bytes."""
    name = os.path.join(wine.install_dir, "QebPalette.bmp")
    with open(name, "rb") as f:
        palette = bytearray(f.read())
    # The colour table of a BMP starts after the 14-byte file header and
    # the info header, whose size is its first field.
    table = 14 + int.from_bytes(palette[14:18], "little")
    palette[table:table + 3] = bytes(255 - b for b in palette[table:table + 3])
    with open(name, "wb") as f:
        f.write(palette)
    return bytes(palette)


def check_removed(wine, check, palette=None):
    """Nothing of the installation left; but for the user's PALETTE, when
    given, which must be kept in the installation folder, alone."""
    if palette is None:
        check(not os.path.exists(wine.install_dir), "the installation folder is removed")
    else:
        left = sorted(os.listdir(wine.install_dir)) if os.path.isdir(wine.install_dir) else []
        check(left == ["QebPalette.bmp"], "the uninstall left %s, not the palette alone" % left)
        if left == ["QebPalette.bmp"]:
            with open(os.path.join(wine.install_dir, "QebPalette.bmp"), "rb") as f:
                check(f.read() == palette, "the uninstall kept the user's palette as it was")
    for shortcut in wine.shortcuts:
        check(not os.path.exists(shortcut), "removed " + shortcut)
    registry = wine.registry()
    for key in REMOVED_KEYS:
        check(not registry.key_exists(key), "removed " + key)
    check(registry.installed_versions() == [], "after the uninstall: %s"
          % registry.installed_versions())


def check_other_association(wine, check, install, uninstall):
    """Another program's .til default, the user's own or the machine's,
    survives the install and the uninstall; Quorvel is only listed among
    the programs that open .til files while it is installed."""
    for key in OTHER_ASSOCIATIONS:
        check(wine.set_default(key, "Other.TilFile"), "another program's association in " + key)
        install()
        registry = wine.registry()
        check(registry.query(key, None) == "Other.TilFile", "kept by the install: " + key)
        check(registry.query(CLASSES + r"\.til", None) in (None, "Other.TilFile"),
              "no .til default of Quorvel's beside " + key)
        check(registry.query(CLASSES + r"\.til\OpenWithProgids", "Quorvel.TilFile") == "",
              "listed among the programs that open .til files")
        uninstall()
        registry = wine.registry()
        check(registry.query(key, None) == "Other.TilFile", "kept by the uninstall: " + key)
        check(registry.query(CLASSES + r"\.til\OpenWithProgids", "Quorvel.TilFile") is None,
              "no longer listed among the programs that open .til files")
        check(not registry.key_exists(CLASSES + r"\Quorvel.TilFile"), "file type removed")
        wine.delete_key(key)
