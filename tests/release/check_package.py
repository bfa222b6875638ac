#!/usr/bin/env python3
"""Checks the integrators' zip that CPack made.

    check_package.py <zip> <record of the checked library> <CHANGELOG.md> <LICENSE> [--with=NAME ...]

- The zip holds exactly one folder named like the zip, with exactly the
  files below (the bridge kit among them: the example host's source, the
  probe library and the conformance check), and the example host's build
  when --with= names it; its name carries the version of the top released
  heading of CHANGELOG.md.
- Its DLL is the very file that the export check passed (the record it
  wrote), stripped (no symbols, no debug sections), without a link
  timestamp, with a version resource that names the same version, the
  product, the file and the copyright line of LICENSE, and a debug link to
  the VantleSidecar.dll.debug beside the zip (its name and CRC-32).
- Every text, SHA256SUMS included, has CRLF line ends; SHA256SUMS lists the
  SHA-256 of every other file, as sha256sum writes it.
- README.txt says first what it is, for whom, and that the platform cannot
  load the DLL without a bridge.
- The documents stand alone: every path of the zip that README.txt, the
  bridge guide, the header and the example name (include/..., examples/...,
  bin/..., docs/...) is a file or folder of the zip, and none of them names
  the source tree's folders or programs; the guide's line count of the
  example host and its count of the checker's rules, and README.txt's, are
  true.
- The zip's own .sha256 file beside it matches the zip.
"""
import hashlib
import pathlib
import re
import struct
import sys
import zipfile
import zlib

import pefile

FILES = {
    "README.txt", "VantleSidecar.dll", "LICENSE.txt", "SHA256SUMS",
    "include/vantle_host.h", "docs/host-bridge.md",
    "docs/api/openapi.json", "docs/api/fill.schema.json", "docs/api/position.schema.json",
    "docs/api/answer.schema.json", "docs/api/sidecar.schema.json",
    "examples/minimal_host.c", "bin/VantleProbe.dll", "bin/vantle-bridge-check.exe",
    "bin/vantle-standin-app.exe", "CHANGELOG.md",
}
# The documents that an integrator reads, and what they must not point at:
# the source tree's folders and the programs that only it builds.
DOCUMENTS = ("README.txt", "docs/host-bridge.md", "include/vantle_host.h", "examples/minimal_host.c")
SOURCE_ONLY = ("build/", "build\\", "tools/", "tools\\", "src/", "src\\", "vantle-sim",
               "vantle-refapp", "memory_host", "memhost", ".so ", ".so`")
# The example host's Windows build, when the build makes it.
OPTIONAL_FILES = {"bin/vantle-minimal-host.exe"}
TEXT_SUFFIXES = (".txt", ".md", ".h", ".c", ".json")
DEBUG_FILE = "VantleSidecar.dll.debug"


def fail(text):
    print(f"FAIL: {text}", file=sys.stderr)
    sys.exit(1)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def changelog_version(path):
    """The version of the first "## X.Y.Z" heading, and whether another
    heading ("## Unreleased") stands above it."""
    headings = [line for line in pathlib.Path(path).read_text(encoding="utf-8").splitlines()
                if line.startswith("## ")]
    for index, heading in enumerate(headings):
        match = re.match(r"## (\d+\.\d+\.\d+)( |$)", heading)
        if match:
            return match.group(1), index > 0
    fail(f"{path} has no heading of a released version")


def section_name(pe, section, data):
    """The section's name; a name of more than eight bytes stands in the
    COFF string table and the header holds "/offset"."""
    name = section.Name.rstrip(b"\0").decode("ascii")
    if not name.startswith("/"):
        return name
    table = pe.FILE_HEADER.PointerToSymbolTable + pe.FILE_HEADER.NumberOfSymbols * 18
    start = table + int(name[1:])
    return data[start:data.index(b"\0", start)].decode("ascii")


