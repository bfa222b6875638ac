#!/usr/bin/env python3
"""Checks the app developers' kit of a Linux build.

    check_linux_kit.py install BUILD SOURCE LIBDIR SCRATCH
        cmake --install BUILD into a fresh prefix below SCRATCH: exactly the
        standard layout below, and the installed vantle-sim runs the
        installed scripted scenario with its default library, the installed
        one.
    check_linux_kit.py package SOURCE LIBDIR TGZ DEB
        the archives that CPack made: the tar.gz holds one folder named like
        it with the same layout, the .deb the same below /usr.

The layout, LIBDIR being CMAKE_INSTALL_LIBDIR:
    bin/vantle-sim, bin/vantle-refapp
    LIBDIR/vantle/VantleSidecar.so
    share/doc/vantle-sidecar/ README.md CHANGELOG.md LICENSE app-developers.md,
        api/ (every docs/api/*.json) and examples/ (every examples/*.json)
No Windows text (the traders' or integrators' README.txt, LICENSE.txt,
SHA256SUMS) belongs to it.
"""
import io
import json
import pathlib
import subprocess
import sys
import tarfile

DOC = "share/doc/vantle-sidecar"


def fail(text):
    print(f"FAIL: {text}", file=sys.stderr)
    sys.exit(1)


def expected_files(source, libdir):
    source = pathlib.Path(source)
    files = {"bin/vantle-sim", "bin/vantle-refapp", f"{libdir}/vantle/VantleSidecar.so"}
    files |= {f"{DOC}/{name}" for name in ("README.md", "CHANGELOG.md", "LICENSE", "app-developers.md")}
    files |= {f"{DOC}/api/{path.name}" for path in (source / "docs/api").glob("*.json")}
    files |= {f"{DOC}/examples/{path.name}" for path in (source / "examples").glob("*.json")}
    return files


def compare(found, expected, where):
    if found != expected:
        fail(f"{where}: missing {sorted(expected - found)}, unexpected {sorted(found - expected)}")


def check_install(build, source, libdir, scratch):
    prefix = pathlib.Path(scratch) / "prefix"
    subprocess.run(["rm", "-rf", str(prefix)], check=True)
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    found = {str(path.relative_to(prefix)) for path in prefix.rglob("*") if not path.is_dir()}
    compare(found, expected_files(source, libdir), f"cmake --install into {prefix}")

    scenario = prefix / DOC / "examples/scripted-session.json"
    run = subprocess.run([str(prefix / "bin/vantle-sim"), "run", str(scenario)], capture_output=True,
                         text=True, timeout=120)
    if run.returncode != 0:
        fail(f"the installed vantle-sim ended with {run.returncode}: {run.stderr}")
    library = (prefix / libdir / "vantle/VantleSidecar.so").resolve()
    if f"ran {library} " not in run.stderr:
        fail(f"the installed vantle-sim did not run the installed library {library}: {run.stderr}")
    events = [json.loads(line) for line in run.stdout.splitlines()]
    posts = [event for event in events if event["event"] == "post" and event["started"]]
    accepted = [event for event in events
                if event["event"] == "message_log" and "accepted by Vantle" in event["text"]]
    if not posts or not accepted:
        fail(f"the installed vantle-sim's run sent {len(posts)} requests, {len(accepted)} accepted")
    print(f"{prefix}: {len(found)} files in the standard layout; the installed vantle-sim ran "
          f"{scenario.name} with {library}: {len(posts)} requests")


def check_package(source, libdir, tgz, deb):
    expected = expected_files(source, libdir)
    tgz = pathlib.Path(tgz)
    top = tgz.name.removesuffix(".tar.gz")
    if "-Linux-" not in top:
        fail(f"{tgz.name} is not named for Linux")
    with tarfile.open(tgz) as archive:
        names = [member.name for member in archive.getmembers() if not member.isdir()]
    found = set()
    for name in names:
        folder, _, rest = name.partition("/")
        if folder != top:
            fail(f"{name}: every file belongs in the folder {top}/")
        found.add(rest)
    compare(found, expected, tgz.name)

    listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], check=True, capture_output=True).stdout
    with tarfile.open(fileobj=io.BytesIO(listing)) as archive:
        deb_names = {member.name.removeprefix("./") for member in archive.getmembers() if not member.isdir()}
    compare(deb_names, {f"usr/{name}" for name in expected}, pathlib.Path(deb).name)
    print(f"{tgz.name} and {pathlib.Path(deb).name}: {len(found)} files each in the standard layout")


def main(argv):
    if len(argv) == 6 and argv[1] == "install":
        check_install(*argv[2:])
    elif len(argv) == 6 and argv[1] == "package":
        check_package(*argv[2:])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
