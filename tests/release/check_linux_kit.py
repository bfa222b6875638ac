#!/usr/bin/env python3
"""Checks the app developers' kit of a Linux build.

    check_linux_kit.py install BUILD SOURCE LIBDIR VERSION SCRATCH [--man] [--fortify]
        cmake --install BUILD into a fresh prefix below SCRATCH: exactly the
        standard layout below, its programs and library as a packager wants
        them, and the installed vantle-sim runs the installed scripted
        scenario with its default library, the installed one.
    check_linux_kit.py package SOURCE LIBDIR VERSION TGZ DEB SCRATCH [--man] [--fortify]
        the archives that CPack made: the tar.gz holds one folder named like
        it with the same layout, the .deb the same below /usr, the programs
        and library byte for byte the same in both, with their debug files
        beside the archives; the vantle-sim of each, unpacked below SCRATCH,
        runs the scenario with its default library.

VERSION is the package version, which each program's --version names.
--man: the manual pages belong to it (the build had help2man); --fortify:
the build defined _FORTIFY_SOURCE, so the programs call the checked forms.

The layout, LIBDIR being CMAKE_INSTALL_LIBDIR:
    bin/vantle-sim, bin/vantle-refapp
    LIBDIR/vantle/VantleSidecar.so
    share/man/man1/vantle-sim.1.gz, share/man/man1/vantle-refapp.1.gz (--man)
    share/doc/vantle-sidecar/ README.md CHANGELOG.md LICENSE app-developers.md
        copyright changelog.gz, api/ (every docs/api/*.json) and examples/
        (every examples/*.json)
No Windows text (the traders' or integrators' README.txt, LICENSE.txt,
SHA256SUMS) belongs to it.

Each program and the library: stripped (no symbol table, no debug
information), with a debug link naming <file>.debug, the build's debug file
of it (beside the archives, or in BUILD/kit-debug), when the build made
debug information, and without one when it made none; linked with RELRO and
BIND_NOW, with the stack protector; the programs position-independent and
(with --fortify) calling the checked functions, the library without SONAME.
"""
import gzip
import io
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zlib

DOC = "share/doc/vantle-sidecar"
PROGRAMS = ("bin/vantle-sim", "bin/vantle-refapp")


def fail(text):
    print(f"FAIL: {text}", file=sys.stderr)
    sys.exit(1)


def library_path(libdir):
    return f"{libdir}/vantle/VantleSidecar.so"


def expected_files(source, libdir, man):
    source = pathlib.Path(source)
    files = set(PROGRAMS) | {library_path(libdir)}
    if man:
        files |= {"share/man/man1/vantle-sim.1.gz", "share/man/man1/vantle-refapp.1.gz"}
    files |= {f"{DOC}/{name}" for name in ("README.md", "CHANGELOG.md", "LICENSE", "app-developers.md",
                                             "copyright", "changelog.gz")}
    files |= {f"{DOC}/api/{path.name}" for path in (source / "docs/api").glob("*.json")}
    files |= {f"{DOC}/examples/{path.name}" for path in (source / "examples").glob("*.json")}
    return files


def compare(found, expected, where):
    if found != expected:
        fail(f"{where}: missing {sorted(expected - found)}, unexpected {sorted(found - expected)}")


def readelf(path, *options):
    return subprocess.run(["readelf", "--wide", *options, str(path)], check=True, capture_output=True,
                          text=True).stdout


def debug_link(path):
    """The file name and CRC-32 of the .gnu_debuglink section, or None."""
    with tempfile.TemporaryDirectory() as scratch:
        out = pathlib.Path(scratch) / "link"
        run = subprocess.run(["objcopy", f"--dump-section=.gnu_debuglink={out}", str(path),
                              str(pathlib.Path(scratch) / "copy")], capture_output=True)
        if run.returncode != 0 or not out.exists():
            return None
        data = out.read_bytes()
    name, _, _ = data.partition(b"\0")
    return name.decode(), int.from_bytes(data[-4:], "little")


def holds_debug_info(path):
    run = subprocess.run(["readelf", "--wide", "--section-headers", str(path)], capture_output=True,
                         text=True)
    return run.returncode == 0 and ".debug_info" in run.stdout


