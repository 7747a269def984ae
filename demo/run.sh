#!/usr/bin/env bash
# The main job on the simulated lab: kv_update discovers the lab's
# controllers and flashes sample firmware images into the newer-family
# controllers, and the simulated state shows the images waiting for the next
# reboot; then zorim2 serves the same lab over HTTPS, with its URL and an
# administrator password made for this run. On a terminal it runs until
# Enter is pressed; otherwise it is stopped after one page has been fetched.
# Usage: demo/run.sh [BUILD_DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
kvsim="$build/bin/kvsim"
kv_update="$build/bin/kv_update"
zorim2="$build/bin/zorim2"
sample="$root/simulator/scenarios/lab.json"

for program in "$kvsim" "$kv_update" "$zorim2"; do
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

title "zorim2 on the same lab"
port=${KV_DEMO_PORT:-8443}
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
password=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)
mkdir -p "$files/etc/zorim2"
# The configuration holds only crypt hashes of the passwords.
printf 'Port %s\nROpwd %s\nADMINpwd %s\n' "$port" \
  "$(perl -e 'print crypt($ARGV[0], "qp")' "$(head -c 32 /dev/urandom | base64)")" \
  "$(perl -e 'print crypt($ARGV[0], "qp")' "$password")" > "$files/etc/zorim2/zorim2.conf"
"$kvsim" run --scenario "$scenario" --files "$files" -- "$zorim2"
daemon=""
stop_daemon() { [ -n "$daemon" ] && kill -TERM "$daemon" 2>/dev/null || true; }
trap stop_daemon EXIT

# One HTTPS request; the answer on standard output.
https() {
  openssl s_client -quiet -connect "127.0.0.1:$port" 2>/dev/null <<<"$1" || true
}

for _ in $(seq 1 100); do
  daemon=$(pgrep -f "^$zorim2" | head -n 1 || true)
  if [ -n "$daemon" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.2
done
if [ -z "$daemon" ]; then
  echo "demo: zorim2 did not start" >&2
  exit 1
fi

body="whopwd=a&thepwd=$password"
cookie=$(https "$(printf 'POST /login.html HTTP/1.1\r\nHost: localhost\r\nContent-Length: %s\r\n\r\n%s' "${#body}" "$body")" |
  tr -d '\r' | sed -n 's/^Set-Cookie: \(ZRMUSER=[^;]*\).*/\1/p')
# A page as text: the body without its tags, scripts and footer.
page_text() {
  https "$(printf 'GET %s HTTP/1.1\r\nHost: localhost\r\nCookie: %s\r\n\r\n' "$1" "$cookie")" |
    sed -n '/<body/,$p' | sed -e '/<script/,/<\/script>/d' -e 's/<[^>]*>/ /g' -e 's/&nbsp;/ /g' -e 's/  */ /g' \
      -e 's/^ //' | grep -v '^ *$' | sed -n '/^Last updated/q;p' | head -n 40
}
echo "Summary page as the administrator sees it (text only):"
echo
page_text /page0.html
echo
echo "Units of the family-8 controller (controller ID 4): a rebuild and a verify under way, a spare:"
echo
page_text "/page1_1.html?c=3"
echo
echo "zorim2 serves the simulated lab at https://localhost:$port/"
echo "(a self-signed certificate made at its first start; files in $files)"
echo "Log in as Administrator with the password: $password"
if [ -t 0 ]; then
  read -r -p "Press Enter to stop zorim2. " _
else
  echo "Standard input is not a terminal: zorim2 is stopped now."
fi
