#!/usr/bin/env bash
# Builds everything from nothing and runs every test: the Linux build (with
# the API documents' checks, and their linters from npm when the registry is
# reachable), a short fixed run of each fuzz target (clang), the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, the Windows DLL with
# the suite under Wine and the release zip (the export-table checks run in
# both), and last the layout check of the sources (scripts/check-format.sh).
# Every preset turns warnings into errors. Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh

jobs=$(nproc)
# Configures, builds and tests one preset; the build's own output is shown
# only when it fails.
run_preset() {
  local preset=$1 log
  log=$(mktemp)
  echo "==== $preset: configure and build" >&2
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >"$log" 2>&1; then
    tail -n 80 "$log" >&2
    rm -f "$log"
    echo "==== $preset: build failed" >&2
    return 1
  fi
  rm -f "$log"
  echo "==== $preset: test" >&2
  ctest --preset "$preset"
}

# The API documents' linters come from npm, at the versions that
# tests/api/linters pins; without npm or the registry their test is skipped.
install_api_linters() {
  local folder=build/npm-tools
  command -v npm >/dev/null || { echo "==== npm not found: the API documents' lint test is skipped" >&2; return 0; }
  mkdir -p "$folder"
  cp tests/api/linters/package.json tests/api/linters/package-lock.json "$folder"/
  echo "==== API documents' linters (npm)" >&2
  if (cd "$folder" && timeout 600 npm ci --no-audit --no-fund --loglevel=error >/dev/null); then
    export VANTLE_NPM_TOOLS=$PWD/$folder
  else
    echo "==== npm could not install the linters: the API documents' lint test is skipped" >&2
  fi
}

install_api_linters
run_preset linux
run_preset fuzz
run_preset sanitize
source scripts/wine-env.sh
run_preset windows
echo "==== sources: layout (.clang-format)" >&2
scripts/check-format.sh