def check_binary(path, name, fortify, debug_dir):
    """The packager's rules for one program or the library, installed at path, with the
    build's debug files in debug_dir."""
    sections = readelf(path, "--section-headers")
    if re.search(r"\]\s+\.symtab\s", sections) or ".debug_info" in sections:
        fail(f"{name} is not stripped")
    link = debug_link(path)
    basename = pathlib.PurePath(name).name
    debug_file = pathlib.Path(debug_dir) / f"{basename}.debug"
    if not debug_file.exists():
        fail(f"{debug_file} is not there: the build split off no debug file of {name}")
    if link is None:
        if holds_debug_info(debug_file):
            fail(f"{name} has no debug link, though the build made its debug information")
    else:
        if link[0] != f"{basename}.debug":
            fail(f"{name}: its debug link is {link}, not {basename}.debug")
        if zlib.crc32(debug_file.read_bytes()) != link[1]:
            fail(f"{debug_file.name} is not the debug file that {name} links to (CRC-32)")
        if not holds_debug_info(debug_file):
            fail(f"{debug_file.name} holds no debug information")

    dynamic = readelf(path, "--dynamic")
    segments = readelf(path, "--program-headers")
    symbols = readelf(path, "--dyn-syms")
    if "GNU_RELRO" not in segments:
        fail(f"{name} has no RELRO segment")
    if not re.search(r"\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*\bNOW\b", dynamic):
        fail(f"{name} is not linked with -z now")
    if "__stack_chk_fail" not in symbols:
        fail(f"{name} is not built with the stack protector")
    # (The library's own calls leave the compiler no size to check: only the
    # programs are sure to call a checked form.)
    if fortify and not name.endswith(".so") and not re.search(
            r"\b__\w+_chk\b", symbols.replace("__stack_chk_fail", "")):
        fail(f"{name} calls none of the checked functions of _FORTIFY_SOURCE")
    if name.endswith(".so"):
        if "(SONAME)" in dynamic:
            fail(f"{name} has a SONAME; the plugin is loaded by its path")
    elif not re.search(r"\(FLAGS_1\).*\bPIE\b", dynamic):
        fail(f"{name} is not a position-independent executable")


def check_versions(prefix, version):
    for program, extra in (("vantle-sim", "2911"), ("vantle-refapp", None)):
        run = subprocess.run([str(prefix / "bin" / program), "--version"], capture_output=True, text=True,
                             timeout=30)
        first = run.stdout.partition("\n")[0]
        if run.returncode != 0 or first != f"{program} (Vantle Fill Forwarder) {version}":
            fail(f"{program} --version ended with {run.returncode} and says {run.stdout!r}")
        if extra and extra not in run.stdout:
            fail(f"{program} --version does not name {extra}: {run.stdout!r}")


def check_manual_pages(prefix, version):
    for program in ("vantle-sim", "vantle-refapp"):
        page = gzip.decompress((prefix / f"share/man/man1/{program}.1.gz").read_bytes()).decode()
        if not re.search(rf'^\.TH {program.upper()} "1" .*{re.escape(version)}', page, re.M):
            fail(f"the manual page of {program} is not that of version {version}")
        if "--version" not in page.replace("\\-", "-"):
            fail(f"the manual page of {program} does not show its options")


def check_debian_texts(prefix, version):
    doc = prefix / DOC
    copyright_text = (doc / "copyright").read_text()
    if not copyright_text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"):
        fail("the copyright file is not in the machine-readable form")
    if "License: Expat" not in copyright_text or "Permission is hereby granted" not in copyright_text:
        fail("the copyright file does not carry the license")
    changelog = gzip.decompress((doc / "changelog.gz").read_bytes()).decode()
    debian_version = version.replace("-", "+")
    if not changelog.startswith(f"vantle-sidecar ({debian_version}) "):
        fail(f"the changelog's first entry is not version {debian_version}: {changelog[:80]!r}")
    for line in changelog.splitlines():
        if len(line) > 80 and not line.startswith(" -- "):
            fail(f"a changelog line is longer than 80 columns: {line!r}")


