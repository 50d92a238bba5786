#pragma once

#include <gio/gio.h>

namespace tarvish::SessionBus {

// A new reference to this process's own connection to the session bus, kept from the first call on:
// each new connection costs its own handshake with the bus, more than the call it is made for. A
// connection the bus closed is replaced at the next call; nothing when no session bus is reachable.
// Its own, not GLib's shared one, whose end would end the program. Any thread.
GDBusConnection* connection();

} // namespace tarvish::SessionBus
