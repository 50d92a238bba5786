#include "TarvishCore/Platform/Linux/AtspiAccessibility.h"

#include "TarvishCore/Platform/Linux/AccessibilityThread.h"
#include "TarvishCore/Platform/Linux/AtspiFocusSearch.h"
#include "TarvishCore/Platform/Linux/AtspiObjects.h"
#include "TarvishCore/Platform/Linux/SessionBus.h"
#include "TarvishCore/Support/UTF16.h"

#include <gio/gio.h>

#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <vector>
#include <unistd.h>

namespace tarvish {

namespace {

using namespace Atspi;

// How long a question waits for the accessibility thread to take it up: past it, the thread is held by an
// application that does not answer, and the question reads as nothing without ever being asked.
constexpr auto questionBound = std::chrono::milliseconds(1000);
// How long a question for the focused element waits for a search of the trees; one not answered by then
// finds nothing, as when nothing has the focus, and the search goes on: the next question takes its find.
constexpr auto answerWithin = std::chrono::milliseconds(30);
// How often a wait for a silent application to answer again looks.
constexpr auto answerPollInterval = std::chrono::milliseconds(20);

AccessibilityThread& thread() { return AccessibilityThread::shared(); }

// Runs `body` on the accessibility thread for a request on `object`. An application that is silent is
// not asked; one that let a request in it run out the request's whole time becomes silent.
template <typename Answer, typename Body>
Answer askAbout(AtspiAccessible* object, Answer fallback, Body body) {
    return thread()
        .ask<Answer>(
            [object, fallback, body]() -> Answer {
                Exchange exchange(object);
                if (!exchange.allowed()) return fallback;
                Answer answer = body();
                exchange.ranOut();
                return answer;
            },
            questionBound)
        .value_or(fallback);
}

// One object of another application; every request is a question to the accessibility thread, and the
// object is let go there.
class AtspiElement final : public AccessibleElement {
public:
    explicit AtspiElement(AtspiAccessible* object) : object_(object) {} // takes the reference; on the thread
    ~AtspiElement() override {
        thread().post([object = object_, text = text_.value_or(nullptr), editable = editable_.value_or(nullptr)] {
            if (text) g_object_unref(text);
            if (editable) g_object_unref(editable);
            g_object_unref(object);
        });
    }

    std::optional<std::string> role() override {
        return ask<std::optional<std::string>>(std::nullopt, [this] {
            GError* error = nullptr;
            return taken(atspi_accessible_get_role_name(object_, &error), error);
        });
    }

    std::optional<std::string> name() override {
        return ask<std::optional<std::string>>(std::nullopt, [this] {
            GError* error = nullptr;
            return taken(atspi_accessible_get_name(object_, &error), error);
        });
    }

    std::int64_t offsetLength(std::string_view text) override {
        const bool units = ask<bool>(false, [this] { return countsUTF16Units(); });
        return units ? UTF16::length(text) : UTF16::characterCount(text);
    }

    std::optional<std::int64_t> characterCount() override {
        return ask<std::optional<std::int64_t>>(std::nullopt, [this]() -> std::optional<std::int64_t> {
            AtspiText* text = textInterface();
            if (!text) return std::nullopt;
            GError* error = nullptr;
            gint count = atspi_text_get_character_count(text, &error);
            if (!succeeded(error) || count < 0) return std::nullopt;
            return count;
        });
    }

    std::optional<std::string> text(std::int64_t start, std::int64_t end) override {
        return ask<std::optional<std::string>>(std::nullopt, [this, start, end]() -> std::optional<std::string> {
            AtspiText* text = textInterface();
            if (!text) return std::nullopt;
            GError* error = nullptr;
            return taken(atspi_text_get_text(text, static_cast<gint>(start), static_cast<gint>(end), &error), error);
        });
    }

