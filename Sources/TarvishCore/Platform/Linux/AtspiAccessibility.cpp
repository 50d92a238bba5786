#include "TarvishCore/Platform/Linux/AtspiAccessibility.h"

#include "TarvishCore/Platform/Linux/SessionBus.h"
#include "TarvishCore/Support/BackgroundTask.h"
#include "TarvishCore/Support/UTF16.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvish {

namespace {

constexpr int requestTimeoutMilliseconds = 250;
// Bounds of the search for the focused element: it runs on a thread of its own and ends after this many
// elements or this long, and a question waits for it only briefly.
constexpr int maximumVisits = 5000;
constexpr int maximumDepth = 40;
constexpr int maximumChildren = 2000;
constexpr auto searchDeadline = std::chrono::seconds(3);
constexpr auto answerWithin = std::chrono::milliseconds(30);

// libatspi is not made for threads: every call into it, by the worker that asks or by the search, holds
// this lock, one call at a time, so that neither waits for more than one request of the other.
// What the search uses is never destroyed: a search may still run while the process ends.
std::recursive_mutex& libraryLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

using Held = std::lock_guard<std::recursive_mutex>;

// Takes ownership of a GLib string; nothing for a null one or when the request failed (the error is
// cleared).
std::optional<std::string> taken(gchar* text, GError*& error) {
    g_clear_error(&error);
    if (!text) return std::nullopt;
    std::string result(text);
    g_free(text);
    return result;
}

template <typename Interface>
struct Unref {
    void operator()(Interface* object) const {
        if (!object) return;
        const Held held(libraryLock());
        g_object_unref(object);
    }
};
template <typename Interface>
using Ref = std::unique_ptr<Interface, Unref<Interface>>;

// Clears the error, so that the variable can be handed to the next request: GLib takes a set one
// for a caller's bug and keeps it, and the next check would free it a second time.
bool succeeded(GError*& error) {
    if (!error) return true;
    g_clear_error(&error);
    return false;
}

// The states of an object as its application tells them now, in one request. The library keeps the set
// it got on the object and, with its cache off, asks for the states again at every question put to that
// set and before every later request on the object (to see whether it is transient): the set's bits are
// taken, and the object's set let go. Under the library's lock.
class States {
public:
    explicit States(AtspiAccessible* object) {
        Ref<AtspiStateSet> set(atspi_accessible_get_state_set(object));
        if (set) bits_ = set->states;
        g_clear_object(&object->states);
    }
    // False when the application did not answer.
    bool known() const { return bits_.has_value(); }
    bool has(AtspiStateType state) const { return bits_ && (*bits_ & (gint64{1} << state)) != 0; }

private:
    std::optional<gint64> bits_;
};

// Whether the toolkit of the application `object` belongs to counts offsets in UTF-16 code units, as
// Qt's bridge does, not in characters as the service and the other toolkits do. The toolkit is asked
// once per application (the walk up to it takes a request per ancestor) and kept by its name on the
// bus, until the connection to the bus is made again. Under the library's lock.
std::map<std::string, bool>& toolkitCountsOfApplications() {
    static auto* counts = new std::map<std::string, bool>;
    return *counts;
}

bool toolkitCountsUTF16Units(AtspiAccessible* object) {
    const char* busName = object->parent.app ? object->parent.app->bus_name : nullptr;
    auto& known = toolkitCountsOfApplications();
    if (busName)
        if (auto found = known.find(busName); found != known.end()) return found->second;
    GError* error = nullptr;
    Ref<AtspiAccessible> application(atspi_accessible_get_application(object, &error));
    if (!succeeded(error) || !application) return false;
    auto toolkit = taken(atspi_accessible_get_toolkit_name(application.get(), &error), error);
    if (!toolkit) return false; // asked again next time
    const bool countsUnits = toolkit == "Qt";
    if (busName) known[busName] = countsUnits;
    return countsUnits;
}

class AtspiElement final : public AccessibleElement {
public:
    explicit AtspiElement(AtspiAccessible* object) : object_(object) {} // takes the reference

