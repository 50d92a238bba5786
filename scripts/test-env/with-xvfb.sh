#!/usr/bin/env bash
# Runs a command against a private X server: starts Xvfb on a free display, exports DISPLAY, waits until
# the display answers, runs the command and stops the server again, whatever way the command ends.
# Usage: with-xvfb.sh command [argument...]   (exits with the command's status)
set -euo pipefail

if [ "$#" -eq 0 ]; then
    echo "usage: $0 command [argument...]" >&2
    exit 2
fi

startup_seconds=20
work=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")
xvfb_pid=""
command_pid=""

stop_xvfb() {
    if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
        kill -TERM "$xvfb_pid" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap stop_xvfb EXIT
# A signal goes on to the command, and the script ends with the command; before it runs, it ends at once.
on_signal() {
    if [ -n "$command_pid" ]; then kill -"$1" "$command_pid" 2>/dev/null || true; else exit "$2"; fi
}
trap 'on_signal HUP 129' HUP
trap 'on_signal INT 130' INT
trap 'on_signal TERM 143' TERM

fail_start() {
    echo "with-xvfb.sh: $1" >&2
    [ -s "$work/xvfb.log" ] && sed 's/^/Xvfb: /' "$work/xvfb.log" >&2
    exit 1
}

# Xvfb picks a free display number itself and writes it to the descriptor once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!

deadline=$((SECONDS + startup_seconds))
display_number=""
until [ -n "$display_number" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || fail_start "Xvfb exited during start-up"
    [ "$SECONDS" -lt "$deadline" ] || fail_start "Xvfb did not report a display within ${startup_seconds} s"
    # The number is complete once its line ends.
    if [ "$(wc -l <"$work/display")" -gt 0 ]; then
        display_number=$(tr -dc '0-9' <"$work/display")
    else
        sleep 0.05
    fi
done
export DISPLAY=":$display_number"

until xdpyinfo >/dev/null 2>&1; do
    kill -0 "$xvfb_pid" 2>/dev/null || fail_start "Xvfb exited before $DISPLAY answered"
    [ "$SECONDS" -lt "$deadline" ] || fail_start "$DISPLAY did not answer within ${startup_seconds} s"
    sleep 0.05
done

# In the background so that signals reach the trap at once; the command keeps this script's input.
"$@" <&0 &
command_pid=$!
while :; do
    status=0
    wait "$command_pid" || status=$?
    # A trapped signal interrupts the wait while the command is still running.
    kill -0 "$command_pid" 2>/dev/null || break
done
exit "$status"
