#include "TarvishCore/Platform/Linux/AccessibilityThread.h"

#include <dbus/dbus.h>
#include <dlfcn.h>

namespace tarvish {

namespace {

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
