#!/usr/bin/env bash
# One fuzz target as a regression check: a fixed number of inputs with a
# fixed seed, starting from the target's corpus in the repository. New
# inputs and any crash file go to a scratch folder, never into the corpus.
#   run_short.sh <program> <corpus> <dictionary> <runs> <scratch folder>
set -euo pipefail
program=$1 corpus=$2 dictionary=$3 runs=$4 scratch=$5
rm -rf "$scratch"
mkdir -p "$scratch/new"
exec "$program" -runs="$runs" -seed=1 -max_len=4096 -timeout=10 -dict="$dictionary" \
  -artifact_prefix="$scratch/" -print_final_stats=1 "$scratch/new" "$corpus"
