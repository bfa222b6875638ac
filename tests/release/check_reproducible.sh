#!/usr/bin/env bash
# Builds VantleSidecar.dll twice from the same sources, in two fresh build
# folders of different paths with the build type of the DLL under test, and
# checks that the two DLLs and their debug files are byte-identical to each
# other and to the DLL under test.
#   check_reproducible.sh <source folder> <scratch folder> <toolchain file> <build type> <DLL under test>
set -euo pipefail
source_dir=$1 scratch=$2 toolchain=$3 build_type=$4 tested=$5
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$scratch"
builds=("$scratch/first" "$scratch/second/a-longer-folder-name")
for build in "${builds[@]}"; do
  log="$scratch/$(basename "$build").log"
  mkdir -p "$build"
  if ! { cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
           -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVANTLE_TESTS=OFF -DVANTLE_TOOLS=OFF \
           -DVANTLE_BENCH=OFF &&
         cmake --build "$build" --target VantleSidecar -j 4; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "the build in $build failed"
  fi
done
first=${builds[0]} second=${builds[1]}
for name in VantleSidecar.dll VantleSidecar.dll.debug; do
  cmp "$first/$name" "$second/$name" || fail "$name differs between two builds in two folders"
done
cmp "$first/VantleSidecar.dll" "$tested" || fail "$tested differs from a fresh build of the same sources"
echo "VantleSidecar.dll and VantleSidecar.dll.debug: byte-identical in $first and $second, and the DLL as $tested"
sha256sum "$first/VantleSidecar.dll"
