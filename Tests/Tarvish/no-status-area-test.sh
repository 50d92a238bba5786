#!/usr/bin/env bash
# The real Corvane, onboarded, on a private desktop without a status area: the main window opens at
# launch with a notice that the status icon needs a status area; once a tray host comes up, the icon
# appears in it. A later launch opens the main window again but not the notice.
# Runs inside scripts/test-env/with-pulseaudio.sh and with-desktop.sh.
set -euo pipefail
app=$1
pids=()
source "$(dirname "$0")/onboarded-home.sh"
# Corvane's top-level windows: the main window is 1040 wide, the notice is the other one.
main_window_shown() { xwininfo -root -tree | grep '"Corvane"' | grep -q ' 1040x'; }
notice_shown() { xwininfo -root -tree | grep '"Corvane"' | grep -v ' 1040x' | grep -vqi 'panel'; }
icon_embedded() { xwininfo -root -tree | grep -A200 -i '"panel"' | grep -qi corvane; }
quit() {
    kill -TERM "$1"
    within 300 bash -c "! kill -0 $1 2>/dev/null" || { fail "Corvane did not quit"; kill -KILL "$1"; }
    local status=0
    wait "$1" || status=$?
    [ "$status" -eq 0 ] || fail "Corvane exited with $status after SIGTERM"
}

"$app" >"$home/output.log" 2>&1 &
corvane=$!
pids+=($corvane)
within 200 logged "no status area: the main window is the way in" || { echo "no word of the missing status area"; cat "$log"; exit 1; }
within 100 main_window_shown || fail "no main window at launch without a status area"
within 100 notice_shown || fail "no notice of the missing status area"
within 50 logged "no status area: notice shown" || fail "the notice was not logged"

echo "starting a tray host"
trayer --edge top --align right --widthtype pixel --width 120 --height 28 --transparent false >/dev/null 2>&1 &
tray=$!
pids+=($tray)
within 100 icon_embedded || fail "the status icon did not appear once a status area came up"
quit "$corvane"
kill "$tray"
wait "$tray" 2>/dev/null || true
within 50 bash -c '! xwininfo -root -tree | grep -qi "\"panel\""' || fail "the tray host did not go"

echo "launching again without a status area"
"$app" >"$home/output2.log" 2>&1 &
corvane=$!
pids+=($corvane)
within 200 bash -c "[ \"\$(grep -c ' Corvane launched$' '$log')\" -eq 2 ]" || { echo "the second launch did not start"; exit 1; }
within 100 main_window_shown || fail "no main window at the second launch"
# The launch decides on the notice before it starts the hotkey monitor, which it logs.
within 100 bash -c "[ \"\$(grep -c ' hotkey monitor ' '$log')\" -ge 2 ]" || fail "the second launch did not finish"
[ "$(grep -c 'no status area: notice shown' "$log")" -eq 1 ] || fail "the notice showed again"
quit "$corvane"

if [ "$failures" -ne 0 ]; then cat "$log"; xwininfo -root -tree | grep -i corvane || true; exit 1; fi
echo "1 passed, 0 failed"
