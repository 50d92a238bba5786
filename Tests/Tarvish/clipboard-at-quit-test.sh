#!/usr/bin/env bash
# The real Corvane on a private desktop whose clipboard manager is the Xfce settings daemon's
# (CORVANE_TEST_CLIPBOARD_MANAGER: scripts/test-env/xfce-clipboard-manager.sh), with a private audio
# server, in a private home with the tiny speech model and onboarding done. A dictation pasted into the
# test window gives the user's copy back, and once Corvane has quit the manager still offers it; a
# dictation that nobody reads stays offered on the clipboard marked secret, and after the next quit
# nobody offers it.
# Runs inside scripts/test-env/with-pulseaudio.sh and with-desktop.sh, beside a status area (trayer).
set -euo pipefail
app=$1 fixtures=$2 vad=$3 fields=$4
pids=()
source "$(dirname "$0")/onboarded-home.sh"
place_speech_models "$fixtures" "$vad"
source "$(dirname "$0")/xtest-input.sh"
clipboard() { timeout 5 xclip -o -selection clipboard -t "${1:-UTF8_STRING}" 2>/dev/null || true; }
ask_fields() {
    echo "$1" >&"${FIELDS[1]}"
    read -r -t 10 line <&"${FIELDS[0]}" || line="(no answer)"
    echo "$line"
}

start_corvane() {
    mkdir -p "$(dirname "$log")"
    : >"$log"
    "$app" >>"$home/output.log" 2>&1 &
    corvane=$!
    pids+=($corvane)
    within 600 logged " speech engine ready" || { echo "the engine did not become ready"; cat "$log"; exit 1; }
}
quit_corvane() {
    kill -TERM "$corvane"
    within 150 bash -c "! kill -0 $corvane 2>/dev/null" || { fail "Corvane did not quit"; kill -KILL "$corvane"; }
    wait "$corvane" || true
}
# A tap on the dictation key (right Control) records hands-free, a second one ends it.
dictate() {
    xtest tap 105
    within 50 logged "recording started" || fail "the dictation key did not start a recording"
    python3 - "$fixtures/hello.f32" "$CORVANE_TEST_MIC_FIFO" <<'PY'
import array, sys
samples = array.array("f", open(sys.argv[1], "rb").read())
samples.extend([0.0] * 16000)
out = array.array("f", (value for value in samples for _ in range(3)))
open(sys.argv[2], "wb").write(out.tobytes())
PY
    sleep 0.5
    xtest tap 105
}

# A status area, so that Corvane starts to its status icon and no window of its own takes the focus.
trayer --edge top --align right --widthtype pixel --width 120 --height 28 --transparent false >/dev/null 2>&1 &
pids+=($!)
within 50 bash -c 'xwininfo -root -tree | grep -qi "\"panel\""' || { echo "no tray host"; exit 1; }

# The user copied a text with a rich form from the test window, whose field that takes only typed and
# pasted text has the focus.
coproc FIELDS { "$fields" 2>/dev/null; }
pids+=($FIELDS_PID)
read -r -t 20 line <&"${FIELDS[0]}" && [ "$line" = ready ] || { echo "the test application did not start"; exit 1; }
copied="copied by the user" html="<b>copied</b> by the user"
[ "$(ask_fields "copy {\"text/plain\": \"$(printf %s "$copied" | base64 -w0)\", \"text/html\": \"$(printf %s "$html" | base64 -w0)\"}")" = armed ] ||
    { echo "the test application did not take the copy"; exit 1; }
xtest tap 96 # F12, as the user's copy key
read -r -t 10 line <&"${FIELDS[0]}"
[ "$(ask_fields "focus stubborn")" = ok ] || { echo "the test application's field did not take the focus"; exit 1; }

start_corvane
[ "$(ask_fields "focus stubborn")" = ok ] || fail "the test application's field did not take the focus back"
dictate
within 300 logged "inserted via paste" || { fail "the dictation was not pasted"; tail -20 "$log"; }
pasted=$(ask_fields "value stubborn")
[ "$pasted" != '""' ] || fail "the field holds nothing after the paste"
within 50 bash -c "[ \"\$(timeout 5 xclip -o -selection clipboard 2>/dev/null)\" = '$copied' ]" ||
    fail "after the paste the clipboard holds '$(clipboard)', not the user's copy"
quit_corvane
logged "clipboard: handed to the clipboard manager" || fail "the quit did not hand the clipboard over"
[ "$(clipboard)" = "$copied" ] || fail "after the quit the clipboard holds '$(clipboard)', not '$copied'"
[ "$(clipboard text/html)" = "$html" ] || fail "after the quit the clipboard's rich form is '$(clipboard text/html)'"

# No field has the focus once the test window is gone: nobody reads the paste, and the dictation stays
# offered on the clipboard, as it may still be read.
kill "$FIELDS_PID"
wait "$FIELDS_PID" 2>/dev/null || true
start_corvane
dictate
within 300 logged "inserted via unconfirmed" || { fail "the dictation was not left on the clipboard"; tail -20 "$log"; }
dictated=$(clipboard)
[ -n "$dictated" ] || fail "the clipboard holds nothing after the dictation"
quit_corvane
logged "clipboard: a secret is not handed to the clipboard manager" || fail "the quit did not keep the secret back"
[ "$(clipboard)" != "$dictated" ] || fail "after the quit the clipboard still offers the dictation '$dictated'"

if [ "$failures" -ne 0 ]; then cat "$log"; exit 1; fi
echo "1 passed, 0 failed"
