#!/usr/bin/env bash
# The real Corvane started 20 times in a row while every core is busy: each start reaches the running
# hotkey monitor (its threads come up at once, and no two of them may set up GLib's shared types
# together) and quits on SIGTERM.
# Runs inside scripts/test-env/with-pulseaudio.sh and with-desktop.sh.
set -euo pipefail
app=$1
starts=20
pids=()
source "$(dirname "$0")/onboarded-home.sh"
for _ in $(seq 1 "$(nproc)"); do
    bash -c 'while :; do :; done' &
    pids+=($!)
done
for start in $(seq 1 "$starts"); do
    "$app" >>"$home/output.log" 2>&1 &
    corvane=$!
    if ! within 300 bash -c "[ \"\$(grep -c ' hotkey monitor started$' '$log' 2>/dev/null)\" -ge $start ]"; then
        fail "start $start did not reach the running hotkey monitor"
        kill -KILL "$corvane" 2>/dev/null || true
        break
    fi
    kill -TERM "$corvane"
    within 100 bash -c "! kill -0 $corvane 2>/dev/null" || { fail "start $start did not quit"; kill -KILL "$corvane"; }
    wait "$corvane" 2>/dev/null || true
done
[ "$failures" -eq 0 ] || { tail -20 "$log"; exit 1; }
echo "1 passed, 0 failed"
