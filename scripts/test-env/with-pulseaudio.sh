#!/usr/bin/env bash
# Runs one command against a private PulseAudio server: a fresh home and runtime folder (0700), a server
# that loads only a native socket in that folder and two null sinks of 48 kHz mono float, "corvane_default"
# (the default sink) and "corvane_speaker", and PULSE_SERVER pointing at it. Works as root (the server
# warns and runs) and without a display or session bus. Every wait is bounded.
#   with-pulseaudio.sh <command> [arguments...]   (exits with the command's status)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <command> [arguments...]" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-pulse-XXXXXX")
mkdir -m 0700 "$scratch/home" "$scratch/runtime"
server_pid=""
keeper_pids=()
stop_server() {
    for pid in "${keeper_pids[@]}" $server_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap stop_server EXIT

export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/home/.config"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
socket="$scratch/runtime/native"
cat > "$scratch/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=corvane_default rate=48000 channels=1 format=float32le
load-module module-null-sink sink_name=corvane_speaker rate=48000 channels=1 format=float32le
set-default-sink corvane_default
PA
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=false --disable-shm=yes \
    -F "$scratch/server.pa" --log-target=file:"$scratch/server.log" &
server_pid=$!
export PULSE_SERVER="unix:$socket"

for _ in $(seq 100); do
    timeout 2 pactl info >/dev/null 2>&1 && break
    kill -0 "$server_pid" 2>/dev/null || { echo "with-pulseaudio.sh: the server ended:" >&2; cat "$scratch/server.log" >&2; exit 1; }
    sleep 0.1
done
timeout 2 pactl info >/dev/null 2>&1 || { echo "with-pulseaudio.sh: the server does not answer" >&2; exit 1; }

# A null sink renders in blocks as long as the shortest latency any stream asks of it, two seconds when
# none asks. A reader that asks for 20 ms on each monitor keeps the sinks rendering in short blocks, so
# that a test's own recording starts at once; it is ready once its first bytes arrive.
for sink in corvane_default corvane_speaker; do
    parec --device=$sink.monitor --format=u8 --rate=8000 --channels=1 --raw --latency-msec=20 >"$scratch/$sink.keep" &
    keeper_pids+=($!)
done
for _ in $(seq 100); do
    [ -s "$scratch/corvane_default.keep" ] && [ -s "$scratch/corvane_speaker.keep" ] && break
    sleep 0.05
done

status=0
timeout --kill-after=5 280 "$@" || status=$?
exit "$status"
