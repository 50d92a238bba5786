/*
 * Keeps what is known about applications by their names on the accessibility bus: their process,
 * how their toolkit counts text, and whether they are silent. All of it belongs to one connection,
 * so connectedTo must come first and again after each reconnection. An Exchange times the requests
 * made during its life; when they take too long the name becomes silent and a ping goes out, whose
 * answer lifts the silence. The shared state has no lock and relies on the single accessibility
 * thread.
 */
#include "TarvishCore/Platform/Linux/AtspiObjects.h"

#include <cstring>
#include <map>

namespace tarvish::Atspi {

namespace {

// Holds a reference of its own; null until the first connection, and until then no process is
// looked up and no ping is sent.
DBusConnection* bus = nullptr;

// Kept per connection, as a new bus may give the names to other applications.
std::map<std::string, pid_t>& processesOfNames() {
    static auto* processes = new std::map<std::string, pid_t>;
    return *processes;
}
std::map<std::string, bool>& toolkitCountsOfApplications() {
    static auto* counts = new std::map<std::string, bool>;
    return *counts;
}
std::set<std::string>& silentNames() {
    static auto* names = new std::set<std::string>;
    return *names;
}

// The string is borrowed from the library's object, so it is copied wherever it must last.
const char* busNameOf(AtspiAccessible* object) {
    return object && object->parent.app ? object->parent.app->bus_name : nullptr;
}

// Every application answers its root's properties on the thread that serves its widgets, so an answer
// shows that thread runs again (a D-Bus ping may be answered by a toolkit's own I/O thread).
constexpr int pingTimeoutMilliseconds = 2000;

void ping(const std::string& name);

// Only a timeout repeats the ping, so a hung application is asked about every 2 s. Another error
// reply also ends the silence. If a new connection has emptied the set meanwhile, the name is no
// longer in it and the repetition stops.
void pinged(DBusPendingCall* pending, void* data) {
    auto* name = static_cast<std::string*>(data);
    DBusMessage* reply = dbus_pending_call_steal_reply(pending);
    const bool ranOut = reply && dbus_message_is_error(reply, DBUS_ERROR_NO_REPLY);
    if (reply) dbus_message_unref(reply);
    dbus_pending_call_unref(pending);
    if (ranOut && silentNames().contains(*name)) ping(*name);
    else silentNames().erase(*name);
    delete name;
}

void ping(const std::string& name) {
    if (!bus) return;
    DBusMessage* question = dbus_message_new_method_call(name.c_str(), "/org/a11y/atspi/accessible/root",
                                                         "org.freedesktop.DBus.Properties", "Get");
    if (!question) return;
    const char* interface = "org.a11y.atspi.Application";
    const char* property = "Version";
    dbus_message_append_args(question, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    DBusPendingCall* pending = nullptr;
    // libdbus can report success yet leave `pending` null when the connection is closed, hence
    // both checks. The copied name is freed in the callback.
    if (dbus_connection_send_with_reply(bus, question, &pending, pingTimeoutMilliseconds) && pending)
        dbus_pending_call_set_notify(pending, pinged, new std::string(name), nullptr);
    dbus_message_unref(question);
}

} // namespace

bool succeeded(GError*& error) {
    if (!error) return true;
    g_clear_error(&error);
    return false;
}

// The text is freed on each path, also when it arrives together with an error.
std::optional<std::string> taken(gchar* text, GError*& error) {
    if (!succeeded(error) || !text) {
        g_free(text);
        return std::nullopt;
    }
    std::string result(text);
    g_free(text);
    return result;
}

// `object` must not be null. The bits are read straight from the field, since the library's own
// query would send another request; without a set they stay unknown and has() is false for every
// state.
States::States(AtspiAccessible* object) {
    Ref<AtspiStateSet> set(atspi_accessible_get_state_set(object));
    if (set) bits_ = set->states;
    g_clear_object(&object->states);
}

bool hasState(AtspiAccessible* object, AtspiStateType state) { return States(object).has(state); }

DBusConnection* libraryBus() { return bus; }

// The names are forgotten along with the old connection, which also ends its outstanding pings'
// repetition.
void connectedTo(DBusConnection* connection) {
    toolkitCountsOfApplications().clear();
    processesOfNames().clear();
    silentNames().clear();
    if (bus) dbus_connection_unref(bus);
    bus = dbus_connection_ref(connection);
}

// Blocks the thread for up to 250 ms on the first question about a name; later ones come from the
// map.
std::optional<pid_t> processOfName(const char* busName) {
    if (!busName || !bus) return std::nullopt;
    auto& known = processesOfNames();
    if (auto found = known.find(busName); found != known.end()) return found->second;
    DBusMessage* question = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "GetConnectionUnixProcessID");
    if (!question) return std::nullopt;
    dbus_message_append_args(question, DBUS_TYPE_STRING, &busName, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, question, requestTimeoutMilliseconds, &error);
    dbus_message_unref(question);
    dbus_uint32_t pid = 0;
    const bool answered = reply && dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID);
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&error);
    if (!answered) return std::nullopt; // asked again next time
    known[busName] = static_cast<pid_t>(pid);
    return static_cast<pid_t>(pid);
}

