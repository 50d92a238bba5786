/*
 * Records the method calls that pass over the accessibility bus and resolves bus names to process
 * IDs. The constructor finds the bus through the session bus, then opens two connections: one
 * becomes a monitor, the other stays ordinary for questions to the bus. Captured calls enter
 * through a GDBus filter on the library's worker thread and gather in a list under a mutex, until
 * the test's thread takes them. If a connection or the switch to monitoring fails, the object
 * still exists but reports that it is not monitoring.
 */
#include "Support/AccessibilityBusMonitor.h"

#include <utility>

namespace tarvish::testing {

namespace {

// Opens a new private connection on each call, not GDBus's shared one, so that one can turn
// monitor while the other still sends. The caller owns the reference; a failure gives null.
GDBusConnection* connectTo(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

// A message may lack header fields such as the interface, and a std::string must not be built from
// null.
std::string text(const gchar* value) { return value ? value : ""; }

} // namespace

std::string accessibilityBusAddress() {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) return {};
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                  nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000,
                                                  nullptr, nullptr);
    g_object_unref(session);
    if (!reply) return {};
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    std::string found = text(address);
    g_variant_unref(reply);
    return found;
}

AccessibilityBusMonitor::AccessibilityBusMonitor() {
    const std::string address = accessibilityBusAddress();
    if (address.empty() || !(bus_ = connectTo(address))) return;
    asker_ = connectTo(address);
    // Installed before BecomeMonitor, so that no call delivered right after the switch goes
    // unrecorded.
    filter_ = g_dbus_connection_add_filter(bus_, &AccessibilityBusMonitor::seen, this, nullptr);
    const gchar* rules[] = {"type='method_call'", nullptr};
    GVariant* became = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                                   g_variant_new("(^asu)", rules, 0u), nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (became) g_variant_unref(became);
    // A null reply means the bus refused or did not answer within two seconds.
    monitoring_ = became != nullptr;
}

AccessibilityBusMonitor::~AccessibilityBusMonitor() {
    if (asker_) g_object_unref(asker_);
    if (!bus_) return;
    g_dbus_connection_remove_filter(bus_, filter_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
}

std::vector<AccessibilityBusMonitor::Request> AccessibilityBusMonitor::taken() {
    const std::lock_guard guard(lock_);
    return std::exchange(requests_, {});
}

pid_t AccessibilityBusMonitor::processOf(const std::string& name) {
    // The bus disconnects a monitor that sends messages, so the question goes out on asker_.
    if (!asker_ || name.empty()) return 0;
    GVariant* reply = g_dbus_connection_call_sync(asker_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<pid_t>(pid);
}

GDBusMessage* AccessibilityBusMonitor::seen(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
    // Replies, signals and this connection's own outgoing messages pass on unchanged; the reply to
    // BecomeMonitor must get through here.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    {
        Request request{text(g_dbus_message_get_member(message)), 0, text(g_dbus_message_get_interface(message)),
                        text(g_dbus_message_get_sender(message)), text(g_dbus_message_get_destination(message))};
        GVariant* body = g_dbus_message_get_body(message);
        // A property read arrives as Get(interface, property), so the property's name replaces
        // "Get" as the member. The type check comes first because g_variant_get requires a
        // matching format.
        if (request.member == "Get" && body && g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) {
            const gchar* property = nullptr;
            g_variant_get(body, "(&s&s)", nullptr, &property);
            request.member = property;
        } else if (request.member == "GetText" && body && g_variant_is_of_type(body, G_VARIANT_TYPE("(ii)"))) {
            gint32 start = 0, end = 0;
            g_variant_get(body, "(ii)", &start, &end);
            // A request from 3 to 10 gives 7; one from 0 to -1 gives -1, so the length can be
            // negative.
            request.length = end - start;
        }
        auto* monitor = static_cast<AccessibilityBusMonitor*>(self);
        const std::lock_guard guard(monitor->lock_);
        monitor->requests_.push_back(std::move(request));
    }
    g_object_unref(message); // a monitor answers nothing
    return nullptr;
}

} // namespace tarvish::testing
