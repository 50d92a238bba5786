#!/bin/sh
# Choosing English relaunches: a new process, which waited for the old one to end, shows the catalogue's
# English, and the programs it opens get the session's environment, not the additions of the first
# instance. Runs corvane-test-relaunch (argument 1) in a private home on a Chinese desktop.
set -eu
probe=$1
home=$(mktemp -d "${TMPDIR:-/tmp}/relaunch-test.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state"
export XDG_RUNTIME_DIR="$home/runtime" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 LANGUAGE=zh_CN
unset DISPLAY WAYLAND_DISPLAY NO_AT_BRIDGE
# The desktop's opener, recording what it was given.
mkdir "$home/bin"
cat >"$home/bin/xdg-open" <<'SH'
#!/bin/sh
echo "NO_AT_BRIDGE=${NO_AT_BRIDGE-unset}" >"$XDG_RUNTIME_DIR/xdg-open.txt"
SH
chmod +x "$home/bin/xdg-open"
export PATH="$home/bin:$PATH"
"$probe"
out="$XDG_RUNTIME_DIR/relaunch.txt"
for _ in $(seq 1 100); do
    [ "$(wc -l <"$out")" -ge 3 ] && break
    sleep 0.1
done
cat "$out"
first=$(sed -n 1p "$out")
second=$(sed -n 3p "$out")
[ "$first" = "${first% 跟随系统}"" 跟随系统" ] || { echo "first start is not in Chinese: $first"; exit 1; }
[ "$(sed -n 2p "$out")" = "ended ${first%% *}" ] || { echo "the successor did not wait for the first start to end"; exit 1; }
case "$second" in
    *" Follow system") ;;
    *) echo "the relaunch is not in English: $second"; exit 1 ;;
esac
[ "${first%% *}" != "${second%% *}" ] || { echo "the relaunch kept the process id"; exit 1; }
grep -q '"en"' "$XDG_CONFIG_HOME/app.corvane.Corvane.json" || { echo "English was not stored"; exit 1; }
opened="$XDG_RUNTIME_DIR/xdg-open.txt"
for _ in $(seq 1 100); do
    [ -s "$opened" ] && break
    sleep 0.1
done
[ -s "$opened" ] || { echo "the relaunch opened nothing"; exit 1; }
[ "$(cat "$opened")" = "NO_AT_BRIDGE=unset" ] || { echo "the relaunch's opener got $(cat "$opened")"; exit 1; }
