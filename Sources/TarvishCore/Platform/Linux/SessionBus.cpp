/*
 * Hands out one session bus connection shared by the whole process, opened on first use and
 * replaced once found closed.
 */
#include "TarvishCore/Platform/Linux/SessionBus.h"

#include <mutex>

namespace tarvish::SessionBus {

GDBusConnection* connection() {
    static std::mutex lock;
    static GDBusConnection* kept = nullptr;
    const std::lock_guard guard(lock);
    if (kept && g_dbus_connection_is_closed(kept)) g_clear_object(&kept);
    if (!kept) {
        GError* error = nullptr;
        // Unlike the connection from g_bus_get_sync, one opened by address does not end the
        // process when the bus closes it.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address)
            kept = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        g_free(address);
        g_clear_error(&error);
    }
    // The caller owns the added reference and must unref it; after a failure it gets null, and the
    // next call tries again.
    return kept ? static_cast<GDBusConnection*>(g_object_ref(kept)) : nullptr;
}

} // namespace tarvish::SessionBus
