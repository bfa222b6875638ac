#!/usr/bin/env bash
# Builds everything from nothing and runs every test: the Linux build (with
# the API documents' checks, and their linters from npm when the registry is
# reachable), a short fixed run of each fuzz target (clang), the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, the Windows DLL with
# the suite under Wine and the release zip (the export-table checks run in
# both), and last the layout check of the sources (scripts/check-format.sh).
# Every preset turns warnings into errors.
#
# The Linux build comes first (the Windows tests use its vantle-refapp),
# with the linters' install beside it. Then four stages run side by side,
# each into its own log: the Linux tests, and the build and tests of each of
# the presets fuzz, sanitize and windows. A stage's log is shown when it
# ends (a build's output only when it fails); the first stage that fails
# stops the others and the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh

jobs=$(nproc)
logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"

# Configures and builds one preset; the build's output is shown only when it
# fails.
build_preset() {
  local preset=$1 log=$logs/$1-build.log start=$SECONDS
  echo "==== $preset: configure and build" >&2
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >"$log" 2>&1; then
    tail -n 80 "$log" >&2
    echo "==== $preset: build failed" >&2
    return 1
  fi
  echo "==== $preset: built in $((SECONDS - start)) s" >&2
}

test_preset() {
  echo "==== $1: test" >&2
  ctest --preset "$1"
}

# The Windows tests run many Wine programs at once, with Wine's services
# started first on their own and ended with the tests.
test_windows() {
  local status=0
  wine_services_start
  test_preset windows || status=$?
  wine_services_stop
  return "$status"
}

# The API documents' linters come from npm, at the versions that
# tests/api/linters pins; without npm or the registry their test is skipped.
# Leaves the folder in build/npm-tools.ready once they are installed.
install_api_linters() {
  local folder=build/npm-tools
  rm -f "$folder.ready"
  command -v npm >/dev/null || { echo "==== npm not found: the API documents' lint test is skipped" >&2; return 0; }
  mkdir -p "$folder"
  cp tests/api/linters/package.json tests/api/linters/package-lock.json "$folder"/
  echo "==== API documents' linters (npm)" >&2
  if (cd "$folder" && timeout 600 npm ci --no-audit --no-fund --loglevel=error >/dev/null); then
    echo "$PWD/$folder" >"$folder.ready"
  else
    echo "==== npm could not install the linters: the API documents' lint test is skipped" >&2
  fi
}

# Each stage runs in a process group of its own (job control), so that a
# failure can stop it with everything it started.
set -m
declare -A stage_of=()
stop_stages() {
  local pid
  for pid in "${!stage_of[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
}
trap stop_stages EXIT

install_api_linters >"$logs/npm.log" 2>&1 &
linters=$!
build_preset linux
wait "$linters" || true
cat "$logs/npm.log" >&2
if [[ -f build/npm-tools.ready ]]; then
  VANTLE_NPM_TOOLS=$(cat build/npm-tools.ready)
  export VANTLE_NPM_TOOLS
fi

start_stage() {
  local name=$1
  shift
  "$@" >"$logs/$name.log" 2>&1 &
  stage_of[$!]=$name
}
started=$SECONDS
start_stage linux test_preset linux
start_stage fuzz eval 'build_preset fuzz && test_preset fuzz'
start_stage sanitize eval 'build_preset sanitize && test_preset sanitize'
start_stage windows eval 'source scripts/wine-env.sh && build_preset windows && test_windows'

while [[ ${#stage_of[@]} -gt 0 ]]; do
  status=0
  wait -n -p ended "${!stage_of[@]}" || status=$?
  name=${stage_of[$ended]}
  unset "stage_of[$ended]"
  cat "$logs/$name.log"
  if [[ $status -ne 0 ]]; then
    echo "==== $name: failed (log: $logs/$name.log); the other stages are stopped" >&2
    exit 1
  fi
  echo "==== $name: passed, $((SECONDS - started)) s after the stages started" >&2
done
trap - EXIT

echo "==== sources: layout (.clang-format)" >&2
scripts/check-format.sh
echo "==== every test passed in $((SECONDS / 60)) min $((SECONDS % 60)) s" >&2