    std::optional<std::int64_t> caretOffset() override {
        return ask<std::optional<std::int64_t>>(std::nullopt, [this]() -> std::optional<std::int64_t> {
            AtspiText* text = textInterface();
            if (!text) return std::nullopt;
            GError* error = nullptr;
            gint offset = atspi_text_get_caret_offset(text, &error);
            if (!succeeded(error) || offset < 0) return std::nullopt;
            return offset;
        });
    }

    std::optional<CharacterRange> selection() override {
        return ask<std::optional<CharacterRange>>(std::nullopt, [this]() -> std::optional<CharacterRange> {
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
        });
    }

    bool isEditable() override {
        return ask<bool>(false, [this] {
            if (!States(object_).has(ATSPI_STATE_EDITABLE)) return false;
            return editableInterface() != nullptr;
        });
    }

    // One question: the write either happens whole on the thread, or not at all. An insertion whose
    // answer missed its bound leaves the write unknown: the application may still do it.
    WriteAnswer replaceText(CharacterRange range, const std::string& text) override {
        return ask<WriteAnswer>(WriteAnswer::refused, [this, range, text] {
            AtspiEditableText* editable = editableInterface();
            if (!editable) return WriteAnswer::refused;
            const std::int64_t start = range.start;
            const std::int64_t end = range.start + range.length;
            // The inserted length in bytes, as the interface says; Qt's bridge reads it as UTF-16 units.
            const bool units = countsUTF16Units();
            const std::int64_t length = units ? UTF16::length(text) : static_cast<std::int64_t>(text.size());
            GError* error = nullptr;
            // A selection whose removal went unanswered is no write of the text: a paste in its place
            // cannot double it.
            if (end > start) {
                atspi_editable_text_delete_text(editable, static_cast<gint>(start), static_cast<gint>(end), &error);
                if (!succeeded(error)) return WriteAnswer::refused;
            }
            const auto sent = std::chrono::steady_clock::now();
            gboolean inserted = atspi_editable_text_insert_text(editable, static_cast<gint>(start), text.c_str(),
                                                                static_cast<gint>(length), &error);
            if (!succeeded(error)) {
                const auto waited = std::chrono::steady_clock::now() - sent;
                return waited >= std::chrono::milliseconds(requestTimeoutMilliseconds) ? WriteAnswer::unanswered
                                                                                       : WriteAnswer::refused;
            }
            if (!inserted) return WriteAnswer::refused;
            if (AtspiText* plain = textInterface()) {
                const std::int64_t after = start + (units ? UTF16::length(text) : UTF16::characterCount(text));
                atspi_text_set_caret_offset(plain, static_cast<gint>(after), &error);
                succeeded(error); // the text is in; a caret left elsewhere is no failure
            }
            return WriteAnswer::written;
        });
    }

    // The request that ran out made the application silent, and a small question goes to it until it
    // answers (SilentApplications): that answer is waited for here, off the accessibility thread.
    bool awaitAnswer(std::chrono::milliseconds bound) override {
        const auto until = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const bool silent = thread()
                                    .ask<bool>([object = object_] { return SilentApplications::contains(object); },
                                               questionBound)
                                    .value_or(true);
            if (!silent) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(answerPollInterval);
        }
    }

    int childCount() override {
        return ask<int>(0, [this] {
            GError* error = nullptr;
            gint count = atspi_accessible_get_child_count(object_, &error);
            if (!succeeded(error) || count < 0) return 0;
            return count;
        });
    }

    std::shared_ptr<AccessibleElement> child(int index) override {
        return related([this, index](GError** error) { return atspi_accessible_get_child_at_index(object_, index, error); });
    }

    std::shared_ptr<AccessibleElement> parent() override {
        return related([this](GError** error) { return atspi_accessible_get_parent(object_, error); });
    }

