#!/usr/bin/env bash
# The real Corvane on a GNOME desktop, where Qt loads its GTK 3 platform theme and with it GTK: GTK's
# own accessibility bridge must not run in Corvane's process beside the accessibility thread's client,
# as it would share libatspi's one connection. Seen from outside, on the accessibility bus: no
# application of Corvane's process describes itself as GTK's.
# Runs inside scripts/test-env/with-desktop.sh.
set -euo pipefail
app=$1
pids=()
source "$(dirname "$0")/onboarded-home.sh"
XDG_CURRENT_DESKTOP=GNOME "$app" >"$home/output.log" 2>&1 &
corvane=$!
pids+=($corvane)
within 300 logged "Corvane launched" || { echo "Corvane did not start"; cat "$home/output.log"; exit 1; }
grep -q libqgtk3 "/proc/$corvane/maps" || { echo "Qt's GTK 3 theme is not loaded: this test tells nothing"; exit 1; }
# The toolkits of the applications of one process on the accessibility bus, one a line.
toolkits_of() {
    /usr/bin/python3 - "$1" <<'PY'
import sys
from gi.repository import Gio, GLib
pid = int(sys.argv[1])
session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                            GLib.VariantType("(s)"), 0, 2000, None).unpack()[0]
flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
def call(name, path, interface, member, arguments):
    return bus.call_sync(name, path, interface, member, arguments, None, 0, 2000, None).unpack()
for name, path in call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible",
                       "GetChildren", None)[0]:
    try:
        owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)))[0]
        if owner == pid:
            print(call(name, path, "org.freedesktop.DBus.Properties", "Get",
                       GLib.Variant("(ss)", ("org.a11y.atspi.Application", "ToolkitName")))[0])
    except GLib.Error:
        pass
PY
}
# GTK's bridge announces itself as GTK initialises, within Qt's start; Qt's own bridge comes with the window.
sleep 2
toolkits=$(toolkits_of "$corvane")
echo "toolkits of Corvane's process on the accessibility bus: ${toolkits:-none}"
if grep -qiv '^qt$' <<<"$toolkits"; then fail "another toolkit's accessibility bridge runs in Corvane's process"; fi
[ "$failures" -eq 0 ] && echo "1 passed, 0 failed" || exit 1
