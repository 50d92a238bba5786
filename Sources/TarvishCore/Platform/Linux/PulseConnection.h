#pragma once

#include "TarvishCore/Platform/AudioWatch.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvish {

// A notification that can be ended: once `end` has returned it is neither running nor run again.
struct PulseNotification {
    std::mutex running;
    std::atomic<bool> active{true};
};

// The process's one connection to the PulseAudio server (also PipeWire's PulseAudio service): a
// threaded main loop with its own thread and a context, connected on first use and again after the
// server went away. Server callbacks run on the loop's thread; notifications for the rest of the system
// run on a serial queue of their own, where calls into the connection are allowed.
//
// No wait on the server lasts longer than `requestBoundMicroseconds`: a server that stops answering
// (hung, or stopped as by SIGSTOP) keeps its socket open and would hold whoever asks for as long as it
// hangs. After one such wait ran out the connection counts as stalled, and every request fails at once,
// as with no server, until the server answers again (a question sent as the wait ran out, or the
// connection coming up).
class PulseConnection {
public:
    // Lives until the process exits.
    static PulseConnection& shared();

    // Runs `body` with the loop locked and a ready context. False, without running it, when the server
    // cannot be reached or when called on the loop's own thread.
    bool withContext(const std::function<void(pa_context*)>& body);
    // Runs `body` with the loop locked, connected or not.
    void locked(const std::function<void()>& body);

    // With the loop locked: waits until `operation` is done or the connection failed, at most
    // `requestBoundMicroseconds`, and releases it (cancelled when it is not done). True when it
    // completed.
    bool await(pa_operation* operation);
    // With the loop locked and a context: waits until `done` holds, waking whenever a callback signals,
    // at most `requestBoundMicroseconds`. False when it did not come to hold.
    bool waitUntil(const std::function<bool()>& done);
    // With the loop locked and a context: lets the loop run for this long, its callbacks included.
    void pause(std::uint64_t microseconds);
    // Whether the server answers: false from a wait that ran out until the server answers again.
    bool isAnswering() const { return !stalled_; }

    static constexpr std::uint64_t requestBoundMicroseconds = 2'000'000;
    // From a server callback: wakes what waits in await or waitUntil.
    void signal();

    // Calls `handler` on the notification queue for every server event whose facility is in `mask`.
    // Null when the server cannot be reached.
    using EventHandler = std::function<void(pa_subscription_event_type_t facility, pa_subscription_event_type_t type,
                                            std::uint32_t index)>;
    std::unique_ptr<AudioWatch> subscribe(pa_subscription_mask_t mask, EventHandler handler);

    std::shared_ptr<PulseNotification> makeNotification();
    // Runs `task` on the notification queue unless the notification has ended by then.
    void post(const std::shared_ptr<PulseNotification>& notification, Task task);
    void end(PulseNotification& notification);

private:
    PulseConnection();
    bool connect();
    bool waitForReady();
    // Asks for the server's events, once per connection (again when the asking ran out).
    bool subscribe();
    // Waits until `done` holds or `microseconds` have passed; whether it holds.
    bool waitAtMost(const std::function<bool()>& done, std::uint64_t microseconds);
    // A wait ran out: requests fail at once until the server answers the question sent now.
    void stall();
    void dispatch(pa_subscription_event_type_t event, std::uint32_t index);

    struct Subscriber {
        pa_subscription_mask_t mask;
        EventHandler handler;
        std::shared_ptr<PulseNotification> notification;
    };

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::mutex subscribersMutex_;
    std::vector<std::shared_ptr<Subscriber>> subscribers_;
    SerialQueue notifications_{"corvane.audio.events"};
    std::thread::id notificationThread_;
    std::atomic<bool> stalled_{false};
    bool subscribed_ = false; // with the loop locked
};

// Reads a property of a server object; empty when it is not set.
std::string property(const pa_proplist* properties, const char* key);
// The process id a client put into its properties.
std::optional<std::int32_t> processID(const pa_proplist* properties);

} // namespace tarvish
