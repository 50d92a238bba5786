#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvish::testing {

// Every request on the accessibility bus, seen as a monitor of the bus sees it: each call's member and,
// for a property, its name; for a run of text, its length; who asked whom.
class AccessibilityBusMonitor {
public:
    struct Request {
        std::string member;
        std::int64_t length = 0; // of a GetText run
        std::string interface;
        std::string sender;      // names on the bus
        std::string destination;
    };

    AccessibilityBusMonitor();
    ~AccessibilityBusMonitor();
    AccessibilityBusMonitor(const AccessibilityBusMonitor&) = delete;
    AccessibilityBusMonitor& operator=(const AccessibilityBusMonitor&) = delete;

    bool isMonitoring() const { return monitoring_; }
    // What was asked since the last call. Requests of this process reach the bus before their answers
    // come back, so every request made before this call is among them.
    std::vector<Request> taken();
    // The process behind a name on the bus, as the bus tells it; 0 when it cannot tell.
    pid_t processOf(const std::string& name);

private:
    static GDBusMessage* seen(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self);

    GDBusConnection* bus_ = nullptr;
    GDBusConnection* asker_ = nullptr; // a monitor may not ask anything itself
    guint filter_ = 0;
    bool monitoring_ = false;
    std::mutex lock_;
    std::vector<Request> requests_;
};

// The accessibility bus's address, from the session bus; empty when there is none.
std::string accessibilityBusAddress();

} // namespace tarvish::testing