def check_dll(data, version, copyright_line, debug_data):
    pe = pefile.PE(data=data)
    if pe.FILE_HEADER.TimeDateStamp != 0:
        fail(f"the DLL carries a link timestamp ({pe.FILE_HEADER.TimeDateStamp})")
    if pe.FILE_HEADER.NumberOfSymbols != 0:
        fail(f"the DLL is not stripped: {pe.FILE_HEADER.NumberOfSymbols} symbols")
    sections = {section_name(pe, section, data): section for section in pe.sections}
    debug_sections = sorted(name for name in sections if name.startswith(".debug"))
    if debug_sections:
        fail(f"the DLL holds debug sections {debug_sections}")

    link = sections.get(".gnu_debuglink")
    if link is None:
        fail("the DLL has no debug link (.gnu_debuglink)")
    link_data = link.get_data()[:link.Misc_VirtualSize]
    linked_name = link_data[:link_data.index(b"\0")].decode("ascii")
    (linked_crc,) = struct.unpack_from("<I", link_data, len(link_data) - 4)
    if linked_name != DEBUG_FILE:
        fail(f"the debug link names {linked_name!r}, not {DEBUG_FILE}")
    if linked_crc != zlib.crc32(debug_data):
        fail(f"the debug link's CRC-32 is not that of the {DEBUG_FILE} beside the zip")

    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = [int(part) for part in version.split(".")] + [0]
    packed = ((numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3])
    for field in ("File", "Product"):
        found = (getattr(fixed, f"{field}VersionMS"), getattr(fixed, f"{field}VersionLS"))
        if found != packed:
            fail(f"the DLL's fixed {field.lower()} version is {found}, not {version}")
    strings = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({key.decode(): value.decode() for key, value in table.entries.items()})
    expected = {
        "FileVersion": version, "ProductVersion": version, "ProductName": "Vantle Fill Forwarder",
        "OriginalFilename": "VantleSidecar.dll", "LegalCopyright": copyright_line,
    }
    for key, value in expected.items():
        if strings.get(key) != value:
            fail(f"the DLL's version resource has {key} {strings.get(key)!r}, not {value!r}")
    if not strings.get("FileDescription"):
        fail("the DLL's version resource has no FileDescription")
    return strings


def check_documents(contents, files):
    """The documents name only what the zip holds, and their figures hold."""
    for name in DOCUMENTS:
        text = contents[name].decode("utf-8")
        for word in SOURCE_ONLY:
            if word in text:
                fail(f"{name} names {word.strip()!r}, which the zip does not hold")
        for match in re.finditer(r"(?<![\w./\\-])((?:include|examples|bin|docs)[\\/][\w.\\/-]*)", text):
            path = match.group(1).replace("\\", "/").rstrip(".,;:")
            if path.endswith("/"):
                known = any(file.startswith(path) for file in files)
            else:
                known = path in files or any(file.startswith(path + "/") for file in files)
            if not known:
                fail(f"{name} names {match.group(1)}, which is not in the zip")
    guide = contents["docs/host-bridge.md"].decode("utf-8")
    lines = contents["examples/minimal_host.c"].count(b"\n")
    stated = re.search(r"a complete host in (\d+) lines of C", guide)
    if stated is None or int(stated.group(1)) != lines:
        fail(f"the guide's line count of the example host is not its {lines} lines")
    rules = guide.count("\nPASS  ")
    if f"{rules} of {rules} rules pass" not in guide:
        fail(f"the guide's sample verdicts list {rules} rules but do not sum them up so")
    if f"all {rules} rules" not in contents["README.txt"].decode("utf-8"):
        fail(f"README.txt does not say that the example host passes all {rules} rules")


