#!/usr/bin/env python3
"""Checks the release zip that CPack made.

    check_package.py <zip> <record of the checked library>

The zip must hold exactly one folder named like the zip, with the study DLL,
README.txt, LICENSE.txt and SHA256SUMS; SHA256SUMS must list the SHA-256 of
each of the other three files, and the DLL must have the same SHA-256 as
the build output that the export check passed (the record it wrote). The
zip's own .sha256 file beside it must match the zip.
"""
import hashlib
import pathlib
import sys
import zipfile

EXPECTED = {"VantleSidecar.dll", "README.txt", "LICENSE.txt", "SHA256SUMS"}


def fail(text):
    print(f"FAIL: {text}", file=sys.stderr)
    sys.exit(1)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def main(zip_path, record_path):
    zip_path = pathlib.Path(zip_path)
    top = zip_path.name.removesuffix(".zip")

    record = pathlib.Path(record_path).read_text().split()
    if len(record) != 2 or record[1] != "VantleSidecar.dll":
        fail(f"the export check's record is not one line for VantleSidecar.dll: {record}")
    checked_hash = record[0]

    with zipfile.ZipFile(zip_path) as archive:
        bad = archive.testzip()
        if bad is not None:
            fail(f"{bad} in the zip is damaged")
        names = [info.filename for info in archive.infolist() if not info.is_dir()]
        found = set()
        for name in names:
            folder, _, file_name = name.partition("/")
            if folder != top or "/" in file_name:
                fail(f"{name}: every file belongs directly in the folder {top}/")
            found.add(file_name)
        if found != EXPECTED or len(names) != len(EXPECTED):
            fail(f"the zip holds {sorted(names)}; expected {top}/ with {sorted(EXPECTED)}")
        contents = {name: archive.read(f"{top}/{name}") for name in EXPECTED}

    dll_hash = sha256(contents["VantleSidecar.dll"])
    if dll_hash != checked_hash:
        fail(f"the zip's VantleSidecar.dll ({dll_hash}) is not the checked build output ({checked_hash})")

    listed = {}
    for line in contents["SHA256SUMS"].decode("ascii").splitlines():
        digest, sep, name = line.partition("  ")
        if not sep or len(digest) != 64 or name in listed:
            fail(f"SHA256SUMS line not in sha256sum's form: {line!r}")
        listed[name] = digest
    if set(listed) != EXPECTED - {"SHA256SUMS"}:
        fail(f"SHA256SUMS lists {sorted(listed)}")
    for name, digest in listed.items():
        if sha256(contents[name]) != digest:
            fail(f"SHA256SUMS is wrong for {name}")

    readme = contents["README.txt"].decode("utf-8")
    for needed in ("Vantle Fill Forwarder", r"%LOCALAPPDATA%\Vantle\logs\sidecar-sierrachart.log",
                   "Forward only these accounts (comma-separated; blank = all)"):
        if needed not in readme:
            fail(f"README.txt does not mention {needed}")

    sums_file = zip_path.with_name(zip_path.name + ".sha256")
    if sums_file.read_text().split()[0] != sha256(zip_path.read_bytes()):
        fail(f"{sums_file.name} does not match the zip")

    print(f"{zip_path.name}: {', '.join(sorted(found))}; VantleSidecar.dll {dll_hash} as checked")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        fail("usage: check_package.py <zip> <record of the checked library>")
    main(sys.argv[1], sys.argv[2])