std::optional<pid_t> processOf(AtspiAccessible* object) { return processOfName(busNameOf(object)); }

// False also stands for "not known", so offsets are then taken as characters. The difference shows
// outside the basic plane: one emoji code point counts 2 in UTF-16 units and 1 in characters.
bool toolkitCountsUTF16Units(AtspiAccessible* object) {
    const char* busName = busNameOf(object);
    auto& known = toolkitCountsOfApplications();
    if (busName)
        if (auto found = known.find(busName); found != known.end()) return found->second;
    GError* error = nullptr;
    Ref<AtspiAccessible> application(atspi_accessible_get_application(object, &error));
    if (!succeeded(error) || !application) return false;
    // `taken` receives `error` by reference, so it sees what the request, evaluated as its other
    // argument, has stored there.
    auto toolkit = taken(atspi_accessible_get_toolkit_name(application.get(), &error), error);
    if (!toolkit) return false; // asked again next time
    const bool countsUnits = toolkit == "Qt";
    if (busName) known[busName] = countsUnits;
    return countsUnits;
}

namespace SilentApplications {

bool contains(AtspiAccessible* object) {
    const char* name = busNameOf(object);
    return name && silentNames().contains(name);
}

void add(AtspiAccessible* object) {
    const char* name = busNameOf(object);
    // A name already in the set has its ping under way; a second insertion must not start another
    // chain of them.
    if (!name || !silentNames().insert(name).second) return;
    ping(name);
}

} // namespace SilentApplications

Exchange::Exchange(AtspiAccessible* object)
    : object_(object), allowed_(!SilentApplications::contains(object)), started_(std::chrono::steady_clock::now()) {
    // The direct connection the library opened to the application was closed (AccessibilityThread).
    AtspiApplication* app = object ? object->parent.app : nullptr;
    // A connection registered with a message bus has a unique name, so one without it is direct.
    // The application object gets its own reference to the shared bus in exchange for the one it
    // held.
    if (app && app->bus && bus && app->bus != bus && !dbus_bus_get_unique_name(app->bus)) {
        dbus_connection_unref(app->bus);
        app->bus = dbus_connection_ref(bus);
    }
}

// The time runs from construction and covers all requests together: two of 130 ms make 260 and
// count as run out. An Exchange should therefore span few requests, with this called after the
// last.
bool Exchange::ranOut() {
    const bool ran = std::chrono::steady_clock::now() - started_ >= std::chrono::milliseconds(requestTimeoutMilliseconds);
    if (ran) SilentApplications::add(object_);
    return ran;
}

} // namespace tarvish::Atspi
