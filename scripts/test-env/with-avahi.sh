#!/usr/bin/env bash
# Runs a command against a private avahi-daemon on a system bus of its own, on the loopback interface
# only, so that nothing is advertised on the machine's network. The command can restart the daemon by
# running $CORVANE_TEST_AVAHI_RESTART. The daemon keeps its pid file in /run/avahi-daemon: one such
# run at a time.
#   with-avahi.sh <command> [arguments...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <command> [arguments...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
source "$here/service.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-avahi-XXXXXX")
bus="" daemon=""
cleanup() {
    [ -f "$scratch/daemon.pid" ] && stop_service "$(cat "$scratch/daemon.pid")"
    stop_service "$bus"
    rm -rf "$scratch"
}
trap cleanup EXIT

cat >"$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$scratch/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
cat >"$scratch/avahi.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[publish]
publish-hinfo=no
publish-workstation=no
publish-addresses=no
[wide-area]
enable-wide-area=no
CONF
dbus-daemon --config-file="$scratch/bus.conf" --nofork >/dev/null 2>&1 &
bus=$!
for _ in $(seq 1 50); do [ -S "$scratch/system_bus_socket" ] && break; sleep 0.1; done
[ -S "$scratch/system_bus_socket" ] || { echo "with-avahi.sh: the system bus did not start" >&2; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$scratch/system_bus_socket"

# Starts the daemon and waits until it has its name on the bus; stops a running one first.
cat >"$scratch/restart" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
source "$here/service.sh"
[ -f "$scratch/daemon.pid" ] && stop_service "\$(cat "$scratch/daemon.pid")"
avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title -f "$scratch/avahi.conf" \
    >>"$scratch/avahi.log" 2>&1 &
echo \$! >"$scratch/daemon.pid"
for _ in \$(seq 1 100); do
    dbus-send --system --print-reply --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetVersionString \
        >/dev/null 2>&1 && exit 0
    sleep 0.1
done
echo "with-avahi.sh: avahi-daemon did not start" >&2
cat "$scratch/avahi.log" >&2
exit 1
SCRIPT
chmod +x "$scratch/restart"
"$scratch/restart"
export CORVANE_TEST_AVAHI_RESTART="$scratch/restart"
run_command "$@"
