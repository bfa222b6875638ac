#!/usr/bin/env python3
"""Each rule of check_linux_kit.py for a program or library catches the file
that breaks it: a small C program (and library) is built once as the kit's
are and once more for each rule, without what that rule asks for.

    check_linux_kit_rules.py CC SCRATCH
"""
import contextlib
import io
import pathlib
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_linux_kit  # noqa: E402

SOURCE = r"""
#include <stdio.h>
#include <string.h>
int greet(const char* name) { char line[64]; strcpy(line, name); return printf("%s\n", line); }
int main(int argc, char** argv) { return argc > 0 ? greet(argv[0]) : 0; }
"""
HARDENED = ["-O2", "-g", "-fstack-protector-strong", "-D_FORTIFY_SOURCE=2", "-Wl,-z,relro,-z,now"]

# name, what the rule asks for that the file lacks, compiler flags, the kit's
# split and strip ("link"), or a strip without a debug link ("unlinked"), or
# none (None: left as linked)
CASES = [
    ("vantle-sim", None, HARDENED + ["-fPIE", "-pie"], "link"),
    ("VantleSidecar.so", None, HARDENED + ["-fPIC", "-shared"], "link"),
    # A build without debug information: stripped, without a link.
    ("no-debug-information", None, [flag for flag in HARDENED if flag != "-g"] + ["-fPIE", "-pie"],
     "link"),
    ("unstripped", "not stripped", HARDENED + ["-fPIE", "-pie"], None),
    ("unlinked", "no debug link", HARDENED + ["-fPIE", "-pie"], "unlinked"),
    ("lazy", "-z now", ["-O2", "-g", "-fstack-protector-strong", "-D_FORTIFY_SOURCE=2",
                        "-Wl,-z,relro,-z,lazy", "-fPIE", "-pie"], "link"),
    ("fixed-address", "position-independent", HARDENED + ["-fno-PIE", "-no-pie"], "link"),
    ("unprotected", "stack protector", HARDENED + ["-fno-stack-protector", "-fPIE", "-pie"], "link"),
    ("unfortified", "_FORTIFY_SOURCE", HARDENED + ["-U_FORTIFY_SOURCE", "-fPIE", "-pie"], "link"),
    ("soname.so", "SONAME", HARDENED + ["-fPIC", "-shared", "-Wl,-soname,soname.so"], "link"),
]


def build(cc, folder, name, flags, split):
    """Builds the file as the kit's build does (cmake/VantleStripKit.cmake): its debug
    file split off, and a debug link when it holds debug information."""
    path = folder / name
    subprocess.run([cc, *flags, "-x", "c", "-", "-o", str(path)], input=SOURCE, text=True, check=True)
    subprocess.run(["objcopy", "--only-keep-debug", str(path), f"{path}.debug"], check=True)
    if split is not None:
        link = split == "link" and check_linux_kit.holds_debug_info(f"{path}.debug")
        subprocess.run(["objcopy", "--strip-unneeded", *([f"--add-gnu-debuglink={path}.debug"] if link else []),
                        str(path)], check=True)
    return path


def verdict(path, name, debug_dir):
    """None when the file passes, else the check's failure text."""
    errors = io.StringIO()
    try:
        with contextlib.redirect_stderr(errors):
            check_linux_kit.check_binary(path, name, True, debug_dir)
    except SystemExit:
        return errors.getvalue().strip()
    return None


def main(cc, scratch):
    folder = pathlib.Path(scratch)
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    wrong = []
    for name, rule, flags, split in CASES:
        path = build(cc, folder, name, flags, split)
        text = verdict(path, name, folder)
        if (rule is None) != (text is None) or (rule is not None and rule not in text):
            wrong.append(f"{name}: expected {'a pass' if rule is None else repr(rule)}, got {text!r}")
    # A debug file beside the archives that is not the one linked to.
    (folder / "vantle-sim.debug").write_bytes(b"another build's debug file")
    text = verdict(folder / "vantle-sim", "vantle-sim", folder)
    if text is None or "CRC-32" not in text:
        wrong.append(f"a foreign debug file: expected the CRC-32 rule, got {text!r}")
    if wrong:
        print("FAIL: " + "\nFAIL: ".join(wrong), file=sys.stderr)
        return 1
    print(f"each of the {sum(1 for case in CASES if case[1])} rules, and the debug file's CRC-32, catches the file that breaks it")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
