#!/usr/bin/env bash
# Builds the Windows DLL (preset windows) and makes the integrators' zip
# build/windows/release/VantleSidecar-<version>-win64.zip, with its .sha256
# and the DLL's debug information, VantleSidecar.dll.debug, beside it (what
# the zip holds: cmake/VantleReleaseWindows.cmake). The export-table check
# runs on the stripped DLL first; the zip is then opened and checked (its
# file list, its sums, the DLL's version resource and debug link, and that
# its DLL is the one that passed the export check), and two fresh builds in
# two other folders must give the same DLL, byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh

log=$(mktemp)
echo "release: building VantleSidecar.dll (cmake preset windows)" >&2
if ! { cmake --preset windows && cmake --build --preset windows; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "release: the build failed" >&2
  exit 1
fi
rm -f "$log"
ctest --preset windows -R '^(library_exports|release_package_made|release_package|release_reproducible)$'
zip=$(ls -t build/windows/release/VantleSidecar-*-win64.zip | head -n 1)
echo "release: $zip" >&2
echo "release: $(dirname "$zip")/VantleSidecar.dll.debug (the DLL's debug information)" >&2
cat "$zip.sha256"
