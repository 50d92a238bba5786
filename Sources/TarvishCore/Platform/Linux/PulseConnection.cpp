/*
 * Shares one sound server connection among callers on many threads. A request enters through
 * withContext, which locks the loop, connects or reconnects if needed and runs the caller's body;
 * the body then waits through await or waitUntil, both resting on one timed wait that marks the
 * connection stalled when it runs out. Events go the other way: the loop thread matches them to
 * subscribers and posts their handlers to a serial queue. The context and subscribed_ are guarded
 * by the loop's lock, the subscriber list by its own mutex.
 */
#include "TarvishCore/Platform/Linux/PulseConnection.h"

#include "TarvishCore/Support/AppName.h"

#include <charconv>
#include <future>

namespace tarvish {

namespace {

class Subscription final : public AudioWatch {
public:
    Subscription(PulseConnection& connection, std::function<void()> unregister,
                 std::shared_ptr<PulseNotification> notification)
        : connection_(connection), unregister_(std::move(unregister)), notification_(std::move(notification)) {}
    ~Subscription() override {
        // Unregistering first stops new events from being queued; end then disables those already
        // queued and waits out a handler that is running.
        unregister_();
        connection_.end(*notification_);
    }

private:
    PulseConnection& connection_;
    std::function<void()> unregister_;
    std::shared_ptr<PulseNotification> notification_;
};

} // namespace

PulseConnection& PulseConnection::shared() {
    // Never destroyed: streams and notifications may be in use until the very end of the process.
    static auto* connection = new PulseConnection();
    return *connection;
}

PulseConnection::PulseConnection() : loop_(pa_threaded_mainloop_new()) {
    pa_threaded_mainloop_set_name(loop_, "corvane.audio");
    pa_threaded_mainloop_start(loop_);
    std::promise<std::thread::id> thread;
    // end compares against this thread id, which holds only while the queue runs all its tasks on
    // one thread. Blocking on the future keeps the captured promise alive until the task has set
    // it.
    notifications_.post([&] { thread.set_value(std::this_thread::get_id()); });
    notificationThread_ = thread.get_future().get();
}

// Needs the loop's lock. A ready context is reused, one still coming up is waited for, and a
// failed or ended one is replaced; streams made on the old context do not carry over.
bool PulseConnection::connect() {
    if (context_) {
        const auto state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) return subscribed_ || subscribe();
        // Still coming up: a server that let it run out once is not waited for again.
        if (PA_CONTEXT_IS_GOOD(state)) return !stalled_ && waitForReady() && subscribe();
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    // Both flags describe one context. A leftover stall would make waitForReady give up at once,
    // and a leftover subscription would keep the new context from asking for events.
    stalled_ = false;
    subscribed_ = false;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, AppName::folder);
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, AppName::bundleID);
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), AppName::folder, properties);
    pa_proplist_free(properties);
    if (!context_) return false;
    pa_context_set_state_callback(
        context_,
        [](pa_context* context, void* self) {
            auto* connection = static_cast<PulseConnection*>(self);
            if (pa_context_get_state(context) == PA_CONTEXT_READY) connection->stalled_ = false;
            connection->signal();
        },
        this);
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context*, pa_subscription_event_type_t event, std::uint32_t index, void* self) {
            static_cast<PulseConnection*>(self)->dispatch(event, index);
        },
        this);
    // Never start a server: without one there is simply no audio.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    return waitForReady() && subscribe();
}

bool PulseConnection::subscribe() {
    // Must cover every facility that subscribers may ask for, since dispatch can only narrow down
    // what the server sends.
    auto everything = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                          PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                          PA_SUBSCRIPTION_MASK_SERVER);
    subscribed_ = await(pa_context_subscribe(context_, everything, nullptr, nullptr));
    return subscribed_;
}