    std::optional<std::string> role() override {
        const Held held(libraryLock());
        GError* error = nullptr;
        return taken(atspi_accessible_get_role_name(object_.get(), &error), error);
    }

    std::optional<std::string> name() override {
        const Held held(libraryLock());
        GError* error = nullptr;
        return taken(atspi_accessible_get_name(object_.get(), &error), error);
    }

    std::int64_t offsetLength(std::string_view text) override {
        const Held held(libraryLock());
        return countsUTF16Units() ? UTF16::length(text) : UTF16::characterCount(text);
    }

    std::optional<std::int64_t> characterCount() override {
        const Held held(libraryLock());
        AtspiText* text = textInterface();
        if (!text) return std::nullopt;
        GError* error = nullptr;
        gint count = atspi_text_get_character_count(text, &error);
        if (!succeeded(error) || count < 0) return std::nullopt;
        return count;
    }

    std::optional<std::string> text(std::int64_t start, std::int64_t end) override {
        const Held held(libraryLock());
        AtspiText* text = textInterface();
        if (!text) return std::nullopt;
        GError* error = nullptr;
        return taken(atspi_text_get_text(text, static_cast<gint>(start), static_cast<gint>(end), &error), error);
    }

    std::optional<std::int64_t> caretOffset() override {
        const Held held(libraryLock());
        AtspiText* text = textInterface();
        if (!text) return std::nullopt;
        GError* error = nullptr;
        gint offset = atspi_text_get_caret_offset(text, &error);
        if (!succeeded(error) || offset < 0) return std::nullopt;
        return offset;
    }

    std::optional<CharacterRange> selection() override {
        const Held held(libraryLock());
        AtspiText* text = textInterface();
        if (!text) return std::nullopt;
        GError* error = nullptr;
        gint count = atspi_text_get_n_selections(text, &error);
        if (!succeeded(error) || count < 1) return std::nullopt;
        AtspiRange* range = atspi_text_get_selection(text, 0, &error);
        if (!succeeded(error) || !range) return std::nullopt;
        const std::int64_t start = range->start_offset;
        const std::int64_t end = range->end_offset;
        g_free(range);
        if (start < 0 || end < start) return std::nullopt;
        return CharacterRange{start, end - start};
    }

    bool isEditable() override {
        const Held held(libraryLock());
        if (!States(object_.get()).has(ATSPI_STATE_EDITABLE)) return false;
        return editableInterface() != nullptr;
    }

    bool replaceText(CharacterRange range, const std::string& text) override {
        const Held held(libraryLock());
        AtspiEditableText* editable = editableInterface();
        if (!editable) return false;
        const std::int64_t start = range.start;
        const std::int64_t end = range.start + range.length;
        // The inserted length in bytes, as the interface says; Qt's bridge reads it as UTF-16 units.
        const std::int64_t length = countsUTF16Units() ? UTF16::length(text) : static_cast<std::int64_t>(text.size());
        GError* error = nullptr;
        if (end > start) {
            atspi_editable_text_delete_text(editable, static_cast<gint>(start), static_cast<gint>(end), &error);
            if (!succeeded(error)) return false;
        }
        gboolean inserted = atspi_editable_text_insert_text(editable, static_cast<gint>(start), text.c_str(),
                                                            static_cast<gint>(length), &error);
        if (!succeeded(error) || !inserted) return false;
        if (AtspiText* plain = textInterface()) {
            atspi_text_set_caret_offset(plain, static_cast<gint>(start + offsetLength(text)), &error);
            succeeded(error); // the text is in; a caret left elsewhere is no failure
        }
        return true;
    }

    int childCount() override {
        const Held held(libraryLock());
        GError* error = nullptr;
        gint count = atspi_accessible_get_child_count(object_.get(), &error);
        if (!succeeded(error) || count < 0) return 0;
        return count;
    }

