#!/usr/bin/env bash
# One fuzz target as a regression check: a fixed number of inputs with a
# fixed seed, starting from the target's corpus in the repository. New
# inputs and any crash file go to a scratch folder, never into the corpus.
# The number is <short runs>, or <full runs> when VANTLE_FUZZ_PASS is "full".
#   run_short.sh <program> <corpus> <dictionary> <short runs> <full runs> <scratch folder>
set -euo pipefail
program=$1 corpus=$2 dictionary=$3 short_runs=$4 full_runs=$5 scratch=$6
runs=$short_runs
[[ ${VANTLE_FUZZ_PASS:-} != full ]] || runs=$full_runs
rm -rf "$scratch"
mkdir -p "$scratch/new"
exec "$program" -runs="$runs" -seed=1 -max_len=4096 -timeout=10 -dict="$dictionary" \
  -artifact_prefix="$scratch/" -print_final_stats=1 "$scratch/new" "$corpus"