bool PulseConnection::waitForReady() {
    waitUntil([this] {
        auto state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    // The wait also ends when the connection fails, so the state has to be read again to tell the
    // two apart.
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseConnection::withContext(const std::function<void(pa_context*)>& body) {
    // The loop's thread may neither take this lock nor wait for its own callbacks.
    if (pa_threaded_mainloop_in_thread(loop_)) return false;
    pa_threaded_mainloop_lock(loop_);
    // A context can be ready and subscribed while the server is not answering, so connect alone
    // does not settle it. True means that the body ran, not that its requests succeeded.
    bool ready = connect() && !stalled_;
    if (ready) body(context_);
    pa_threaded_mainloop_unlock(loop_);
    return ready;
}

void PulseConnection::locked(const std::function<void()>& body) {
    pa_threaded_mainloop_lock(loop_);
    body();
    pa_threaded_mainloop_unlock(loop_);
}

bool PulseConnection::await(pa_operation* operation) {
    if (!operation) return false;
    // Woken when the operation ends, also when a failing connection cancels it.
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        loop_);
    // Its callbacks write into the caller's frame: one that did not end in time must never run.
    if (!waitUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }))
        pa_operation_cancel(operation);
    // Read after a possible cancel, which yields false. A request the server refused also counts
    // as done; only its own callback learns of the refusal.
    bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

bool PulseConnection::waitUntil(const std::function<bool()>& done) {
    // Checked before the stall, so a condition that already holds succeeds even while the server
    // is silent.
    if (done()) return true;
    if (stalled_) return false;
    if (waitAtMost(done, requestBoundMicroseconds)) return true;
    stall();
    return false;
}

void PulseConnection::pause(std::uint64_t microseconds) {
    // The condition never holds, so only the timer ends this; it neither causes a stall nor is cut
    // short by one.
    waitAtMost([] { return false; }, microseconds);
}

bool PulseConnection::waitAtMost(const std::function<bool()>& done, std::uint64_t microseconds) {
    struct Alarm {
        pa_threaded_mainloop* loop;
        bool rang = false;
    } alarm{loop_};
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + microseconds,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
            auto* alarm = static_cast<Alarm*>(data);
            alarm->rang = true;
            pa_threaded_mainloop_signal(alarm->loop, 0);
        },
        &alarm);
    while (!done() && !alarm.rang) pa_threaded_mainloop_wait(loop_);
    // The timer points at alarm in this frame, so it must be freed before returning, while the
    // lock still keeps its callback from running.
    if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return done();
}

void PulseConnection::stall() {
    // Waiting releases the lock, so several threads can run out together; only the first sends the
    // question.
    if (stalled_.exchange(true)) return;
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) return; // the connection coming up ends it
    pa_operation* question = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info*, void* self) {
            auto* connection = static_cast<PulseConnection*>(self);
            // Any reply clears the stall, whatever it holds. If the connection fails instead,
            // connect clears it with the new context.
            connection->stalled_ = false;
            connection->signal();
        },
        this);
    // Gives up only this reference; the question stays under way and nobody waits for it.
    if (question) pa_operation_unref(question);
}

void PulseConnection::signal() { pa_threaded_mainloop_signal(loop_, 0); }

// Runs on the loop's thread and only queues copies of the handlers, so they can make requests of
// their own. An event of 0x12 splits into facility 2, a sink input, and type 0x10, a change; it
// matches masks with bit 1 << 2 set.
void PulseConnection::dispatch(pa_subscription_event_type_t event, std::uint32_t index) {
    auto facility = static_cast<pa_subscription_event_type_t>(event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK);
    auto type = static_cast<pa_subscription_event_type_t>(event & PA_SUBSCRIPTION_EVENT_TYPE_MASK);
    std::lock_guard guard(subscribersMutex_);
    for (const auto& subscriber : subscribers_)
        if (pa_subscription_match_flags(subscriber->mask, event))
            post(subscriber->notification,
                 [handler = subscriber->handler, facility, type, index] { handler(facility, type, index); });
}

std::unique_ptr<AudioWatch> PulseConnection::subscribe(pa_subscription_mask_t mask, EventHandler handler) {
    // The empty body just brings up the connection and its events. Subscribers outlive a lost
    // context, but events resume only after a later withContext call reconnects.
    if (!withContext([](pa_context*) {})) return nullptr;
    auto subscriber = std::make_shared<Subscriber>(Subscriber{mask, std::move(handler), makeNotification()});
    {
        std::lock_guard guard(subscribersMutex_);
        subscribers_.push_back(subscriber);
    }
    auto unregister = [this, subscriber] {
        std::lock_guard guard(subscribersMutex_);
        std::erase(subscribers_, subscriber);
    };
    return std::make_unique<Subscription>(*this, std::move(unregister), subscriber->notification);
}

std::shared_ptr<PulseNotification> PulseConnection::makeNotification() { return std::make_shared<PulseNotification>(); }

void PulseConnection::post(const std::shared_ptr<PulseNotification>& notification, Task task) {
    notifications_.post([notification, task = std::move(task)] {
        // Held across both the check and the task, so end cannot return between them and leave the
        // task still to run.
        std::lock_guard running(notification->running);
        if (notification->active) task();
    });
}

void PulseConnection::end(PulseNotification& notification) {
    // On the notification queue nothing else runs at the same time, and the notification being ended
    // may be the one that is running.
    if (std::this_thread::get_id() == notificationThread_) {
        // When called from inside a task, this thread already holds the mutex and would deadlock
        // on it. Tasks still queued see the flag and do nothing.
        notification.active = false;
        return;
    }
    // Waits for a running task, so the caller must not hold anything that task may need, such as
    // the loop's lock.
    std::lock_guard waitForRunning(notification.running);
    notification.active = false;
}

std::string property(const pa_proplist* properties, const char* key) {
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? value : "";
}

// The whole text must be a number that fits: "1234" gives 1234, while "1234x", "99999999999" and
// an empty text give nothing. A negative number is passed on as it is.
std::optional<std::int32_t> processID(const pa_proplist* properties) {
    std::string text = property(properties, PA_PROP_APPLICATION_PROCESS_ID);
    std::int32_t pid = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return pid;
}

} // namespace tarvish
