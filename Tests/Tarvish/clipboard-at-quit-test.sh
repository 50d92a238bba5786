#!/usr/bin/env bash
# The real Corvane on a private desktop with a clipboard manager (CORVANE_TEST_CLIPBOARD_MANAGER) and a
# private audio server, in a private home with the tiny speech model and onboarding done: a dictation that
# no field takes leaves its text on the clipboard for the user to paste, and once Corvane has quit the
# clipboard manager still offers it.
# Runs inside scripts/test-env/with-pulseaudio.sh and with-desktop.sh.
set -euo pipefail
app=$1 fixtures=$2 vad=$3
pids=()
source "$(dirname "$0")/onboarded-home.sh"
place_speech_models "$fixtures" "$vad"
source "$(dirname "$0")/xtest-input.sh"
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null || true; }

"$app" >"$home/output.log" 2>&1 &
corvane=$!
pids+=($corvane)
within 600 logged " speech engine ready" || { echo "the engine did not become ready"; cat "$log"; exit 1; }

# A tap on the dictation key (right Control) records hands-free, a second one ends it; no other
# application's field has the focus, so the text is left on the clipboard.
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
within 300 logged "inserted via clipboardOnly" || { fail "the dictation did not end on the clipboard"; tail -20 "$log"; }
dictated=$(clipboard)
[ -n "$dictated" ] || fail "the clipboard holds nothing after the dictation"

kill -TERM "$corvane"
within 150 bash -c "! kill -0 $corvane 2>/dev/null" || { fail "Corvane did not quit"; kill -KILL "$corvane"; }
wait "$corvane" || true
logged "clipboard: handed to the clipboard manager" || fail "the quit did not hand the clipboard over"
[ "$(clipboard)" = "$dictated" ] || fail "after the quit the clipboard holds '$(clipboard)', not '$dictated'"

if [ "$failures" -ne 0 ]; then cat "$log"; exit 1; fi
echo "1 passed, 0 failed"
