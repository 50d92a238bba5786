#!/bin/sh
# Started without a display (a console, an SSH session), Corvane says in one line what it needs and
# which variable is missing, and exits non-zero.
set -eu
app=$1
home=$(mktemp -d "${TMPDIR:-/tmp}/no-display-test.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime" \
    timeout 20 "$app" >"$home/out.txt" 2>&1 || status=$?
cat "$home/out.txt"
[ "$status" -ne 0 ] || { echo "exited 0 without a display"; exit 1; }
[ "$status" -ne 124 ] || { echo "still running without a display"; exit 1; }
[ "$(wc -l <"$home/out.txt")" -eq 1 ] || { echo "not one line"; exit 1; }
grep -q 'X11' "$home/out.txt" && grep -q 'DISPLAY' "$home/out.txt" || { echo "does not name X11 and DISPLAY"; exit 1; }
echo "1 passed, 0 failed"
