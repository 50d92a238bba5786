#include "TarvishCore/Platform/Linux/PulseConnection.h"

#include "TarvishCore/Storage/AppName.h"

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
    notifications_.post([&] { thread.set_value(std::this_thread::get_id()); });
    notificationThread_ = thread.get_future().get();
}

bool PulseConnection::connect() {
    if (context_) {
        if (pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, AppName::folder);
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, AppName::bundleID);
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), AppName::folder, properties);
    pa_proplist_free(properties);
    if (!context_) return false;
    pa_context_set_state_callback(
        context_, [](pa_context*, void* self) { static_cast<PulseConnection*>(self)->signal(); }, this);
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context*, pa_subscription_event_type_t event, std::uint32_t index, void* self) {
            static_cast<PulseConnection*>(self)->dispatch(event, index);
        },
        this);
    // Never start a server: without one there is simply no audio.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    waitUntil([this] {
        auto state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) return false;
    auto everything = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                          PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                          PA_SUBSCRIPTION_MASK_SERVER);
    return await(pa_context_subscribe(context_, everything, nullptr, nullptr));
}

bool PulseConnection::withContext(const std::function<void(pa_context*)>& body) {
    if (pa_threaded_mainloop_in_thread(loop_)) return false;
    pa_threaded_mainloop_lock(loop_);
    bool ready = connect();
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
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

void PulseConnection::waitUntil(const std::function<bool()>& done) {
    while (!done()) pa_threaded_mainloop_wait(loop_);
}

void PulseConnection::signal() { pa_threaded_mainloop_signal(loop_, 0); }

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
        std::lock_guard running(notification->running);
        if (notification->active) task();
    });
}

void PulseConnection::end(PulseNotification& notification) {
    // On the notification queue nothing else runs at the same time, and the notification being ended
    // may be the one that is running.
    if (std::this_thread::get_id() == notificationThread_) {
        notification.active = false;
        return;
    }
    std::lock_guard waitForRunning(notification.running);
    notification.active = false;
}

std::string property(const pa_proplist* properties, const char* key) {
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? value : "";
}

std::optional<std::int32_t> processID(const pa_proplist* properties) {
    std::string text = property(properties, PA_PROP_APPLICATION_PROCESS_ID);
    std::int32_t pid = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return pid;
}

} // namespace tarvish