    std::shared_ptr<AccessibleElement> child(int index) override {
        const Held held(libraryLock());
        GError* error = nullptr;
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object_.get(), index, &error);
        if (!succeeded(error) || !child) return nullptr;
        return std::make_shared<AtspiElement>(child);
    }

    std::shared_ptr<AccessibleElement> parent() override {
        const Held held(libraryLock());
        GError* error = nullptr;
        AtspiAccessible* parent = atspi_accessible_get_parent(object_.get(), &error);
        if (!succeeded(error) || !parent) return nullptr;
        return std::make_shared<AtspiElement>(parent);
    }

    std::optional<std::string> documentURL() override {
        const Held held(libraryLock());
        Ref<AtspiDocument> document(atspi_accessible_get_document_iface(object_.get()));
        if (!document) return std::nullopt;
        for (const char* attribute : {"DocURL", "URI"}) {
            GError* error = nullptr;
            auto value = taken(atspi_document_get_document_attribute_value(document.get(), const_cast<gchar*>(attribute), &error), error);
            if (value && !value->empty()) return value;
        }
        return std::nullopt;
    }

private:
    bool countsUTF16Units() {
        if (!countsUTF16Units_) countsUTF16Units_ = toolkitCountsUTF16Units(object_.get());
        return *countsUTF16Units_;
    }

    // The interfaces an object offers never change, and each question of the library for one is a
    // request: each is asked once.
    AtspiText* textInterface() {
        if (!text_) text_ = Ref<AtspiText>(atspi_accessible_get_text_iface(object_.get()));
        return text_->get();
    }
    AtspiEditableText* editableInterface() {
        if (!editable_) editable_ = Ref<AtspiEditableText>(atspi_accessible_get_editable_text_iface(object_.get()));
        return editable_->get();
    }

    std::optional<bool> countsUTF16Units_;
    // Declared after the object, so that they let go of it first.
    Ref<AtspiAccessible> object_;
    std::optional<Ref<AtspiText>> text_;
    std::optional<Ref<AtspiEditableText>> editable_;
};

bool hasState(AtspiAccessible* object, AtspiStateType state) { return States(object).has(state); }

// The connection the library talks on, held to see it end. (The library's own getter would open
// another in its place, leaving the library on the one that ended.) Under the library's lock.
DBusConnection* libraryBus = nullptr;

// The process behind each name on the accessibility bus, as the bus itself tells it: the application is
// never asked. A name is never given twice while a bus runs, so each is asked once, until the connection
// to the bus is made again. Under the library's lock.
std::map<std::string, pid_t>& processesOfNames() {
    static auto* processes = new std::map<std::string, pid_t>;
    return *processes;
}

std::optional<pid_t> processOfName(const char* busName) {
    if (!busName || !libraryBus) return std::nullopt;
    auto& known = processesOfNames();
    if (auto found = known.find(busName); found != known.end()) return found->second;
    DBusMessage* question = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "GetConnectionUnixProcessID");
    if (!question) return std::nullopt;
    dbus_message_append_args(question, DBUS_TYPE_STRING, &busName, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(libraryBus, question, requestTimeoutMilliseconds, &error);
    dbus_message_unref(question);
    dbus_uint32_t pid = 0;
    const bool answered = reply && dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID);
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&error);
    if (!answered) return std::nullopt; // asked again next time
    known[busName] = static_cast<pid_t>(pid);
    return static_cast<pid_t>(pid);
}

std::optional<pid_t> processOf(AtspiAccessible* object) {
    return processOfName(object->parent.app ? object->parent.app->bus_name : nullptr);
}

