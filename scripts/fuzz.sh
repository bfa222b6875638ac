#!/usr/bin/env bash
# Runs the fuzz targets for longer than the test command does and reports
# executions and coverage.
#
#   scripts/fuzz.sh [seconds per target (default 60)] [target ...]
#   scripts/fuzz.sh --full
#
# --full builds the fuzz preset and runs its tests with each target's full
# fixed pass (VANTLE_FUZZ_PASS=full: ten times the inputs of the short pass
# that scripts/test.sh runs), and nothing else.
#
# Each target runs in turn for the given time on every core but one
# (libFuzzer's fork mode), from its seed corpus in tests/fuzz/corpus plus
# what earlier runs found (kept in build/fuzz/long/corpus, outside the
# repository). Then each target's corpus is replayed in a build with
# source-based coverage. The report gives, per target, the executions, their
# rate, libFuzzer's edge and feature counts and the corpus size; then the
# coverage of the study's code (src/, without the real operating-system
# platform) by all targets together, per file, and by the whole-call target
# alone. A finding stops the script with its input
# saved in build/fuzz/long/ (crash-*, timeout-*, oom-*, leak-*).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} == --full ]]; then
  echo "==== build (fuzz)" >&2
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$(nproc)" >/dev/null
  VANTLE_FUZZ_PASS=full exec ctest --preset fuzz
fi

all_targets=(discovery_scanner response_classifier futures_symbol account_filter json_escape number_text
  date_time fill_body position_body resume_record study_call)
seconds=${1:-60}
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=("${all_targets[@]}")
workers=$(($(nproc) > 2 ? $(nproc) - 1 : 1))
work=build/fuzz/long
mkdir -p "$work/corpus" "$work/profiles"

echo "==== build (fuzz, fuzz-coverage)" >&2
for preset in fuzz fuzz-coverage; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
done

report=$work/report.txt
printf '%-20s %14s %10s %7s %8s %7s\n' target executions per-second edges features corpus >"$report"
for target in "${targets[@]}"; do
  echo "==== $target: ${seconds}s on $workers workers" >&2
  corpus=$work/corpus/$target
  log=$work/$target.log
  mkdir -p "$corpus"
  if ! build/fuzz/tests/fuzz/vantle_fuzz_"$target" -fork="$workers" -max_total_time="$seconds" -max_len=4096 \
    -timeout=10 -rss_limit_mb=4096 -dict=tests/fuzz/vantle.dict -artifact_prefix="$work/" \
    "$corpus" tests/fuzz/corpus/"$target" >"$log" 2>&1; then
    grep -E 'ERROR|check failed|runtime error|Test unit written' "$log" >&2 || tail -20 "$log" >&2
    echo "==== $target: finding, see $log" >&2
    exit 1
  fi
  # The last status line of fork mode: "#<executions>: cov: <edges> ft: <features> corp: <inputs> ..."
  status=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1)
  read -r executions edges features inputs < <(sed -E \
    's/^#([0-9]+): cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/\1 \2 \3 \4/' <<<"$status")
  printf '%-20s %14s %10s %7s %8s %7s\n' "$target" "$executions" $((executions / seconds)) "$edges" "$features" \
    "$inputs" >>"$report"
done

echo "==== coverage" >&2
rm -f "$work"/profiles/*
objects=()
for target in "${targets[@]}"; do
  program=build/fuzz-coverage/tests/fuzz/vantle_fuzz_$target
  LLVM_PROFILE_FILE="$work/profiles/$target.profraw" "$program" -runs=0 \
    "$work/corpus/$target" tests/fuzz/corpus/"$target" >/dev/null 2>&1
  objects+=(-object "$program")
done
# Functions of the fuzz programs themselves share names across programs;
# profdata warns about those, which are not the study's.
llvm-profdata merge -sparse "$work"/profiles/*.profraw -o "$work/all.profdata" 2>/dev/null
# The study's code, without the operating system's side of its platform
# seam, which the targets replace with a platform in memory.
sources=$(find src -name '*.cpp' -o -name '*.h' | grep -v 'localfiles/platform.cpp' | sort)
{
  echo
  echo "Coverage of src/ by all targets together:"
  # shellcheck disable=SC2086
  llvm-cov report "${objects[@]:1}" -instr-profile="$work/all.profdata" $sources 2>/dev/null
  if [[ " ${targets[*]} " == *" study_call "* ]]; then
    llvm-profdata merge -sparse "$work/profiles/study_call.profraw" -o "$work/study_call.profdata"
    echo
    echo "Coverage of src/ by the whole-call target alone:"
    # shellcheck disable=SC2086
    llvm-cov report build/fuzz-coverage/tests/fuzz/vantle_fuzz_study_call \
      -instr-profile="$work/study_call.profdata" $sources 2>/dev/null | tail -1
  fi
} >>"$report"
cat "$report"
