#!/usr/bin/env bash
# The clipboard manager of a Debian Xfce desktop, for CORVANE_TEST_CLIPBOARD_MANAGER of with-desktop.sh:
# the Xfce settings daemon (xfsettingsd, package xfce4-settings), whose clipboard manager owns
# CLIPBOARD_MANAGER and takes a quitting application's clipboard in one MULTIPLE request. Its other
# parts (keyboard, pointer, display and theme settings) run too, on an empty settings store of their
# own, so that they leave the private desktop as it was. Prints "ready" once it owns CLIPBOARD_MANAGER;
# runs until ended, and ends what it started with it.
set -euo pipefail
store=$(mktemp -d "${TMPDIR:-/tmp}/xfce-clipboard-manager-XXXXXX")
mkdir -p "$store/config" "$store/defaults"
export XDG_CONFIG_HOME="$store/config" XDG_CONFIG_DIRS="$store/defaults"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait; rm -rf "$store"' EXIT
trap 'exit 0' TERM INT
# The settings store answers on the session bus; started here, it reads the empty folders above.
xfconfd=$(ls /usr/lib/*/xfce4/xfconf/xfconfd | head -n 1)
"$xfconfd" &
pids+=($!)
xfsettingsd --disable-wm-check &
pids+=($!)
owned() {
    python3 - <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
display = x.XOpenDisplay(None)
sys.exit(0 if display and x.XGetSelectionOwner(display, x.XInternAtom(display, b"CLIPBOARD_MANAGER", 0)) else 1)
PY
}
for _ in $(seq 1 100); do owned && break; sleep 0.1; done
owned || { echo "xfsettingsd did not take CLIPBOARD_MANAGER" >&2; exit 1; }
echo ready
wait