// Depth first through what is on screen, within the search's bounds; a new reference to the focused
// element, or null. The library's lock is held one request at a time.
AtspiAccessible* findFocused(AtspiAccessible* object, int depth, int& visits,
                             std::chrono::steady_clock::time_point deadline) {
    if (++visits > maximumVisits || depth > maximumDepth || std::chrono::steady_clock::now() > deadline) return nullptr;
    {
        const Held held(libraryLock());
        const States states(object);
        if (!states.known()) return nullptr;
        if (states.has(ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(object));
        if (depth > 0 && !states.has(ATSPI_STATE_SHOWING)) return nullptr;
        // Lists and tables that manage their descendants may have millions of rows; their focused row is
        // not a place for text.
        if (states.has(ATSPI_STATE_MANAGES_DESCENDANTS)) return nullptr;
    }
    gint count = 0;
    {
        const Held held(libraryLock());
        GError* error = nullptr;
        count = atspi_accessible_get_child_count(object, &error);
        if (!succeeded(error)) return nullptr;
    }
    for (gint index = 0; index < count && index < maximumChildren; ++index) {
        Ref<AtspiAccessible> child;
        {
            const Held held(libraryLock());
            GError* error = nullptr;
            child.reset(atspi_accessible_get_child_at_index(object, index, &error));
            if (!succeeded(error) || !child) continue;
        }
        if (AtspiAccessible* found = findFocused(child.get(), depth + 1, visits, deadline)) return found;
        if (visits > maximumVisits) return nullptr;
    }
    return nullptr;
}

// The applications' roots, each with its process; with the lock taken for each request alone.
std::vector<std::pair<Ref<AtspiAccessible>, std::optional<pid_t>>> applications() {
    std::vector<std::pair<Ref<AtspiAccessible>, std::optional<pid_t>>> found;
    Ref<AtspiAccessible> desktop;
    gint count = 0;
    {
        const Held held(libraryLock());
        desktop.reset(atspi_get_desktop(0));
        if (!desktop) return found;
        GError* error = nullptr;
        count = atspi_accessible_get_child_count(desktop.get(), &error);
        if (!succeeded(error)) return found;
    }
    for (gint index = 0; index < count; ++index) {
        const Held held(libraryLock());
        GError* error = nullptr;
        Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), index, &error));
        if (!succeeded(error) || !app) continue;
        atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
        const auto process = processOf(app.get());
        found.emplace_back(std::move(app), process);
    }
    return found;
}

// The focused element among the active windows (or the windows of `application`), within the bounds.
// Our own windows are never asked: the thread that would answer for them may be the one waiting.
AtspiAccessible* searchTrees(std::optional<pid_t> application, std::chrono::steady_clock::time_point deadline) {
    std::vector<Ref<AtspiAccessible>> windows;
    for (const auto& [app, process] : applications()) {
        if (process == ::getpid() || (application && process != *application)) continue;
        gint count = 0;
        {
            const Held held(libraryLock());
            GError* error = nullptr;
            count = atspi_accessible_get_child_count(app.get(), &error);
            if (!succeeded(error)) continue;
        }
        for (gint windowIndex = 0; windowIndex < count && windowIndex < maximumChildren; ++windowIndex) {
            const Held held(libraryLock());
            GError* error = nullptr;
            Ref<AtspiAccessible> window(atspi_accessible_get_child_at_index(app.get(), windowIndex, &error));
            if (!succeeded(error) || !window) continue;
            // Without a known application only the active window counts, as only it has the keyboard.
            if (!application && !hasState(window.get(), ATSPI_STATE_ACTIVE)) continue;
            windows.push_back(std::move(window));
        }
    }
    int visits = 0;
    for (const auto& window : windows)
        if (AtspiAccessible* found = findFocused(window.get(), 0, visits, deadline)) return found;
    return nullptr;
}

// The search of the trees, on a thread of its own, one at a time. A question waits for it at most
// `answerWithin`; one that is not answered by then finds nothing, as when nothing has the focus, and the
// search goes on: the next question takes what it found. One asking thread at a time.
class FocusSearch {
public:
    // A new reference to what a search found in time, or null.
    AtspiAccessible* find(std::optional<pid_t> application) {
        if (!running_)
            running_ = runInBackground([application, deadline = std::chrono::steady_clock::now() + searchDeadline] {
                return searchTrees(application, deadline);
            });
        if (running_->wait_for(answerWithin) != std::future_status::ready) return nullptr;
        AtspiAccessible* found = running_->get();
        running_.reset();
        return found;
    }

private:
    std::optional<std::shared_future<AtspiAccessible*>> running_;
};

