#!/usr/bin/env bash
# Instructions per study call, by kind of call, counted by callgrind on the
# in-memory host: the study's own share (the host's operations are left
# out). Also the study's heap allocations per call. Builds the linux
# preset's driver first.
#
#   scripts/callgrind.sh            # the table
#   scripts/callgrind.sh --keep     # also keeps the callgrind files in build/linux/callgrind
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh

cmake --preset linux >/dev/null
cmake --build --preset linux --target vantle_callgrind_driver >/dev/null
driver=build/linux/bench/vantle_callgrind_driver
out=build/linux/callgrind
rm -rf "$out" && mkdir -p "$out"

allocations=$("$driver")
valgrind --tool=callgrind --collect-atstart=no \
  --toggle-collect='vantle_measured_call' --toggle-collect='vantle_host_operation_*' \
  --callgrind-out-file="$out/callgrind.out" "$driver" >/dev/null 2>"$out/valgrind.log"

# Each dump's trigger names "study <kind> calls=N"; its totals line
# holds the instructions of those N calls.
python3 - "$out" "$allocations" <<'PY'
import glob, re, sys
folder, allocations = sys.argv[1], sys.argv[2]
study, order = {}, []
for path in sorted(glob.glob(folder + "/callgrind.out*"), key=lambda p: int(p.rsplit(".", 1)[-1]) if p.rsplit(".", 1)[-1].isdigit() else 0):
    text = open(path).read()
    trigger = re.search(r"^desc: Trigger: Client Request: study (.*) calls=(\d+)$", text, re.M)
    total = re.search(r"^(?:totals|summary): (\d+)", text, re.M)
    if not trigger or not total:
        continue
    kind, calls = trigger.group(1), int(trigger.group(2))
    study[kind] = int(total.group(1)) / calls
    if kind not in order:
        order.append(kind)
alloc = {}
for line in allocations.splitlines():
    m = re.match(r"^(.*?)\s+([\d.]+) allocations per call$", line)
    if m:
        alloc[m.group(1)] = float(m.group(2))
print(f"{'call':36} {'instructions':>12} {'allocations':>11}")
for kind in order:
    print(f"{kind:36} {study[kind]:12.0f} {(format(alloc[kind], '.2f') if kind in alloc else '-'):>11}")
PY
[[ ${1:-} == --keep ]] || rm -rf "$out"
