#!/usr/bin/env bash
# Runs one command against a private PipeWire server and its PulseAudio service, set up like the
# private PulseAudio server of with-pulseaudio.sh (the same devices), on a session bus of its own.
#   [CORVANE_TEST_SINKS_AWAKE=1] with-pipewire.sh <command> [arguments...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <command> [arguments...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
unset DBUS_SESSION_BUS_ADDRESS
exec dbus-run-session -- env CORVANE_TEST_AUDIO_SERVER=pipewire "$here/with-pulseaudio.sh" "$@"
