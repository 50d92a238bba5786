#pragma once

// What the AT-SPI layer's parts share about libatspi's objects. Everything here runs on the
// accessibility thread (AccessibilityThread), the only one that calls libatspi.

#include <atspi/atspi.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>

namespace tarvish::Atspi {

// Every request waits at most this long for the application's answer.
inline constexpr int requestTimeoutMilliseconds = 250;

template <typename Interface>
struct Unref {
    void operator()(Interface* object) const {
        if (object) g_object_unref(object);
    }
};
template <typename Interface>
using Ref = std::unique_ptr<Interface, Unref<Interface>>;

// Clears the error, so that the variable can be handed to the next request: GLib takes a set one
// for a caller's bug and keeps it, and the next check would free it a second time.
bool succeeded(GError*& error);
// Takes ownership of a GLib string; nothing for a null one or when the request failed (the error is
// cleared).
std::optional<std::string> taken(gchar* text, GError*& error);

// The states of an object as its application tells them now, in one request. The library keeps the set
// it got on the object and, with its cache off, asks for the states again at every question put to that
// set and before every later request on the object (to see whether it is transient): the set's bits are
// taken, and the object's set let go.
class States {
public:
    explicit States(AtspiAccessible* object);
    // False when the application did not answer.
    bool known() const { return bits_.has_value(); }
    bool has(AtspiStateType state) const { return bits_ && (*bits_ & (gint64{1} << state)) != 0; }

private:
    std::optional<gint64> bits_;
};

bool hasState(AtspiAccessible* object, AtspiStateType state);

// The connection the library talks on, held to see it end, and given to the parts below. (The library's
// own getter would open another in its place, leaving the library on the one that ended.)
DBusConnection* libraryBus();
// After each connection to the bus: a new bus may give its names to other applications.
void connectedTo(DBusConnection* bus);

// The process behind each name on the accessibility bus, as the bus itself tells it: the application is
// never asked. A name is never given twice while a bus runs, so each is asked once per connection.
std::optional<pid_t> processOfName(const char* busName);
std::optional<pid_t> processOf(AtspiAccessible* object);

// Whether the toolkit of the application `object` belongs to counts offsets in UTF-16 code units, as
// Qt's bridge does, not in characters as the service and the other toolkits do. The toolkit is asked
// once per application (the walk up to it takes a request per ancestor) and kept by its name on the
// bus, per connection.
bool toolkitCountsUTF16Units(AtspiAccessible* object);

// Applications that let a request run out its time (hung, or stopped as by SIGSTOP), by their names on
// the bus: they are asked nothing, and read as not described, until they answer again. A small question
// of the library's own kind is sent to each, again whenever the last one ran out, and its answer ends
// the silence.
namespace SilentApplications {
bool contains(AtspiAccessible* object);
void add(AtspiAccessible* object);
} // namespace SilentApplications

// The requests made to the application of one object while it lives, over the accessibility bus. When
// they took a request's whole time, one of them ran out (the library does not report every failure):
// the application is then silent, and the ping tells soon enough if it was only slow.
class Exchange {
public:
    explicit Exchange(AtspiAccessible* object);
    // False when the application is silent: it is not to be asked.
    bool allowed() const { return allowed_; }
    // Whether a request ran out (the application is then silent from now on).
    bool ranOut();

private:
    AtspiAccessible* object_;
    bool allowed_;
    std::chrono::steady_clock::time_point started_;
};

} // namespace tarvish::Atspi
