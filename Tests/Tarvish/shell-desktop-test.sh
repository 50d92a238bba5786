#!/usr/bin/env bash
# The real Corvane on a private desktop with a status area and a private audio server, in a private
# home with the tiny speech model and onboarding done:
#   - a click on its status icon opens the panel;
#   - a second start asks the first for its main window and exits 0;
#   - quitting while recording saves the recording to the history as cancelled and leaves another
#     program's sound unmuted;
#   - two SIGTERMs while a stopped helper holds the dictation end Corvane within its bound, and the
#     dictation is in the history, at the latest after the next start.
# Runs inside scripts/test-env/with-pulseaudio.sh and with-desktop.sh.
set -euo pipefail
app=$1 fixtures=$2 vad=$3
pids=()
source "$(dirname "$0")/onboarded-home.sh"
place_speech_models "$fixtures" "$vad"
source "$(dirname "$0")/xtest-input.sh"
main_window_shown() { xwininfo -root -tree | grep '"Corvane"' | grep -q ' 1040x'; }
# Whether anything of the sound is silenced: the output device or a program's stream.
output_muted() { pactl get-sink-mute @DEFAULT_SINK@ | grep -q 'yes'; }
streams_muted() { pactl list sink-inputs | grep -q 'Mute: yes'; }

trayer --edge top --align right --widthtype pixel --width 120 --height 28 --transparent false >/dev/null 2>&1 &
pids+=($!)
within 50 bash -c 'xwininfo -root -tree | grep -qi "\"panel\""' || { echo "no tray host"; exit 1; }

"$app" >"$home/output.log" 2>&1 &
corvane=$!
pids+=($corvane)
within 600 logged " speech engine ready" || { echo "the engine did not become ready"; cat "$log"; exit 1; }
within 100 bash -c "xwininfo -root -tree | grep -A200 -i '\"panel\"' | grep -qi corvane" || { echo "no status icon"; exit 1; }

echo "ready; clicking the status icon"
# A click on the icon opens the panel.
icon=$(icon_window)
read -r x y w h < <(frame_of "$icon")
xtest click $((x + w / 2)) $((y + h / 2))
within 50 logged "panel opened over" || fail "a click on the status icon did not open the panel"
xtest tap 9 # Escape closes it again

echo "starting a second instance"
# A second start shows the first one's main window and leaves.
second=0
timeout 20 "$app" >"$home/second.log" 2>&1 || second=$?
[ "$second" -eq 0 ] || fail "the second start exited with $second"
within 50 main_window_shown || fail "the first instance did not show its main window"
[ "$(grep -c ' Corvane launched$' "$log")" -eq 1 ] || fail "the second start launched a second application"

echo "recording, then quitting"
# Another program plays sound; a tap on the dictation key (right Control) starts recording hands-free.
sox -n -r 48000 -c 2 "$home/tone.wav" synth 60 sine 440 vol 0.1
paplay "$home/tone.wav" &
pids+=($!)
within 50 bash -c 'pactl list short sink-inputs | grep -q .' || fail "the other program's stream did not start"
xtest tap 105
within 50 logged "recording started" || fail "the dictation key did not start a recording"
within 50 output_muted || fail "the other program was not silenced while recording"
# Three seconds of speech and silence, at the test microphone's 48 kHz.
python3 - "$fixtures/hello.f32" "$CORVANE_TEST_MIC_FIFO" <<'PY'
import array, sys
samples = array.array("f", open(sys.argv[1], "rb").read())
samples.extend([0.0] * (16000 * 3 - len(samples)) if len(samples) < 16000 * 3 else [])
out = array.array("f", (value for value in samples for _ in range(3)))
open(sys.argv[2], "wb").write(out.tobytes())
PY
sleep 1
kill -TERM "$corvane"
# The quit's own waits are bounded; one that is not would hang here.
within 300 bash -c "! kill -0 $corvane 2>/dev/null" || { fail "Corvane did not quit"; kill -KILL "$corvane"; }
status=0
wait "$corvane" || status=$?
[ "$status" -eq 0 ] || { fail "Corvane exited with $status after SIGTERM"; cat "$home/output.log"; }
if output_muted || streams_muted; then fail "the other program's sound stayed muted after the quit"; fi
logged "cancelled dictation saved to history" || fail "the recording was not saved before the quit ended"
outcome=$(sqlite3 "$home/data/Corvane/History/history.sqlite" "SELECT outcome FROM history LIMIT 1" 2>&1 || true)
[ "$outcome" = cancelled ] || fail "the history holds no cancelled recording ($outcome)"

echo "dictating with the helper stopped, then two SIGTERMs"
# The helper stops answering as the key is released, and the quit is signalled twice (a session manager,
# then a supervisor): Corvane still ends within its bound, and the next start finds the dictation.
"$app" >>"$home/output.log" 2>&1 &
corvane=$!
pids+=($corvane)
within 600 bash -c "[ \$(grep -cF ' speech engine ready' '$log') -ge 2 ]" || { echo "the engine did not become ready again"; cat "$log"; exit 1; }
xtest tap 105
within 50 bash -c "[ \$(grep -cF 'recording started' '$log') -ge 2 ]" || fail "the dictation key did not start the second recording"
python3 - "$fixtures/hello.f32" "$CORVANE_TEST_MIC_FIFO" <<'PY'
import array, sys
samples = array.array("f", open(sys.argv[1], "rb").read())
samples.extend([0.0] * (16000 * 2))
out = array.array("f", (value for value in samples for _ in range(3)))
open(sys.argv[2], "wb").write(out.tobytes())
PY
sleep 1
helper=$(grep -oE 'engine helper started \(pid [0-9]+\)' "$log" | tail -1 | grep -oE '[0-9]+')
kill -STOP "$helper"
xtest tap 105
sleep 0.03
kill -TERM "$corvane"
sleep 0.3
kill -TERM "$corvane" 2>/dev/null || true
within 150 bash -c "! kill -0 $corvane 2>/dev/null" || { fail "Corvane did not quit within 15 s with its helper stopped"; kill -KILL "$corvane"; }
status=0
wait "$corvane" || status=$?
[ "$status" -eq 0 ] || { fail "Corvane exited with $status after two SIGTERMs"; tail -20 "$home/output.log"; }
kill -CONT "$helper" 2>/dev/null || true
within 30 bash -c "! kill -0 $helper 2>/dev/null" || fail "the stopped helper outlived Corvane"
rows() { sqlite3 "$home/data/Corvane/History/history.sqlite" "SELECT count(*) FROM history WHERE text LIKE '%hello%'" 2>/dev/null || echo 0; }
if [ "$(rows)" -lt 2 ]; then
    ls "$home/data/Corvane/History/Unfinished/"*.json >/dev/null 2>&1 || fail "the dictation was neither stored nor kept for the next start"
    "$app" >>"$home/output.log" 2>&1 &
    corvane=$!
    pids+=($corvane)
    within 600 bash -c "[ \$(sqlite3 '$home/data/Corvane/History/history.sqlite' \"SELECT count(*) FROM history WHERE text LIKE '%hello%'\" 2>/dev/null || echo 0) -ge 2 ]" ||
        fail "the next start did not put the kept dictation into the history"
    kill -TERM "$corvane"
    wait "$corvane" || true
fi

if [ "$failures" -ne 0 ]; then cat "$log"; exit 1; fi
echo "1 passed, 0 failed"
