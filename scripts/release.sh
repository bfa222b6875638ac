#!/usr/bin/env bash
# Builds the Windows DLL (preset windows) and makes the release zip
# build/windows/release/VantleSidecar-<version>-win64.zip (with its .sha256
# beside it): the DLL, README.txt for traders, LICENSE.txt and SHA256SUMS.
# The export-table check runs on the built DLL first, and the zip is then
# opened and checked: its file list, its sums, and that its DLL is the one
# that passed the export check.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh

log=$(mktemp)
echo "release: building VantleSidecar.dll (cmake preset windows)" >&2
if ! { cmake --preset windows && cmake --build --preset windows --target VantleSidecar; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "release: the build failed" >&2
  exit 1
fi
rm -f "$log"
ctest --preset windows -R '^(library_exports|release_package_made|release_package)$'
zip=$(ls -t build/windows/release/VantleSidecar-*-win64.zip | head -n 1)
echo "release: $zip" >&2
cat "$zip.sha256"
