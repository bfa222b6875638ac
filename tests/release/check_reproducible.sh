#!/usr/bin/env bash
# Builds the same sources twice at once, in two fresh build folders of
# different paths, with CMake's default generator (Unix Makefiles, as
# distributions build) and the build type of the build under test, and
# checks that the two give the same files, byte for byte.
#   check_reproducible.sh dll <source folder> <scratch folder> <jobs> <build type> <toolchain file> <DLL under test>
#       VantleSidecar.dll and VantleSidecar.dll.debug, each alike in the two
#       builds, and the DLL the one under test.
#   check_reproducible.sh kit <source folder> <scratch folder> <jobs> <build type>
#       the app developers' kit: the tar.gz and the .deb that CPack makes of
#       each build, and the debug files beside them.
# Each build runs with <jobs> parallel jobs.
set -euo pipefail
kind=$1 source_dir=$2 scratch=$3 jobs=$4 build_type=$5
fail() { echo "FAIL: $*" >&2; exit 1; }
case $kind in
  dll) toolchain=$6 tested=$7 ;;
  kit) ;;
  *) fail "unknown kind $kind" ;;
esac

# One build into the folder $1: configure, build, and for the kit package.
build() {
  local folder=$1
  mkdir -p "$folder"
  if [[ $kind == dll ]]; then
    cmake -S "$source_dir" -B "$folder" -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DVANTLE_TESTS=OFF -DVANTLE_TOOLS=OFF -DVANTLE_BENCH=OFF
    cmake --build "$folder" --target VantleSidecar -j "$jobs"
  else
    # The kit alone: its programs, library, debug files and manual pages,
    # and an install (CPack's) that builds nothing else.
    cmake -S "$source_dir" -B "$folder" -DCMAKE_BUILD_TYPE="$build_type" -DVANTLE_TESTS=OFF -DVANTLE_BENCH=OFF \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
    cmake --build "$folder" --target vantle_kit -j "$jobs"
    (cd "$folder" && cpack --config CPackConfig.cmake)
  fi
}

rm -rf "$scratch"
builds=("$scratch/first" "$scratch/second/a-longer-folder-name")
pids=()
for folder in "${builds[@]}"; do
  mkdir -p "$folder"
  build "$folder" >"$folder.log" 2>&1 &
  pids+=($!)
done
for i in "${!builds[@]}"; do
  if ! wait "${pids[$i]}"; then
    tail -n 40 "${builds[$i]}.log" >&2
    fail "the build in ${builds[$i]} failed"
  fi
done

first=${builds[0]} second=${builds[1]}
if [[ $kind == dll ]]; then
  names=(VantleSidecar.dll VantleSidecar.dll.debug)
else
  mapfile -t names < <(cd "$first" && find release -maxdepth 1 -type f \( -name '*.tar.gz' -o -name '*.deb' \
    -o -name '*.debug' \) | sort)
  [[ ${#names[@]} -eq 5 ]] || fail "expected a tar.gz, a .deb and three debug files in $first/release: ${names[*]}"
fi
for name in "${names[@]}"; do
  cmp "$first/$name" "$second/$name" || fail "$name differs between two builds in two folders"
done
if [[ $kind == dll ]]; then
  cmp "$first/VantleSidecar.dll" "$tested" || fail "$tested differs from a fresh build of the same sources"
  echo "VantleSidecar.dll and VantleSidecar.dll.debug: byte-identical in $first and $second, and the DLL as $tested"
else
  echo "byte-identical in $first and $second: ${names[*]}"
fi
(cd "$first" && sha256sum "${names[@]}")
