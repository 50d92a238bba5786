#!/usr/bin/env bash
# Runs one command against a private Secret Service: a fresh home, data and runtime folder (0700), a
# session bus of its own and a gnome-keyring whose login keyring is unlocked without any prompt. Works
# as root and without a display. Every wait is bounded, so a keyring that does not come up fails the
# run instead of hanging it.
#   with-keyring.sh <command> [arguments...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <command> [arguments...]" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-keyring-XXXXXX")
mkdir -m 0700 "$scratch/home" "$scratch/data" "$scratch/runtime"

# The daemon detaches from the session and outlives the bus when no client ever connected, so it is
# found by the runtime folder it was given (only this run's daemon has it) and stopped.
stop_keyring_daemon() {
    local comm process
    for comm in /proc/[0-9]*/comm; do
        [ "$(cat "$comm" 2>/dev/null)" = gnome-keyring-d ] || continue
        process=${comm%/comm}
        grep -qzxF "XDG_RUNTIME_DIR=$scratch/runtime" "$process/environ" 2>/dev/null || continue
        kill "${process#/proc/}" 2>/dev/null || true
    done
}
trap 'stop_keyring_daemon; rm -rf "$scratch"' EXIT

export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

# Inside the private bus: unlocking starts the daemon and creates the login keyring with a throwaway
# password (the keyring lives only in this scratch folder).
inside='
set -euo pipefail
keyring_environment=$(printf "%s" corvane-test | timeout 30 gnome-keyring-daemon --unlock --components=secrets)
eval "$keyring_environment"
exec "$@"
'
# Below the 300-second limit of a ctest run, so that this script, not ctest, ends a stuck run and the
# whole process group (bus, command) goes with it.
timeout --kill-after=5 280 dbus-run-session -- bash -c "$inside" with-keyring "$@"
