#!/usr/bin/env bash
# The demo: fills and positions from a simulated chart, through the real study
# library, over real HTTP, into the journal of a stand-in for the Vantle app.
#
#   scripts/demo.sh [SCENARIO]     (default: examples/demo-session.json)
#
# Builds the study library, vantle-sim and vantle-refapp (preset linux),
# starts vantle-refapp on a free port with a fresh temporary LOCALAPPDATA
# (the app stops listening for a second after its 4th request and comes back
# on a new port), runs the session in vantle-sim with live HTTP, shows its
# progress on stderr, and prints on stdout what the app journaled beside what
# the study reported. The temporary folder, with the diagnostic log file and
# the journal, is kept and named at the end; nothing is left running.
# A scripted scenario (its "http" is not "live") runs as it is, without the
# app, with its progress shown and no checks. Ctrl-C ends the demo quietly.
# Exit status: 0 when every check of the result passed, 1 otherwise, 2 for a
# scenario that cannot be read, 130 after Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
scenario=${1:-examples/demo-session.json}

say() { echo "demo: $*" >&2; }

work=
app_pid=
stop_app() {
  if [[ -n $app_pid ]]; then
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
  fi
}
# Ctrl-C reaches every program of the demo at once; each ends by itself, and
# this runs when the one being waited for has.
stopped() {
  trap - INT
  stop_app
  say "stopped (Ctrl-C)${work:+; what the session did so far is kept in $work}"
  exit 130
}
trap stop_app EXIT
trap stopped INT

kind=$(python3 scripts/demo_view.py kind "$scenario") || exit 2

scripts/ensure-packages.sh
say "building the study library, vantle-sim and vantle-refapp (cmake preset linux)"
build_log=$(mktemp)
if ! { cmake --preset linux && cmake --build --preset linux --target VantleSidecar vantle-sim vantle_refapp; } \
    >"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  say "the build failed"
  exit 1
fi
rm -f "$build_log"

work=$(mktemp -d "${TMPDIR:-/tmp}/vantle-demo.XXXXXX")

# Runs the scenario in vantle-sim, its progress shown with the app's notes
# (a file that grows); the transcript goes to the work folder.
run_sim() {
  local session=$1 app_notes=$2 sim_status
  set +e
  build/linux/vantle-sim run "$session" 2>"$work/sim-stderr.txt" |
    python3 scripts/demo_view.py follow "$work/transcript.jsonl" "$app_notes"
  sim_status=${PIPESTATUS[0]}
  set -e
  if [[ $sim_status -ne 0 ]]; then
    cat "$work/sim-stderr.txt" >&2
    say "vantle-sim failed (exit status $sim_status)"
    exit 1
  fi
}

if [[ $kind == scripted ]]; then
  say "$scenario is scripted (its \"http\" is not \"live\"): it runs as it is, with its own answers"
  say "and without vantle-refapp; the demo's checks need a live scenario, e.g. examples/demo-session.json"
  run_sim "$scenario" /dev/null
  grep '^vantle-sim: ' "$work/sim-stderr.txt" >&2 || true
  echo "The transcript is kept in $work (remove it with: rm -rf $work)"
  exit 0
fi

build/linux/tools/refapp/vantle-refapp --localappdata "$work" --outage-every 4 --outage-seconds 1 \
  >"$work/refapp-stdout.jsonl" 2>"$work/refapp-stderr.txt" &
app_pid=$!
for _ in $(seq 100); do
  grep -q '"event":"ready"' "$work/refapp-stdout.jsonl" 2>/dev/null && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '"event":"ready"' "$work/refapp-stdout.jsonl"; then
  cat "$work/refapp-stderr.txt" >&2
  say "vantle-refapp did not start"
  exit 1
fi
base_url=$(sed -n 's/.*"base_url":"\([^"]*\)".*/\1/p' "$work/refapp-stdout.jsonl" | head -n 1)
say "vantle-refapp is listening on $base_url; LOCALAPPDATA is $work"
say "running $scenario in vantle-sim (live HTTP; the chart's clock runs 20 times faster than yours)"
say "progress, in the chart's local time:"

python3 scripts/demo_view.py scenario "$scenario" "$work" >"$work/session.json"
run_sim "$work/session.json" "$work/refapp-stderr.txt"

status=0
python3 scripts/demo_view.py report "$work/transcript.jsonl" "$work" "$work/Vantle/refapp-journal.jsonl" || status=1
stop_app
echo "Everything is kept in $work (remove it with: rm -rf $work)"
exit "$status"
