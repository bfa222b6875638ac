#!/usr/bin/env bash
# Runs the zip's kit from the unpacked folder, as an integrator would, with
# the programs as shipped (stripped):
#   1. a first fill, as README.txt gives it: vantle-standin-app and
#      vantle-minimal-host with VantleSidecar.dll; the app journals 3 fills;
#   2. the example host built with README.txt's mingw-w64 command, and a
#      bridge in C++ that takes a std::mutex and a std::thread with its C++
#      command, when those compilers are here;
#   3. the conformance check on the example host with VantleProbe.dll: every
#      rule passes, as many as README.txt says.
#   check_zip_kit.sh <zip> <scratch folder> [emulator]
set -euo pipefail
zip=$1 scratch=$2 emulator=${3:-}
rm -rf "$scratch"
mkdir -p "$scratch"
(cd "$scratch" && cmake -E tar xf "$zip")
top="$scratch/$(basename "$zip" .zip)"
readme="$top/README.txt"
cd "$top/bin"

echo "== a first fill"
folder="$scratch/first-fill"
$emulator ./vantle-standin-app.exe --localappdata "$folder" --fills 3 --minutes 2 >"$scratch/app.txt" 2>&1 &
app=$!
for _ in $(seq 1 300); do [[ -f "$folder/Vantle/sidecar.json" ]] && break; sleep 0.1; done
if [[ -n $emulator ]]; then
  # Wine gives its programs the prefix's LOCALAPPDATA whatever the
  # environment says; cmd sets it for the host as a console of Windows would.
  $emulator cmd /c "set LOCALAPPDATA=$(winepath -w "$folder")&& vantle-minimal-host.exe ..\VantleSidecar.dll 1 3" \
    >"$scratch/host.txt" 2>&1 </dev/null
else
  LOCALAPPDATA="$folder" ./vantle-minimal-host.exe ../VantleSidecar.dll 1 3 >"$scratch/host.txt" 2>&1
fi
wait "$app"
cat "$scratch/app.txt"
grep -q "Vantle: fill #2 accepted by Vantle." "$scratch/host.txt" || { cat "$scratch/host.txt"; exit 1; }
[[ $(grep -c "^fill .*: accepted" "$scratch/app.txt") == 3 ]] || { echo "the app journaled no 3 fills"; exit 1; }

echo "== the example host, built as README.txt says"
if command -v x86_64-w64-mingw32-gcc >/dev/null; then
  build=$(tr -d '\r' <"$readme" | grep -m1 '^ *x86_64-w64-mingw32-gcc ')
  (cd "$top" && eval "$build -Wall -Werror") && [[ -f "$top/vantle-minimal-host.exe" ]]
  echo "$build: built"
fi
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  build=$(tr -d '\r' <"$readme" | grep -m1 '^ *x86_64-w64-mingw32-g++-posix ')
  cat >"$top/my_bridge.cpp" <<'EOF'
#include <mutex>
#include <thread>

#include "vantle_host.h"

static std::mutex lock;

extern "C" __declspec(dllexport) int bridge_record_is_ours(const vantle_host* host) {
  const std::lock_guard<std::mutex> guard(lock);
  bool ours = false;
  std::thread([&ours, host] { ours = host != nullptr && host->magic == VANTLE_HOST_MAGIC; }).join();
  return ours ? 1 : 0;
}
EOF
  (cd "$top" && eval "$build -Wall -Werror") && [[ -f "$top/my_bridge.dll" ]]
  echo "$build: built"
fi

echo "== the conformance check"
rules=$(tr -d '\r' <"$readme" | tr '\n' ' ' | grep -o 'passes all [0-9]* rules' | grep -o '[0-9]*')
$emulator ./vantle-bridge-check.exe --localappdata "$scratch/localappdata" \
  -- ./vantle-minimal-host.exe VantleProbe.dll 150 4 0=1 2=check | tee "$scratch/check.txt"
grep -q "^vantle-bridge-check: $rules of $rules rules pass" "$scratch/check.txt"
