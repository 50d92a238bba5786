#!/usr/bin/env bash
# Runs one command against a private PulseAudio server: its own home, runtime folder (0700) and socket,
# no configuration files, no session bus, no display. Works as root. The server has
#   - a null sink "corvane_test_speaker" (the default output; its monitor can be recorded),
#   - a second null sink "corvane_speaker", for tests that choose an output other than the default,
#   - a pipe source "corvane_test_mic" (the default input): 32-bit float mono at 48 kHz, fed by
#     writing samples into the FIFO named by CORVANE_TEST_MIC_FIFO; it delivers only what is written,
#   - the modules a stock desktop loads: the stream memory (module-stream-restore, in the scratch
#     folder) and the filters that streams ask for (module-filter-heuristics, module-filter-apply, which
#     loads module-echo-cancel for a program that plays and records, as a call does). Tests that need a
#     running echo canceller load one (CORVANE_TEST_ECHO_CANCEL has the module and its arguments).
# With CORVANE_TEST_AUDIO_SERVER=pipewire (see with-pipewire.sh) the server is PipeWire's instead:
# pipewire, wireplumber (its stream memory) and pipewire-pulse on a session bus of their own, with the
# same devices; it has no filter module.
# The command sees PULSE_SERVER, CORVANE_TEST_AUDIO_DIR (a scratch folder for further FIFOs and
# files) and CORVANE_TEST_PULSE_PID (the process that answers the PulseAudio protocol). Every wait is bounded; the server is stopped however the command ends.
#   [CORVANE_TEST_SINKS_AWAKE=1] with-pulseaudio.sh <command> [arguments...]
set -euo pipefail
source "$(dirname "$0")/service.sh"
[ $# -ge 1 ] || { echo "usage: $0 <command> [arguments...]" >&2; exit 2; }

startup_seconds=20
scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-pulse-XXXXXX")
mkdir -m 0700 "$scratch/home" "$scratch/runtime"
server=${CORVANE_TEST_AUDIO_SERVER:-pulseaudio}
server_pid=""
service_pids=() # PipeWire's session manager and its PulseAudio service
keeper_pids=()
stop_all() {
    # A server that ended before the command did is why the command failed: show its last words.
    for pid in "${service_pids[@]}" "$server_pid"; do
        [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null && continue
        echo "with-pulseaudio.sh: an audio server process ($pid) ended during the test" >&2
        for log in "$scratch"/*.log; do [ -s "$log" ] && tail -n 40 "$log" | sed "s/^/$(basename "$log" .log): /" >&2; done
        break
    done
    for pid in "${keeper_pids[@]}" "${service_pids[@]}"; do stop_service "$pid"; done
    stop_service "$server_pid"
    rm -rf "$scratch"
}
trap stop_all EXIT

fail_start() {
    echo "with-pulseaudio.sh: $1" >&2
    for log in "$scratch"/*.log; do [ -s "$log" ] && sed "s/^/$(basename "$log" .log): /" "$log" >&2; done
    exit 1
}

export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" PULSE_RUNTIME_PATH="$scratch/runtime/pulse"
export XDG_CONFIG_HOME="$scratch/home/.config" XDG_STATE_HOME="$scratch/home/.local/state"
export PULSE_STATE_PATH="$scratch/home/pulse-state"
# Clients never start a server of their own, and never look for the user's real one.
printf 'autospawn = no\n' >"$scratch/client.conf"
export PULSE_CLIENTCONFIG="$scratch/client.conf"
export CORVANE_TEST_AUDIO_DIR="$scratch" CORVANE_TEST_MIC_FIFO="$scratch/mic.fifo"
unset DISPLAY WAYLAND_DISPLAY

speaker_module="module-null-sink sink_name=corvane_test_speaker sink_properties='device.description=\"Test Speaker\"'"
second_speaker_module="module-null-sink sink_name=corvane_speaker sink_properties='device.description=\"Second Speaker\"'"
export CORVANE_TEST_ECHO_CANCEL="module-echo-cancel source_master=corvane_test_mic sink_master=corvane_test_speaker"
mic_module="module-pipe-source source_name=corvane_test_mic file=$CORVANE_TEST_MIC_FIFO format=float32le rate=48000 channels=1 source_properties='device.description=\"Test Microphone\"'"

if [ "$server" = pipewire ]; then
    # The session bus comes from with-pipewire.sh: the session manager needs one.
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail_start "PipeWire needs a session bus (use with-pipewire.sh)"
    export PULSE_SERVER="unix:$scratch/runtime/pulse/native"
    pipewire >"$scratch/pipewire.log" 2>&1 </dev/null &
    server_pid=$!
    deadline=$((SECONDS + startup_seconds))
    until [ -S "$scratch/runtime/pipewire-0" ]; do
        kill -0 "$server_pid" 2>/dev/null || fail_start "pipewire exited during start-up"
        [ "$SECONDS" -lt "$deadline" ] || fail_start "pipewire did not start within ${startup_seconds} s"
        sleep 0.05
    done
    wireplumber >"$scratch/wireplumber.log" 2>&1 </dev/null &
    service_pids+=($!)
    pipewire-pulse >"$scratch/pipewire-pulse.log" 2>&1 </dev/null &
    service_pids+=($!)
    protocol_pid=$!
else
    unset DBUS_SESSION_BUS_ADDRESS
    export PULSE_SERVER="unix:$scratch/runtime/native"
    # -n: no default script; every module is loaded here. Root is allowed outside --system mode (it
    # warns). No real-time scheduling or shared memory, which containers often refuse.
    pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
        --disable-shm=yes --realtime=no --high-priority=no --log-target=stderr --log-level=${CORVANE_TEST_PULSE_LOG:-notice} \
        -L "module-native-protocol-unix socket=$scratch/runtime/native auth-anonymous=1" \
        -L "$speaker_module" -L "$second_speaker_module" -L "$mic_module" \
        -L "module-stream-restore" -L "module-filter-heuristics" -L "module-filter-apply" \
        >"$scratch/pulseaudio.log" 2>&1 </dev/null &
    server_pid=$!
    protocol_pid=$server_pid
fi
# The process that answers the PulseAudio protocol, for tests that stop it as a hung server stops.
export CORVANE_TEST_PULSE_PID=$protocol_pid

deadline=$((SECONDS + startup_seconds))
until timeout 2 pactl info >/dev/null 2>&1; do
    kill -0 "$server_pid" 2>/dev/null || fail_start "the server exited during start-up"
    [ "$SECONDS" -lt "$deadline" ] || fail_start "the server did not answer within ${startup_seconds} s"
    sleep 0.05
done
if [ "$server" = pipewire ]; then
    for module in "$speaker_module" "$second_speaker_module" "$mic_module"; do
        # Split at spaces, as the server joins them again and reads its own quoting.
        # shellcheck disable=SC2086
        timeout 5 pactl load-module $module >/dev/null || fail_start "could not load: $module"
    done
fi
# A module that fails to load leaves the server running without it, so check that both devices exist.
# PipeWire's server answers its module's load before the device is listed: wait for it within the bound.
make_default() {
    local what=$1 device=$2 missing=$3
    deadline=$((SECONDS + startup_seconds))
    until timeout 5 pactl "set-default-$what" "$device" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || fail_start "$missing"
        sleep 0.05
    done
}
make_default sink corvane_test_speaker "no test speaker"
make_default source corvane_test_mic "no test microphone"

# A null sink renders in blocks as long as the shortest latency any stream asks of it, two seconds when
# none asks. With CORVANE_TEST_SINKS_AWAKE=1, a reader that asks for 20 ms on each monitor keeps the
# sinks rendering in short blocks, so that a test's own recording starts at once; it is ready once its
# first bytes arrive. Those readers are other programs recording, so tests of that leave them out.
if [ "${CORVANE_TEST_SINKS_AWAKE:-0}" = 1 ]; then
    for sink in corvane_test_speaker corvane_speaker; do
        parec --device=$sink.monitor --format=u8 --rate=8000 --channels=1 --raw --latency-msec=20 \
            >"$scratch/$sink.keep" &
        keeper_pids+=($!)
    done
    for _ in $(seq 100); do
        [ -s "$scratch/corvane_test_speaker.keep" ] && [ -s "$scratch/corvane_speaker.keep" ] && break
        sleep 0.05
    done
fi

# Below the 300-second limit of a ctest run, so that this script, not ctest, ends a stuck command; a
# longer run (the benchmarks) sets CORVANE_TEST_ENV_SECONDS.
run_command timeout --kill-after=5 "${CORVANE_TEST_ENV_SECONDS:-280}" "$@"
