#!/usr/bin/env bash
# Runs a command on a private X server that has a status area (a tray host), then stops both.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/with-xvfb.sh" bash -c '
    trayer --edge top --align right --widthtype pixel --width 120 --height 28 --transparent false >/dev/null 2>&1 &
    tray=$!
    trap "kill $tray 2>/dev/null || true" EXIT
    for _ in $(seq 1 50); do xwininfo -root -tree 2>/dev/null | grep -qi "\"panel\"" && break; sleep 0.1; done
    "$@"
' with-tray "$@"
