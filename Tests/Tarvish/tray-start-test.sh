#!/usr/bin/env bash
# Corvane started on a desktop with a status area puts its icon there, and quits cleanly on SIGTERM.
# Runs inside scripts/test-env/with-tray.sh (a private X server with a tray host).
set -euo pipefail
app=$1
# The application keeps its files in a private home for the test, never in the developer's.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_STATE_HOME=$home/state XDG_CACHE_HOME=$home/cache
# A runtime folder of its own, or another Corvane on the machine would count as the running instance.
mkdir -m 0700 "$home/runtime"
export XDG_RUNTIME_DIR=$home/runtime
"$app" >"$home/output.log" 2>&1 &
pid=$!
embedded=0
for _ in $(seq 1 100); do
    # The tray host reparents the icon's window, so it appears below the host's window.
    if xwininfo -root -tree 2>/dev/null | grep -A200 -i '"panel"' | grep -qi 'corvane'; then embedded=1; break; fi
    sleep 0.1
done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
if [ "$embedded" -ne 1 ]; then echo "no Corvane icon in the status area"; xwininfo -root -tree; exit 1; fi
[ "$status" -eq 0 ] || { echo "Corvane exited with $status after SIGTERM"; cat "$home/output.log"; exit 1; }
grep -q ' Corvane launched$' "$home/state/Corvane/corvane.log" || { echo "no launch line in the log"; exit 1; }
echo "1 passed, 0 failed"