    std::optional<std::string> documentURL() override {
        return ask<std::optional<std::string>>(std::nullopt, [this]() -> std::optional<std::string> {
            Ref<AtspiDocument> document(atspi_accessible_get_document_iface(object_));
            if (!document) return std::nullopt;
            for (const char* attribute : {"DocURL", "URI"}) {
                GError* error = nullptr;
                auto value = taken(atspi_document_get_document_attribute_value(document.get(), const_cast<gchar*>(attribute), &error), error);
                if (value && !value->empty()) return value;
            }
            return std::nullopt;
        });
    }

private:
    template <typename Answer, typename Body>
    Answer ask(Answer fallback, Body body) {
        return askAbout<Answer>(object_, std::move(fallback), std::move(body));
    }

    template <typename Request>
    std::shared_ptr<AccessibleElement> related(Request request) {
        return ask<std::shared_ptr<AccessibleElement>>(nullptr, [request]() -> std::shared_ptr<AccessibleElement> {
            GError* error = nullptr;
            AtspiAccessible* other = request(&error);
            if (!succeeded(error) || !other) {
                if (other) g_object_unref(other);
                return nullptr;
            }
            return std::make_shared<AtspiElement>(other);
        });
    }

    bool countsUTF16Units() {
        if (!countsUTF16Units_) countsUTF16Units_ = toolkitCountsUTF16Units(object_);
        return *countsUTF16Units_;
    }

    // The interfaces an object offers never change, and each question of the library for one is a
    // request: each is asked once.
    AtspiText* textInterface() {
        if (!text_) text_ = atspi_accessible_get_text_iface(object_);
        return *text_;
    }
    AtspiEditableText* editableInterface() {
        if (!editable_) editable_ = atspi_accessible_get_editable_text_iface(object_);
        return *editable_;
    }

    // All of them used on the accessibility thread only.
    AtspiAccessible* object_;
    std::optional<bool> countsUTF16Units_;
    std::optional<AtspiText*> text_;
    std::optional<AtspiEditableText*> editable_;
};

// The object that last gained the keyboard focus, as the bus's focus events report it, so that a
// question needs no search of the trees. The events arrive on the accessibility thread's context.
class FocusFollower {
public:
    // After each connection to the bus; the events go to the connection that asked for them.
    void start() {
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
            for (const char* type : {"object:state-changed:focused", "focus:"}) {
                GError* error = nullptr;
                atspi_event_listener_deregister(listener_.get(), type, &error);
                succeeded(error);
            }
        }
        listener_.reset();
        followed_.reset();
    }

    // A new reference to the followed object while it still has the focus (and is in `application`,
    // when one is given); null otherwise, and for an application that does not answer.
    AtspiAccessible* focused(std::optional<pid_t> application) {
        if (!followed_) return nullptr;
        // Held across the requests: while one waits, the library may handle an event that lets the
        // followed object go (another focus, the object's removal).
        Ref<AtspiAccessible> object(static_cast<AtspiAccessible*>(g_object_ref(followed_.get())));
        if (application && processOf(object.get()) != *application) return nullptr;
        Exchange exchange(object.get());
        if (!exchange.allowed()) return nullptr;
        if (!hasState(object.get(), ATSPI_STATE_FOCUSED)) {
            // Kept while its application does not answer: it may still have the focus once it does.
            if (!exchange.ranOut() && followed_.get() == object.get()) followed_.reset();
            return nullptr;
        }
        return object.release();
    }

    // What a search found, for the questions after it.
    void follow(AtspiAccessible* object) { followed_.reset(static_cast<AtspiAccessible*>(g_object_ref(object))); }

private:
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

    Ref<AtspiEventListener> listener_;
    Ref<AtspiAccessible> followed_;
};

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

// The layer's state, all of it on the accessibility thread; it lives as long as the process.
struct Library {
    FocusFollower follower;
    FocusSearch search;
    KnownApplications known;
    bool ready = false;
    std::optional<std::chrono::steady_clock::time_point> lastAttempt;

