#!/usr/bin/env python3
"""Reads the resources of a built Windows program back from its file and
checks them: the manifest (UTF-8 code page, supported systems, asInvoker,
long paths, DPI awareness), the version information (product, description,
the version of the project, which the usage text's first line and
--version show, copyright)
and the icon (16 to 256 pixels). Standard library only, so that it checks
the 32-bit program too, which nothing here runs.

Usage: check_resources.py PROGRAM.exe CMakeLists.txt (the project's, which names the version)
"""
import re
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class PeFile:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.resource_rva, _ = struct.unpack_from("<II", data, directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            size, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((rva, max(size, raw_size), raw))
        if not self.resource_rva:
            raise ValueError("no resources")
        self.root = self.offset(self.resource_rva)

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("address %#x outside the sections" % rva)

    def entries(self, directory):
        named, ids = struct.unpack_from("<HH", self.data, directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
            yield name, target

    def resources(self, kind):
        """{id: bytes} of the resources of one type, first language each."""
        found = {}
        for type_id, type_target in self.entries(self.root):
            if type_id != kind or not type_target & 0x80000000:
                continue
            for name, name_target in self.entries(self.root + (type_target & 0x7FFFFFFF)):
                languages = list(self.entries(self.root + (name_target & 0x7FFFFFFF)))
                leaf = self.root + languages[0][1]
                rva, size = struct.unpack_from("<II", self.data, leaf)
                start = self.offset(rva)
                found[name] = self.data[start:start + size]
        return found


def version_tree(block, at=0):
    """One node of a version resource: (key, value, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", block, at)
    end = at + length
    key_end = at + 6
    while block[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = block[at + 6:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    if kind == 1:  # text, counted in characters
        value = block[position:position + 2 * value_length].decode("utf-16-le").rstrip("\0")
        position += 2 * value_length
    else:
        value = block[position:position + value_length]
        position += value_length
    position = (position + 3) & ~3
    children = []
    while position < end:
        child = version_tree(block, position)
        children.append(child[:3])
        position = (position + child[3] + 3) & ~3
    return key, value, children, length


def main():
    program, project_file = sys.argv[1], sys.argv[2]
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    try:
        with open(program, "rb") as f:
            pe = PeFile(f.read())
    except (OSError, ValueError, struct.error) as e:
        print("%s: %s" % (program, e))
        return 1
    with open(project_file, encoding="utf-8") as f:
        shown = re.search(r"^project\(Quorvel VERSION ([0-9][0-9.]*)", f.read(), re.M).group(1)

    # The manifest.
    manifests = pe.resources(RT_MANIFEST)
    check(list(manifests) == [1], "one manifest, resource 1: %s" % list(manifests))
    if 1 in manifests:
        root = ET.fromstring(manifests[1])
        def texts(tag):
            return [e.text.strip() for e in root.iter() if e.tag.endswith("}" + tag) and e.text]
        check(texts("activeCodePage") == ["UTF-8"], "activeCodePage UTF-8")
        check(texts("longPathAware") == ["true"], "longPathAware true")
        check(texts("dpiAware") and texts("dpiAwareness"), "dpiAware and dpiAwareness")
        systems = {e.get("Id") for e in root.iter() if e.tag.endswith("}supportedOS")}
        check("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" in systems, "supportedOS Windows 10")
        check("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}" in systems, "supportedOS Windows 7")
        levels = [e.get("level") for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
        check(levels == ["asInvoker"], "requestedExecutionLevel asInvoker: %s" % levels)

    # The version information.
    versions = pe.resources(RT_VERSION)
    check(len(versions) == 1, "one version resource")
    for block in versions.values():
        key, fixed, children, _ = version_tree(block)
        check(key == "VS_VERSION_INFO", "version resource key")
        signature, _, ms, ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed)
        check(signature == 0xFEEF04BD, "fixed version information")
        quad = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        check(quad == shown + ".0", "file version %s, shown %s" % (quad, shown))
        check((product_ms, product_ls) == (ms, ls), "product version as the file version")
        strings = {}
        for name, _, tables in children:
            if name == "StringFileInfo":
                for _, _, values in tables:
                    strings.update({k: v for k, v, _ in values})
        check(strings.get("ProductName") == "Quorvel", "ProductName")
        check("TIL" in strings.get("FileDescription", ""), "FileDescription")
        check(strings.get("FileVersion") == shown, "FileVersion %s" % strings.get("FileVersion"))
        check(strings.get("ProductVersion") == shown, "ProductVersion")
        check(strings.get("LegalCopyright", "").startswith("Copyright"), "LegalCopyright")
        check(strings.get("OriginalFilename") == "Quorvel.exe", "OriginalFilename")

    # The icon: one group with every size from 16 to 256, each image present.
    groups = pe.resources(RT_GROUP_ICON)
    images = pe.resources(RT_ICON)
    check(len(groups) == 1, "one icon group")
    for group in groups.values():
        _, kind, count = struct.unpack_from("<HHH", group)
        check(kind == 1, "icon group type")
        sizes = []
        for i in range(count):
            width, height, _, _, _, bits, size, image = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            sizes.append(width or 256)
            check(width == height, "square icon image")
            check(image in images and len(images[image]) == size, "icon image %d present" % image)
        check(sorted(sizes) == [16, 24, 32, 48, 64, 128, 256], "icon sizes %s" % sorted(sizes))

    if failures:
        for failure in failures:
            print("%s: %s" % (program, failure))
        return 1
    print("%s: manifest, version %s and icon as expected" % (program, shown))
    return 0


if __name__ == "__main__":
    sys.exit(main())
