#!/usr/bin/env bash
# The main job on the simulated lab: the lab's controllers as the controller
# API lists them, started through kvsim, then the simulated state.
# Usage: demo/run.sh [BUILD_DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
kvsim="$build/bin/kvsim"
lister="$build/bin/kv_list_controllers"
scenario="$root/simulator/scenarios/lab.json"

for program in "$kvsim" "$lister"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program is missing; build first (make build)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kv-demo-XXXXXX")
echo "Simulated lab: $scenario"
echo "Its state for this demo: $work/scenario.json"
echo
echo "== The controllers as the library lists them (kvsim run)"
"$kvsim" run --scenario "$scenario" --files "$work" -- "$lister"
echo
echo "== The simulated state (kvsim show)"
"$kvsim" show --scenario "$work/scenario.json"