FocusSearch& focusSearch() {
    static auto* search = new FocusSearch;
    return *search;
}

// The object that last gained the keyboard focus, as the bus's focus events report it, so that a
// question needs no search of the trees. The events arrive on a context of our own that each question
// drains without waiting: no main loop has to run for them, and none is entered. Under the library's lock.
class FocusFollower {
public:
    FocusFollower() : context_(g_main_context_new()) {}

    // After each connection to the bus; the events go to the connection that asked for them.
    void start() {
        // The library moves its connection only to a context other than the one it uses.
        atspi_set_main_context(nullptr);
        atspi_set_main_context(context_);
        listener_.reset(atspi_event_listener_new(&FocusFollower::received, this, nullptr));
        for (const char* type : {"object:state-changed:focused", "focus:"}) {
            GError* error = nullptr;
            atspi_event_listener_register(listener_.get(), type, &error);
            succeeded(error);
        }
    }

    // Before the connection ends; a new one asks for the events again.
    void stop() {
        if (listener_) {
            GError* error = nullptr;
            atspi_event_listener_deregister(listener_.get(), "object:state-changed:focused", &error);
            succeeded(error);
            atspi_event_listener_deregister(listener_.get(), "focus:", &error);
            succeeded(error);
        }
        listener_.reset();
        followed_.reset();
    }

    // A new reference to the followed object while it still has the focus (and is in `application`,
    // when one is given); null otherwise.
    AtspiAccessible* focused(std::optional<pid_t> application) {
        drain();
        if (!followed_) return nullptr;
        AtspiAccessible* object = followed_.get();
        if (application && processOf(object) != *application) return nullptr;
        if (!hasState(object, ATSPI_STATE_FOCUSED)) {
            followed_.reset();
            return nullptr;
        }
        return static_cast<AtspiAccessible*>(g_object_ref(object));
    }

    // What a search found, for the questions after it.
    void follow(AtspiAccessible* object) { followed_.reset(static_cast<AtspiAccessible*>(g_object_ref(object))); }

private:
    // Bounded, so that a flood of events cannot hold a question up.
    static constexpr int maximumDispatches = 10000;

    void drain() {
        for (int dispatched = 0; dispatched < maximumDispatches && g_main_context_iteration(context_, FALSE); ++dispatched) {
        }
    }

