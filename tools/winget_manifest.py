#!/usr/bin/env python3
"""Writes the winget manifest (version, installer and default-locale files)
of a built VANTIRO_Setup.exe, from the templates in packaging/winget/.

Usage: winget_manifest.py <VANTIRO_Setup.exe> <download URL> <output folder>

The version is the ProductVersion string of the program's own version
block, read from the file itself, so the manifest describes exactly the
file whose SHA-256 it carries, whatever the build it came from. Standard
library only, so that a release machine needs nothing but Python.
"""

import hashlib
import pathlib
import re
import struct
import sys

TEMPLATES = pathlib.Path(__file__).resolve().parent.parent / "packaging" / "winget"
TEMPLATE_NOTE = re.compile(r"^# Template:.*\n", re.MULTILINE)
PLACEHOLDER = re.compile(r"\{\{(\w+)\}\}")

# The manifest schema's own patterns for the filled-in values.
URL_PATTERN = re.compile(r"^[Hh][Tt][Tt][Pp][Ss]?://.+$")
VERSION_PATTERN = re.compile(r'^[^\\/:*?"<>|\x01-\x1f]+$')

RT_VERSION = 16
PE32_PLUS = 0x20B
RESOURCE_DIRECTORY_INDEX = 2


class ManifestError(Exception):
    pass


def _unpack(data, fmt, offset, what):
    size = struct.calcsize(fmt)
    if offset < 0 or offset + size > len(data):
        raise ManifestError(f"{what} lies outside the file")
    return struct.unpack_from(fmt, data, offset)


def _resource_section(data):
    """The resource directory's file offset, and a function mapping an RVA
    inside the image to its file offset."""
    if data[:2] != b"MZ":
        raise ManifestError("not a Windows program (no MZ header)")
    (pe_offset,) = _unpack(data, "<I", 0x3C, "the PE header offset")
    if data[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise ManifestError("not a Windows program (no PE signature)")
    sections, optional_size = _unpack(data, "<H12xH", pe_offset + 6, "the COFF header")
    optional = pe_offset + 24
    (magic,) = _unpack(data, "<H", optional, "the optional header")
    if magic != PE32_PLUS:
        raise ManifestError("not a 64-bit Windows program")
    resource_rva, _ = _unpack(data, "<II", optional + 112 + 8 * RESOURCE_DIRECTORY_INDEX,
                              "the resource directory entry")
    table = optional + optional_size
    spans = []
    for index in range(sections):
        virtual_size, virtual_address, raw_size, raw_offset = _unpack(
            data, "<8xIIII", table + 40 * index, "the section table")
        spans.append((virtual_address, max(virtual_size, raw_size), raw_offset))

    def file_offset(rva):
        for virtual_address, size, raw_offset in spans:
            if virtual_address <= rva < virtual_address + size:
                return raw_offset + rva - virtual_address
        raise ManifestError(f"address 0x{rva:x} lies in no section")

    if resource_rva == 0:
        raise ManifestError("the program has no resources")
    return file_offset(resource_rva), file_offset


def _first_entry(data, root, directory, wanted_id=None):
    named, ids = _unpack(data, "<12xHH", directory, "a resource directory")
    for index in range(named + ids):
        name, target = _unpack(data, "<II", directory + 16 + 8 * index, "a resource entry")
        if wanted_id is not None and (name & 0x80000000 or name != wanted_id):
            continue
        return root + (target & 0x7FFFFFFF), bool(target & 0x80000000)
    return None, False


def _version_block(data):
    root, file_offset = _resource_section(data)
    entry, is_directory = _first_entry(data, root, root, RT_VERSION)
    if entry is None:
        raise ManifestError("the program has no version block")
    # Type, then name, then language: the first of each.
    while is_directory:
        entry, is_directory = _first_entry(data, root, entry)
        if entry is None:
            raise ManifestError("the version resource is empty")
    rva, size = _unpack(data, "<II", entry, "the version resource")
    start = file_offset(rva)
    if start + size > len(data):
        raise ManifestError("the version resource lies outside the file")
    return data[start:start + size]


def _align4(offset):
    return (offset + 3) & ~3


def _blocks(block, start, end):
    """The children of a version block: (key, value bytes, text?, start, end)."""
    while start + 6 <= end:
        length, value_length, value_type = struct.unpack_from("<HHH", block, start)
        if length == 0 or start + length > end:
            raise ManifestError("the version block is damaged")
        key_end = start + 6
        while key_end + 1 < start + length and block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[start + 6:key_end].decode("utf-16-le", "replace")
        value_start = _align4(key_end + 2)
        value_size = value_length * 2 if value_type == 1 else value_length
        value = block[value_start:min(value_start + value_size, start + length)]
        children = _align4(value_start + value_size)
        yield key, value, value_type == 1, children, start + length
        start = _align4(start + length)


def version_strings(program_bytes):
    """Every string of the program's StringFileInfo tables, by name."""
    block = _version_block(program_bytes)
    strings = {}
    for key, _, _, children, end in _blocks(block, 0, len(block)):
        if key != "VS_VERSION_INFO":
            raise ManifestError("the version resource holds no VS_VERSION_INFO")
        for info_key, _, _, info_children, info_end in _blocks(block, children, end):
            if info_key != "StringFileInfo":
                continue
            for _, _, _, table_children, table_end in _blocks(block, info_children, info_end):
                for name, value, is_text, _, _ in _blocks(block, table_children, table_end):
                    if is_text:
                        strings[name] = value.decode("utf-16-le", "replace").split("\0")[0]
    return strings


def _yaml_quoted(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def manifest_files(program_bytes, url):
    """The three manifest files as {file name: text}."""
    version = version_strings(program_bytes).get("ProductVersion", "").strip()
    if not version:
        raise ManifestError("the version block has no ProductVersion")
    if not VERSION_PATTERN.match(version) or len(version) > 128:
        raise ManifestError(f'ProductVersion "{version}" cannot be a package version')
    if not URL_PATTERN.match(url) or len(url) > 2048:
        raise ManifestError(f'"{url}" is no http or https URL')
    values = {
        "Version": version,
        "InstallerUrl": url,
        "InstallerSha256": hashlib.sha256(program_bytes).hexdigest().upper(),
    }
    templates = sorted(TEMPLATES.glob("*.yaml"))
    if len(templates) != 3:
        raise ManifestError(f"{TEMPLATES} should hold the three manifest templates")
    files = {}
    for template in templates:
        text = TEMPLATE_NOTE.sub("", template.read_text(encoding="utf-8"))
        unknown = set(PLACEHOLDER.findall(text)) - values.keys()
        if unknown:
            raise ManifestError(f"{template.name}: no value for {', '.join(sorted(unknown))}")
        files[template.name] = PLACEHOLDER.sub(lambda m: _yaml_quoted(values[m.group(1)]), text)
    return files


def main(argv):
    if len(argv) != 4:
        print("Usage: winget_manifest.py <VANTIRO_Setup.exe> <download URL> <output folder>",
              file=sys.stderr)
        return 2
    program, url, output = pathlib.Path(argv[1]), argv[2], pathlib.Path(argv[3])
    try:
        files = manifest_files(program.read_bytes(), url)
    except (OSError, ManifestError) as error:
        print(f"winget_manifest.py: {program}: {error}", file=sys.stderr)
        return 1
    output.mkdir(parents=True, exist_ok=True)
    for name, text in files.items():
        (output / name).write_text(text, encoding="utf-8", newline="\n")
        print(output / name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
