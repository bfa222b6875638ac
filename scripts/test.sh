#!/usr/bin/env bash
# Builds everything from nothing and runs every test: the Linux build, a
# short fixed run of each fuzz target (clang), the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows DLL with
# the suite under Wine (the export-table checks run in both). Stops at the
# first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh

jobs=$(nproc)
run_preset() {
  local preset=$1
  echo "==== $preset: configure and build" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
  echo "==== $preset: test" >&2
  ctest --preset "$preset"
}

run_preset linux
run_preset fuzz
run_preset sanitize
source scripts/wine-env.sh
run_preset windows