def main(zip_path, record_path, changelog_path, license_path, optional_files):
    zip_path = pathlib.Path(zip_path)
    version, unreleased_above = changelog_version(changelog_path)
    package_version = f"{version}-unreleased" if unreleased_above else version
    top = zip_path.name.removesuffix(".zip")
    if top != f"VantleSidecar-{package_version}-win64":
        fail(f"the zip is named {zip_path.name}; CHANGELOG.md gives version {package_version}")
    unknown = set(optional_files) - OPTIONAL_FILES
    if unknown:
        fail(f"--with names files that are not part of the bridge kit: {sorted(unknown)}")
    expected_files = FILES | set(optional_files)

    record = pathlib.Path(record_path).read_text().split()
    if len(record) != 2 or record[1] != "VantleSidecar.dll":
        fail(f"the export check's record is not one line for VantleSidecar.dll: {record}")

    with zipfile.ZipFile(zip_path) as archive:
        bad = archive.testzip()
        if bad is not None:
            fail(f"{bad} in the zip is damaged")
        names = [info.filename for info in archive.infolist() if not info.is_dir()]
        found = set()
        for name in names:
            folder, _, file_name = name.partition("/")
            if folder != top:
                fail(f"{name}: every file belongs in the folder {top}/")
            found.add(file_name)
        if found != expected_files or len(names) != len(expected_files):
            fail(f"the zip's files differ: missing {sorted(expected_files - found)}, "
                 f"unexpected {sorted(found - expected_files)}")
        contents = {name: archive.read(f"{top}/{name}") for name in expected_files}

    dll_hash = sha256(contents["VantleSidecar.dll"])
    if dll_hash != record[0]:
        fail(f"the zip's VantleSidecar.dll ({dll_hash}) is not the checked build output ({record[0]})")
    debug_path = zip_path.with_name(DEBUG_FILE)
    if not debug_path.is_file():
        fail(f"no {DEBUG_FILE} beside the zip")
    copyright_line = next(line for line in pathlib.Path(license_path).read_text().splitlines()
                          if line.startswith("Copyright "))
    strings = check_dll(contents["VantleSidecar.dll"], version, copyright_line, debug_path.read_bytes())

    for name in sorted(expected_files):
        if name.endswith(TEXT_SUFFIXES) or name == "SHA256SUMS":
            text = contents[name]
            if text.count(b"\n") == 0 or text.count(b"\n") != text.count(b"\r\n"):
                fail(f"{name} does not have CRLF line ends throughout")

    listed = {}
    for line in contents["SHA256SUMS"].decode("ascii").split("\r\n")[:-1]:
        digest, sep, name = line.partition("  ")
        if not sep or not re.fullmatch(r"[0-9a-f]{64}", digest) or name in listed:
            fail(f"SHA256SUMS line not in sha256sum's form: {line!r}")
        listed[name] = digest
    if set(listed) != expected_files - {"SHA256SUMS"}:
        fail(f"SHA256SUMS lists {sorted(listed)}")
    for name, digest in listed.items():
        if sha256(contents[name]) != digest:
            fail(f"SHA256SUMS is wrong for {name}")

    check_documents(contents, expected_files)
    readme = contents["README.txt"].decode("utf-8")
    opening = " ".join(readme.split("What is in this folder")[0].split())
    for needed in ("What this is:", "Who it is for:", "The platform cannot load VantleSidecar.dll by itself",
                   "bridge"):
        if needed not in opening:
            fail(f"README.txt does not open with {needed!r}")
    for needed in (version, "2911", "sierra/1.5.0", "vantle-bridge-check.exe", "VantleProbe.dll",
                   "vantle-standin-app.exe", "x86_64-w64-mingw32-gcc", "ws2_32", "-lpthread",
                   r"%LOCALAPPDATA%\Vantle\logs\sidecar-sierrachart.log",
                   "Forward only these accounts (comma-separated; blank = all)"):
        if needed not in readme:
            fail(f"README.txt does not mention {needed}")

    sums_file = zip_path.with_name(zip_path.name + ".sha256")
    if sums_file.read_text().split()[0] != sha256(zip_path.read_bytes()):
        fail(f"{sums_file.name} does not match the zip")

    print(f"{zip_path.name}: {len(found)} files; VantleSidecar.dll {dll_hash} as checked, "
          f"version {strings['FileVersion']}, stripped, debug link to {DEBUG_FILE}")


if __name__ == "__main__":
    # An optional part that the build lacks comes as an empty argument.
    arguments = [argument for argument in sys.argv[1:] if argument and not argument.startswith("--with=")]
    optional = [argument.removeprefix("--with=") for argument in sys.argv[1:] if argument.startswith("--with=")]
    if len(arguments) != 4:
        fail("usage: check_package.py <zip> <record> <CHANGELOG.md> <LICENSE> [--with=NAME ...]")
    main(*arguments, optional_files=optional)
