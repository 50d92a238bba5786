#!/usr/bin/env bash
# Runs a command against a private X server: starts Xvfb on a free display, exports DISPLAY, waits until
# the display answers, runs the command and stops the server again, whatever way the command ends.
# Usage: with-xvfb.sh command [argument...]   (exits with the command's status)
set -euo pipefail
source "$(dirname "$0")/service.sh"

if [ "$#" -eq 0 ]; then
    echo "usage: $0 command [argument...]" >&2
    exit 2
fi

startup_seconds=20
work=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")
xvfb_pid=""
trap 'stop_service "$xvfb_pid"; rm -rf "$work"' EXIT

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

run_command "$@"
