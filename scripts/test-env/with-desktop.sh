#!/usr/bin/env bash
# Runs a command on a private desktop: an X server (with-xvfb.sh), a session bus of its own and the
# accessibility bus on it, switched on so that toolkits expose their widgets to AT-SPI, and, when
# CORVANE_TEST_CLIPBOARD_MANAGER names one, a clipboard manager; with CORVANE_TEST_WINDOW_MANAGER=1, a
# window manager (openbox) that gives the focus to windows as a desktop does. Every wait is bounded; everything
# started here ends with the command.
#   with-desktop.sh <command> [arguments...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <command> [arguments...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-desktop-XXXXXX")
mkdir -m 0700 "$scratch/runtime"
trap 'rm -rf "$scratch"' EXIT
export XDG_RUNTIME_DIR="$scratch/runtime"
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY

# Inside the private session bus. The launcher starts the accessibility bus (and, on first use, its
# registry); it is ready once it answers with that bus's address.
inside='
set -euo pipefail
/usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >/dev/null 2>&1 &
launcher=$!
trap "kill $launcher 2>/dev/null || true" EXIT
address=""
for _ in $(seq 1 100); do
    address=$(timeout 2 dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress 2>/dev/null || true)
    [ -n "$address" ] && break
    sleep 0.1
done
[ -n "$address" ] || { echo "with-desktop.sh: the accessibility bus did not start" >&2; exit 1; }
address=$(echo $address)
# The registry starts on first use. Start it now and wait for it: a toolkit that comes up before the
# registry answers may never announce its windows, and libatspi does not retry a failed first call.
registry=""
for _ in $(seq 1 100); do
    if timeout 2 dbus-send --bus="$address" --print-reply --dest=org.a11y.atspi.Registry \
        /org/a11y/atspi/accessible/root org.freedesktop.DBus.Properties.Get \
        string:org.a11y.atspi.Accessible string:ChildCount >/dev/null 2>&1; then registry=ready; break; fi
    sleep 0.1
done
[ -n "$registry" ] || { echo "with-desktop.sh: the accessibility registry did not start" >&2; exit 1; }
# Desktops run a clipboard manager, which copies every new clipboard text at once.
if [ -n "${CORVANE_TEST_CLIPBOARD_MANAGER:-}" ]; then
    "$CORVANE_TEST_CLIPBOARD_MANAGER" >"$XDG_RUNTIME_DIR/clipboard-manager.log" 2>&1 &
    manager=$!
    trap "kill $launcher $manager 2>/dev/null || true" EXIT
    # A settings daemon that runs one takes seconds to come up on a busy machine.
    for _ in $(seq 1 200); do grep -q ready "$XDG_RUNTIME_DIR/clipboard-manager.log" && break; sleep 0.1; done
    grep -q ready "$XDG_RUNTIME_DIR/clipboard-manager.log" ||
        { echo "with-desktop.sh: the clipboard manager did not start" >&2; exit 1; }
fi
if [ -n "${CORVANE_TEST_WINDOW_MANAGER:-}" ]; then
    openbox --sm-disable >"$XDG_RUNTIME_DIR/window-manager.log" 2>&1 &
    wm=$!
    trap "kill $launcher $wm ${manager:-} 2>/dev/null || true" EXIT
    # It runs once it names itself on the root window.
    for _ in $(seq 1 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" ||
        { echo "with-desktop.sh: the window manager did not start" >&2; exit 1; }
fi
"$@"
'
# Below the 300-second limit of a ctest run, so that this script, not ctest, ends a stuck run; a longer
# run (the benchmarks) sets CORVANE_TEST_ENV_SECONDS.
status=0
"$here/with-xvfb.sh" timeout --kill-after=5 "${CORVANE_TEST_ENV_SECONDS:-280}" dbus-run-session -- bash -c "$inside" with-desktop "$@" || status=$?
exit "$status"
