#!/bin/sh
# An installed update brings the application back: build 200 of corvane-test-update (argument 1), in a
# folder of its own marked as its installation, updates itself to build 210 from a loopback feed,
# installs it as it quits and relaunches; the new build waits for the old process to end, then runs
# from the same folder.
set -eu
probe=$1
home=$(mktemp -d "${TMPDIR:-/tmp}/update-relaunch-test.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state"
export XDG_RUNTIME_DIR="$home/runtime"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$home/Corvane" "$home/release"
# Without its debugging sections the probe makes a small archive.
strip -o "$home/Corvane/corvane-test-update" "$probe"
printf '{"build": "200"}\n' >"$home/Corvane/corvane-installation.json"
cp "$home/Corvane/corvane-test-update" "$home/release/corvane-test-update"
printf '{"build": "210"}\n' >"$home/release/corvane-installation.json"
tar -czf "$home/release.tar.gz" -C "$home/release" .
"$home/Corvane/corvane-test-update" "$home/release.tar.gz"
out="$XDG_RUNTIME_DIR/update.txt"
for _ in $(seq 1 200); do
    grep -q ' 210$' "$out" && break
    sleep 0.1
done
cat "$out"
first=$(grep -v '^log ' "$out" | sed -n 1p)
[ "${first#* }" = 200 ] || { echo "the first start is not build 200: $first"; exit 1; }
[ "$(grep -v '^log ' "$out" | sed -n 2p)" = "ended ${first%% *}" ] ||
    { echo "the relaunched build did not wait for the old process to end"; exit 1; }
second=$(grep -v '^log ' "$out" | sed -n 3p)
[ "${second#* }" = 210 ] || { echo "the update did not come back as build 210: $second"; exit 1; }
[ "${first%% *}" != "${second%% *}" ] || { echo "the relaunch kept the process id"; exit 1; }
! grep -q '^refused' "$out" || { echo "the relaunched build was refused as a second start"; exit 1; }
[ ! -e "$home/.Corvane-previous" ] || { echo "the old build was left behind"; exit 1; }
echo "1 passed, 0 failed"
