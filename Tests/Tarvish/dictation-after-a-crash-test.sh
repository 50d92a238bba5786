#!/usr/bin/env bash
# The real Corvane on a private desktop and audio server, in a private home with the tiny speech model and
# onboarding done; what was said survives what ends Corvane other than a quit:
#   - killed (SIGKILL) during a recording, the next start puts the dictation into the history as a
#     cancelled recording;
#   - killed while the dictation is processed (its helper stopped), the same;
#   - every helper failing the recognition ("the recording is kept"), then a quit: the next start still
#     has the recording, and puts it into the history;
#   - killed during the clean-up (a clean-up service that takes the connection and never answers), the
#     same.
# Runs inside scripts/test-env/with-pulseaudio.sh and with-desktop.sh.
set -euo pipefail
app=$1 fixtures=$2 vad=$3
pids=()
source "$(dirname "$0")/onboarded-home.sh"
place_speech_models "$fixtures" "$vad"
source "$(dirname "$0")/xtest-input.sh"
# A keyring of this home's, unlocked without a prompt, for the clean-up service's token; the daemon is
# found by this home's runtime folder and ended with the test.
eval "$(printf "%s" corvane-test | timeout 30 gnome-keyring-daemon --unlock --components=secrets)"
stop_keyring() {
    for comm in /proc/[0-9]*/comm; do
        [ "$(cat "$comm" 2>/dev/null)" = gnome-keyring-d ] || continue
        grep -qzxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" "${comm%/comm}/environ" 2>/dev/null && kill "$(basename "${comm%/comm}")" 2>/dev/null
    done
    cleanup
}
trap stop_keyring EXIT
history=$home/data/Corvane/History
models=$home/data/Corvane/Models
hellos() { sqlite3 "$history/history.sqlite" "SELECT count(*) FROM history WHERE text LIKE '%hello%' AND outcome = 'cancelled'" 2>/dev/null || echo 0; }
kept_recordings() { ls "$history/Unfinished/"*.wav 2>/dev/null | wc -l; }
helper() { grep -oE 'engine helper started \(pid [0-9]+\)' "$log" | tail -1 | grep -oE '[0-9]+'; }
# "hello" and a second of silence, at the test microphone's 48 kHz; returns once the server has read it.
say_hello() {
    python3 - "$fixtures/hello.f32" "$CORVANE_TEST_MIC_FIFO" <<'PY'
import array, sys
samples = array.array("f", open(sys.argv[1], "rb").read())
samples.extend([0.0] * 16000)
out = array.array("f", (value for value in samples for _ in range(3)))
open(sys.argv[2], "wb").write(out.tobytes())
PY
}
starts=0
start_corvane() {
    "$app" >>"$home/output.log" 2>&1 &
    corvane=$!
    pids+=($corvane)
    starts=$((starts + 1))
    within 600 bash -c "[ \$(grep -cF ' speech engine ready' '$log') -ge $starts ]" || { echo "the engine did not become ready"; cat "$log"; exit 1; }
}
# The count of log lines with $1 reaches $2.
logged_times() { [ "$(grep -cF -- "$1" "$log" 2>/dev/null)" -ge "$2" ]; }
recordings=0
record_hello() {
    recordings=$((recordings + 1))
    xtest tap 105 # right Control: a tap records hands-free, a second one ends it
    within 50 logged_times "recording started" "$recordings" || fail "the dictation key did not start recording $recordings"
    say_hello
    sleep 0.5
}
kill_corvane() {
    local engine
    engine=$(helper)
    kill -KILL "$corvane"
    wait "$corvane" 2>/dev/null || true
    kill -CONT "$engine" 2>/dev/null || true
    kill -KILL "$engine" 2>/dev/null || true
}
# The next start puts the dictation into the history: $1 cancelled hellos in all.
finished_by_next_start() {
    start_corvane
    within 300 bash -c "[ \$(sqlite3 '$history/history.sqlite' \"SELECT count(*) FROM history WHERE text LIKE '%hello%' AND outcome = 'cancelled'\" 2>/dev/null || echo 0) -ge $1 ]" ||
        fail "$2: the next start did not put the dictation into the history"
    within 50 bash -c "[ -z \"\$(ls '$history/Unfinished/'*.wav 2>/dev/null)\" ]" || fail "$2: its recording stayed in the kept folder"
}

start_corvane
echo "killed during a recording"
record_hello
kill_corvane
[ "$(kept_recordings)" -eq 1 ] || fail "the recording in progress was not on disk when Corvane was killed"
finished_by_next_start 1 "killed during a recording"

echo "killed while the dictation is processed"
record_hello
kill -STOP "$(helper)"
xtest tap 105
sleep 1
kill_corvane
finished_by_next_start 2 "killed while processing"

echo "every helper fails the recognition, then a quit"
record_hello
# The helper goes, and the one that replaces it finds no model.
mv "$models" "$models.away"
kill -KILL "$(helper)"
xtest tap 105
within 300 logged "recognition failed" || fail "the recognition did not fail with every helper failing"
kill -TERM "$corvane"
within 150 bash -c "! kill -0 $corvane 2>/dev/null" || { fail "Corvane did not quit"; kill -KILL "$corvane"; }
wait "$corvane" || true
[ "$(kept_recordings)" -eq 1 ] || fail "the recording said to be kept was not on disk after the quit"
mv "$models.away" "$models"
finished_by_next_start 3 "recognition failed"
kill -TERM "$corvane"
wait "$corvane" || true

echo "killed during the clean-up"
# A relay on loopback that takes each connection and never says a word; its token in the keyring.
python3 - "$home/relay" <<'PY' &
import os, socket, sys, time
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
open(sys.argv[1] + ".port", "w").write(str(server.getsockname()[1]))
held = []
while True:
    connection, _ = server.accept()
    held.append(connection)
    open(sys.argv[1] + ".asked", "w").write("yes")
PY
pids+=($!)
within 50 test -s "$home/relay.port" || fail "the relay did not start"
timeout 20 /usr/bin/python3 - <<'PY' || fail "the relay's token could not be stored in the keyring"
import gi
gi.require_version("Secret", "1")
from gi.repository import Secret
schema = Secret.Schema.new("app.corvane.GenericPassword", Secret.SchemaFlags.NONE,
                           {"service": Secret.SchemaAttributeType.STRING, "account": Secret.SchemaAttributeType.STRING})
Secret.password_store_sync(schema, {"service": "app.corvane.Corvane", "account": "proxy-token"}, Secret.COLLECTION_DEFAULT,
                           "relay token", "relay-token-55", None)
PY
python3 - "$home/config/app.corvane.Corvane.json" "$(cat "$home/relay.port")" <<'PY'
import base64, json, sys
path, port = sys.argv[1], sys.argv[2]
stored = json.load(open(path))
settings = json.loads(base64.b64decode(stored["corvane.settings.v1"]["@data"]))
settings.update({"provider": "proxy", "proxyURL": f"https://127.0.0.1:{port}/relay"})
stored["corvane.settings.v1"]["@data"] = base64.b64encode(json.dumps(settings).encode()).decode()
json.dump(stored, open(path, "w"))
PY
start_corvane
record_hello
xtest tap 105
within 300 test -e "$home/relay.asked" || fail "the dictation never reached the clean-up"
sleep 0.5
kill_corvane
finished_by_next_start 4 "killed during the clean-up"
kill -TERM "$corvane"
wait "$corvane" || true

if [ "$failures" -ne 0 ]; then cat "$log"; exit 1; fi
echo "1 passed, 0 failed"