    // Connects on first use; false when there is no accessibility bus. An unreachable bus (not switched
    // on yet, its launcher restarting) is tried again, at most every `reconnectInterval`, and so is a bus
    // lost after it was reached (the desktop's bus restarted).
    bool connected() {
        if (ready && dbus_connection_get_is_connected(libraryBus())) return true;
        if (ready) known.collect();
        ready = false;
        const auto now = std::chrono::steady_clock::now();
        if (lastAttempt && now - *lastAttempt < reconnectInterval) return false;
        // The library takes a failed start for a finished one and must be ended before it starts again.
        if (lastAttempt) {
            follower.stop();
            atspi_exit();
        }
        lastAttempt = now;
        if (atspi_init() > 1) return false;
        // Its deferred events run on this thread's context too (its connections go there on their own,
        // see AccessibilityThread).
        atspi_set_main_context(thread().context());
        connectedTo(atspi_get_a11y_bus());
        known.revive(libraryBus());
        atspi_set_timeout(requestTimeoutMilliseconds, requestTimeoutMilliseconds);
        follower.start();
        ready = true;
        return true;
    }

    // The focused element as far as it is known now: the followed one, or what an ended search found.
    // Otherwise, when `searching`, the search that will tell.
    struct Look {
        std::shared_ptr<AccessibleElement> element;
        std::optional<std::shared_future<void>> search;
    };
    Look look(std::optional<pid_t> application, bool searching) {
        if (!connected()) return {};
        if (AtspiAccessible* followed = follower.focused(application)) return {std::make_shared<AtspiElement>(followed)};
        if (search.hasEnded()) {
            // What a search found may have lost the focus since, or be in another application than asked.
            Ref<AtspiAccessible> found(search.take());
            if (!found) return {};
            follower.follow(found.get());
            AtspiAccessible* focused = follower.focused(application);
            return {focused ? std::make_shared<AtspiElement>(focused) : nullptr};
        }
        if (!searching) return {};
        return {nullptr, search.start(application)};
    }
};

Library& library() {
    static auto* state = new Library;
    return *state;
}

// The accessibility bus's switch, on the session bus.
GVariant* statusCall(const char* method, GVariant* parameters) {
    GDBusConnection* bus = SessionBus::connection();
    if (!bus) {
        g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus",
                                                  "org.freedesktop.DBus.Properties", method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, requestTimeoutMilliseconds,
                                                  nullptr, &error);
    g_object_unref(bus);
    g_clear_error(&error);
    return reply;
}

} // namespace

std::unique_ptr<Accessibility> Accessibility::system() { return std::make_unique<AtspiAccessibility>(); }

bool AtspiAccessibility::isEnabled() {
    return thread()
        .ask<bool>(
            [] {
                GVariant* reply = statusCall("Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"));
                if (!reply) return false;
                GVariant* value = nullptr;
                g_variant_get(reply, "(v)", &value);
                const bool enabled = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
                g_variant_unref(value);
                g_variant_unref(reply);
                return enabled && library().connected();
            },
            questionBound)
        .value_or(false);
}

void AtspiAccessibility::enable() {
    thread().post([] {
        GVariant* reply = statusCall("Set", g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)));
        if (reply) g_variant_unref(reply);
    });
}

std::shared_ptr<AccessibleElement> AtspiAccessibility::focusedElement(std::optional<pid_t> application) {
    using Look = Library::Look;
    const auto first = thread().ask<Look>([application] { return library().look(application, true); }, questionBound);
    if (!first || first->element || !first->search) return first ? first->element : nullptr;
    // Nothing followed yet (the focus moved before we listened, or to an application that sends no
    // events): the trees are searched, briefly waited for.
    if (first->search->wait_for(answerWithin) != std::future_status::ready) return nullptr;
    const auto found = thread().ask<Look>([application] { return library().look(application, false); }, questionBound);
    return found ? found->element : nullptr;
}

} // namespace tarvish
