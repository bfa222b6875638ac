#!/usr/bin/env bash
# Runs the zip's conformance check on the zip's example host, from the
# unpacked folder, as an integrator would: vantle-bridge-check runs
# vantle-minimal-host with VantleProbe.dll (all three stripped, as shipped),
# and every rule must pass.
#   check_zip_kit.sh <zip> <scratch folder> [emulator]
set -euo pipefail
zip=$1 scratch=$2 emulator=${3:-}
rm -rf "$scratch"
mkdir -p "$scratch"
(cd "$scratch" && cmake -E tar xf "$zip")
bin="$scratch/$(basename "$zip" .zip)/bin"
cd "$bin"
$emulator ./vantle-bridge-check.exe --localappdata "$scratch/localappdata" \
  -- ./vantle-minimal-host.exe VantleProbe.dll 150 2 0=1 2=check