def run_scenario(prefix, libdir):
    scenario = prefix / DOC / "examples/scripted-session.json"
    run = subprocess.run([str(prefix / "bin/vantle-sim"), "run", str(scenario)], capture_output=True,
                         text=True, timeout=120)
    if run.returncode != 0:
        fail(f"the vantle-sim of {prefix} ended with {run.returncode}: {run.stderr}")
    library = (prefix / library_path(libdir)).resolve()
    if f"ran {library} " not in run.stderr:
        fail(f"the vantle-sim of {prefix} did not run the library beside it, {library}: {run.stderr}")
    events = [json.loads(line) for line in run.stdout.splitlines()]
    posts = [event for event in events if event["event"] == "post" and event["started"]]
    accepted = [event for event in events
                if event["event"] == "message_log" and "accepted by Vantle" in event["text"]]
    if not posts or not accepted:
        fail(f"the vantle-sim of {prefix} sent {len(posts)} requests, {len(accepted)} accepted")
    return len(posts)


def check_tree(prefix, source, libdir, version, flags, where, debug_dir):
    """Everything about an installed or unpacked kit; the number of requests its run sent."""
    found = {str(path.relative_to(prefix)) for path in prefix.rglob("*") if not path.is_dir()}
    compare(found, expected_files(source, libdir, "--man" in flags), where)
    for name in (*PROGRAMS, library_path(libdir)):
        check_binary(prefix / name, name, "--fortify" in flags, debug_dir)
    check_versions(prefix, version)
    if "--man" in flags:
        check_manual_pages(prefix, version)
    check_debian_texts(prefix, version)
    return run_scenario(prefix, libdir)


def check_install(build, source, libdir, version, scratch, *flags):
    prefix = pathlib.Path(scratch) / "prefix"
    shutil.rmtree(prefix, ignore_errors=True)
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    requests = check_tree(prefix, source, libdir, version, flags, f"cmake --install into {prefix}",
                          pathlib.Path(build) / "kit-debug")
    print(f"{prefix}: the standard layout, stripped and hardened programs; the installed vantle-sim "
          f"ran the scripted scenario with the installed library: {requests} requests")


def check_package(source, libdir, version, tgz, deb, scratch, *flags):
    tgz, deb, scratch = pathlib.Path(tgz), pathlib.Path(deb), pathlib.Path(scratch)
    top = tgz.name.removesuffix(".tar.gz")
    if "-Linux-" not in top:
        fail(f"{tgz.name} is not named for Linux")
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir(parents=True)
    with tarfile.open(tgz) as archive:
        for member in archive.getmembers():
            if member.name.partition("/")[0] != top:
                fail(f"{member.name}: every file belongs in the folder {top}/")
        archive.extractall(scratch / "tgz", filter="tar")
    tgz_requests = check_tree(scratch / "tgz" / top, source, libdir, version, flags, tgz.name, tgz.parent)

    subprocess.run(["dpkg-deb", "--extract", str(deb), str(scratch / "deb")], check=True)
    listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], check=True, capture_output=True).stdout
    with tarfile.open(fileobj=io.BytesIO(listing)) as archive:
        if any(not member.name.startswith("./usr/") and member.name not in (".", "./usr")
               for member in archive.getmembers()):
            fail(f"{deb.name} installs outside /usr")
    deb_requests = check_tree(scratch / "deb/usr", source, libdir, version, flags, deb.name, deb.parent)

    for name in (*PROGRAMS, library_path(libdir)):
        if (scratch / "tgz" / top / name).read_bytes() != (scratch / "deb/usr" / name).read_bytes():
            fail(f"{name} differs between {tgz.name} and {deb.name}")
    print(f"{tgz.name} and {deb.name}: the same files in the standard layout, the same stripped and "
          f"hardened programs, their debug files beside them; each vantle-sim ran the scripted "
          f"scenario with its own library: {tgz_requests} and {deb_requests} requests")


def main(argv):
    flags = [arg for arg in argv[2:] if arg.startswith("--")]
    args = [arg for arg in argv[2:] if not arg.startswith("--")]
    if set(flags) - {"--man", "--fortify"}:
        print(__doc__, file=sys.stderr)
        return 2
    if len(argv) > 1 and argv[1] == "install" and len(args) == 5:
        check_install(*args, *flags)
    elif len(argv) > 1 and argv[1] == "package" and len(args) == 6:
        check_package(*args, *flags)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
