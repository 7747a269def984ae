#!/usr/bin/env bash
# The main job on the simulated lab: kv_update discovers the lab's
# controllers and flashes sample firmware images into the newer-family
# controllers; then the simulated state shows the images waiting for the
# next reboot.
# Usage: demo/run.sh [BUILD_DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
kvsim="$build/bin/kvsim"
kv_update="$build/bin/kv_update"
sample="$root/simulator/scenarios/lab.json"

for program in "$kvsim" "$kv_update"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program is missing; build first (make build)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kv-demo-XXXXXX")
scenario="$work/lab.json"
files="$work/files"
# A writable copy of the lab: without the sample mark the simulator keeps
# the state (flashed images, driver lock, requests) in the copy.
grep -v '"sample": true' "$sample" > "$scenario"

title() {
  echo
  echo "================================================================"
  echo "== $*"
  echo "================================================================"
}

# kv_update on the simulated lab; its standard error is shown inline.
run_kv_update() {
  echo "\$ kv_update $*"
  "$kvsim" run --scenario "$scenario" --files "$files" -- "$kv_update" "$@" 2>&1 || true
}

# The controllers part of the simulated state, without the request log.
show_state() {
  "$kvsim" show --scenario "$scenario" |
    sed -n '/^controllers:/,/^nodes:/p' | grep -v '^nodes:' | grep -v '^      #'
}

echo "kv_update demo on the simulated lab"
echo "Lab description: $sample"
echo "State of this run: $scenario"
echo "Action log of this run: $files/var/log/kv_mgmt.log"

title "The lab before the update"
show_state

title "Usage (no arguments: no controller is touched)"
run_kv_update

title "Discovery: every command line first builds the controller model"
echo "Controllers that cannot be handled are reported on standard error;"
echo "the older series and the newest generation are never updated."
echo
run_kv_update version

# One image per architecture: 5 for the Nessa controller, 6 for Vantor,
# 8 for Yelva.
"$kvsim" make-image --arch 5 --version "KXFW 4.12.00.001" -o "$work/nessa.img"
"$kvsim" make-image --arch 6 --version "KXFW 4.20.00.002" -o "$work/vantor.img"
"$kvsim" make-image --arch 8 --version "KXFW 5.20.00.003" -o "$work/yelva.img"

title "Update with confirmation: the Nessa image, answering Y"
echo "Each newer-family controller checks the image; those of another"
echo "architecture refuse it and the loop goes on."
echo
echo "Y" | { echo "\$ echo Y | kv_update fw=$work/nessa.img"
  "$kvsim" run --scenario "$scenario" --files "$files" -- "$kv_update" "fw=$work/nessa.img" 2>&1 || true; }
echo

title "Forced updates: the Vantor and Yelva images, no question asked"
run_kv_update "fw=$work/vantor.img" force
run_kv_update "fw=$work/yelva.img" force

title "The lab after the update: new images pending until reboot"
show_state

title "Action log"
cat "$files/var/log/kv_mgmt.log"