    static void received(AtspiEvent* event, void* self) {
        auto* follower = static_cast<FocusFollower*>(self);
        const bool gained = std::strcmp(event->type, "focus:") == 0 || event->detail1 != 0;
        if (event->source && gained) {
            // Nothing is asked of the object here: an event may come from our own widgets, which only the
            // thread that may be the one waiting can answer. Ours are read from Qt in the process.
            if (processOf(event->source) == ::getpid()) {
                follower->followed_.reset();
            } else {
                // Its states are read from the application, never from the library's cache (the
                // library's own switch for this walks up to the application's root, a request a level).
                if (AtspiApplication* application = event->source->parent.app) application->cache = ATSPI_CACHE_NONE;
                follower->follow(event->source);
            }
        } else if (event->source == follower->followed_.get()) {
            follower->followed_.reset();
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    GMainContext* context_; // lives as long as the process
    Ref<AtspiEventListener> listener_;
    Ref<AtspiAccessible> followed_;
};

FocusFollower& focusFollower() {
    static auto* follower = new FocusFollower;
    return *follower;
}

constexpr auto reconnectInterval = std::chrono::seconds(2);

// libatspi keeps its table of applications when it is ended: the desktop's and those under it stay in
// it with their connection taken away, so every later question to them would fail. Taken before the
// library ends a lost connection, they are given the new one, as the library sets up an application
// it meets for the first time.
class KnownApplications {
public:
    void collect() {
        Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (!desktop) return;
        keep(desktop->parent.app);
        for (guint index = 0; desktop->children && index < desktop->children->len; ++index)
            if (auto* child = static_cast<AtspiAccessible*>(g_ptr_array_index(desktop->children, index)))
                keep(child->parent.app);
    }

    void revive(DBusConnection* bus) {
        for (const auto& app : applications_) {
            if (app->bus) dbus_connection_unref(app->bus);
            app->bus = dbus_connection_ref(bus);
            if (!app->hash) app->hash = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref);
            app->cache = ATSPI_CACHE_UNDEFINED;
        }
        applications_.clear();
    }

private:
    void keep(AtspiApplication* app) {
        if (app) applications_.emplace_back(static_cast<AtspiApplication*>(g_object_ref(app)));
    }

    std::vector<Ref<AtspiApplication>> applications_;
};

// Connects on first use; false when there is no accessibility bus. An unreachable bus (not switched
// on yet, its launcher restarting) is tried again, at most every `reconnectInterval`, and so is a bus
// lost after it was reached (the desktop's bus restarted). Under the library's lock.
bool connected() {
    static bool ready = false;
    static std::optional<std::chrono::steady_clock::time_point> lastAttempt;
    static auto& known = *new KnownApplications;
    if (ready && dbus_connection_get_is_connected(libraryBus)) return true;
    if (ready) known.collect();
    ready = false;
    const auto now = std::chrono::steady_clock::now();
    if (lastAttempt && now - *lastAttempt < reconnectInterval) return false;
    // The library takes a failed start for a finished one and must be ended before it starts again.
    if (lastAttempt) {
        focusFollower().stop();
        atspi_exit();
    }
    lastAttempt = now;
    if (atspi_init() > 1) return false;
    // A new bus may give its names to other applications.
    toolkitCountsOfApplications().clear();
    processesOfNames().clear();
    if (libraryBus) dbus_connection_unref(libraryBus);
    libraryBus = dbus_connection_ref(atspi_get_a11y_bus());
    known.revive(libraryBus);
    atspi_set_timeout(requestTimeoutMilliseconds, requestTimeoutMilliseconds);
    focusFollower().start();
    ready = true;
    return true;
}

// The accessibility bus's switch, on the session bus.
GVariant* statusCall(const char* method, GVariant* parameters) {
    GDBusConnection* bus = SessionBus::connection();
    if (!bus) return nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus",
                                                  "org.freedesktop.DBus.Properties", method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, requestTimeoutMilliseconds,
                                                  nullptr, &error);
    g_object_unref(bus);
    if (!succeeded(error)) return nullptr;
    return reply;
}

} // namespace

std::unique_ptr<Accessibility> Accessibility::system() { return std::make_unique<AtspiAccessibility>(); }

bool AtspiAccessibility::isEnabled() {
    GVariant* reply = statusCall("Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"));
    if (!reply) return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool enabled = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    const Held held(libraryLock()); // the permission check asks from a thread of its own
    return enabled && connected();
}

void AtspiAccessibility::enable() {
    GVariant* reply = statusCall("Set", g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)));
    if (reply) g_variant_unref(reply);
}

std::shared_ptr<AccessibleElement> AtspiAccessibility::focusedElement(std::optional<pid_t> application) {
    {
        const Held held(libraryLock());
        if (!connected()) return nullptr;
        if (AtspiAccessible* followed = focusFollower().focused(application)) return std::make_shared<AtspiElement>(followed);
    }
    // Nothing followed yet (the focus moved before we listened, or to an application that sends no
    // events): search the trees, without holding the lock the search needs.
    Ref<AtspiAccessible> found(focusSearch().find(application));
    if (!found) return nullptr;
    // What a search found may have lost the focus since, or be in another application than asked.
    const Held held(libraryLock());
    focusFollower().follow(found.get());
    AtspiAccessible* focused = focusFollower().focused(application);
    return focused ? std::make_shared<AtspiElement>(focused) : nullptr;
}

} // namespace tarvish
