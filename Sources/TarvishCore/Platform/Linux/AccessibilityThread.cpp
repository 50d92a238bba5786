#include "TarvishCore/Platform/Linux/AccessibilityThread.h"

#include <dbus/dbus.h>
#include <dlfcn.h>

#include <chrono>

namespace tarvish {

namespace {

// Set on the thread itself, so that a call from any thread can tell without making the thread.
thread_local bool onAccessibilityThread = false;

// libdbus's own default, which the bus's set-up uses (25 s): here it is bounded as a request is.
constexpr int setUpTimeoutMilliseconds = 500;

struct Task {
    std::function<void()> body;
};

gboolean runTask(gpointer data) {
    static_cast<Task*>(data)->body();
    return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) { delete static_cast<Task*>(data); }

} // namespace

AccessibilityThread& AccessibilityThread::shared() {
    static auto* thread = new AccessibilityThread;
    return *thread;
}

AccessibilityThread::AccessibilityThread() : context_(g_main_context_new()) {
    std::thread thread([context = context_] {
        onAccessibilityThread = true;
        g_main_context_push_thread_default(context);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop); // never quits
    });
    id_ = thread.get_id();
    thread.detach();
}

void AccessibilityThread::post(std::function<void()> task) {
    GSource* source = g_idle_source_new();
    // Before the library's own idle work, on a par with its replies and events, in the order posted.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runTask, new Task{std::move(task)}, deleteTask);
    g_source_attach(source, context_);
    g_source_unref(source);
}

bool AccessibilityThread::run(const std::shared_ptr<Question>& question, std::function<void()> body,
                              std::chrono::milliseconds bound) {
    post([question, body = std::move(body)] {
        {
            std::lock_guard lock(question->mutex);
            if (question->state == Question::State::abandoned) return;
            question->state = Question::State::running;
        }
        body();
        std::lock_guard lock(question->mutex);
        question->state = Question::State::answered;
        question->changed.notify_all();
    });
    std::unique_lock lock(question->mutex);
    using State = Question::State;
    if (!question->changed.wait_for(lock, bound, [&] { return question->state != State::waiting; })) {
        question->state = State::abandoned;
        return false;
    }
    question->changed.wait(lock, [&] { return question->state == State::answered; });
    return true;
}

} // namespace tarvish

// libatspi sets up each connection it makes with GLib's default context, whatever context it was given,
// and the GUI thread's event loop would dispatch it. Its start with the accessibility bus goes to the
// accessibility thread's context instead. The direct connections it opens to applications that offer
// one (GTK 3's) are closed at once: their replies are handled by the library's own code, which asks the
// application again on the connection being dispatched, and libdbus then waits for itself for good (the
// freeze). Such an application is asked over the accessibility bus (see Atspi::Exchange). Other callers
// (a toolkit's own bridge in this process) keep what they ask for.
extern "C" void atspi_dbus_connection_setup_with_g_main(DBusConnection* connection, GMainContext* context) {
    using Setup = void (*)(DBusConnection*, GMainContext*);
    static const auto library = reinterpret_cast<Setup>(dlsym(RTLD_NEXT, "atspi_dbus_connection_setup_with_g_main"));
    if (!library) return;
    auto& thread = tarvish::AccessibilityThread::shared();
    if (!thread.isCurrent()) return library(connection, context);
    if (!dbus_bus_get_unique_name(connection)) return dbus_connection_close(connection); // a direct one
    library(connection, thread.context());
}

// libatspi sets its connection up with libdbus's default timeout: its question for the accessibility
// bus's address (to the launcher, on the session bus) and its registration on that bus would each hold
// the thread 25 s when the launcher or the bus does not answer. On the accessibility thread, a call made
// with the default timeout is bounded instead, and the registration is made with a bound: the set-up
// then fails within its bound and is tried again later (see AtspiAccessibility).
extern "C" DBusMessage* dbus_connection_send_with_reply_and_block(DBusConnection* connection, DBusMessage* message,
                                                                  int timeoutMilliseconds, DBusError* error) {
    using Send = DBusMessage* (*)(DBusConnection*, DBusMessage*, int, DBusError*);
    static const auto library = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "dbus_connection_send_with_reply_and_block"));
    if (!library) return nullptr;
    const bool byDefault = timeoutMilliseconds < 0 || timeoutMilliseconds == DBUS_TIMEOUT_INFINITE;
    if (tarvish::onAccessibilityThread && byDefault) timeoutMilliseconds = tarvish::setUpTimeoutMilliseconds;
    return library(connection, message, timeoutMilliseconds, error);
}

// The bus's own registration, as libdbus makes it (its authentication, then its "Hello"), within the
// bound: libdbus's blocking calls wait for the authentication without any bound at all.
extern "C" dbus_bool_t dbus_bus_register(DBusConnection* connection, DBusError* error) {
    using Register = dbus_bool_t (*)(DBusConnection*, DBusError*);
    static const auto library = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "dbus_bus_register"));
    if (!library) return FALSE;
    if (!tarvish::onAccessibilityThread || dbus_bus_get_unique_name(connection)) return library(connection, error);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(tarvish::setUpTimeoutMilliseconds);
    // One turn of reading and writing within what is left of the bound; false once it is over.
    const auto turn = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        return left.count() > 0 && dbus_connection_read_write(connection, static_cast<int>(left.count()));
    };
    const auto failed = [error](const char* step) {
        dbus_set_error(error, DBUS_ERROR_NO_REPLY, "the accessibility bus did not answer its %s in time", step);
        return FALSE;
    };
    while (!dbus_connection_get_is_authenticated(connection))
        if (!turn()) return failed("authentication");
    // Once authenticated, a blocking call keeps to its bound.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return failed("registration");
    DBusMessage* hello = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
    if (!hello) return failed("registration");
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, hello, static_cast<int>(left.count()), error);
    dbus_message_unref(hello);
    if (!reply) return FALSE;
    const char* name = nullptr;
    const bool named = dbus_message_get_args(reply, error, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
                       dbus_bus_set_unique_name(connection, name);
    dbus_message_unref(reply);
    return named;
}
