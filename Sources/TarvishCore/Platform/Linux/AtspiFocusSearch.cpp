/*
 * Walks the accessibility trees depth first on an explicit stack of frames, one small step per
 * idle turn, until an element has the focused state, the stack runs empty or a bound is passed. A
 * frame is first entered, which tests its object and counts its children, and then fetches one
 * child per turn. Ending fulfils the shared future and keeps the find until it is taken. The
 * members have no lock, so calls belong on the accessibility thread.
 */
#include "TarvishCore/Platform/Linux/AtspiFocusSearch.h"

#include "TarvishCore/Platform/Linux/AccessibilityThread.h"

#include <unistd.h>

namespace tarvish::Atspi {

namespace {

constexpr int maximumVisits = 5000;
// Counted from the window: an element at level 42 is still tested for the focus, but its children
// are not fetched.
constexpr int maximumDepth = 40;
constexpr int maximumChildren = 2000;
constexpr auto searchDeadline = std::chrono::seconds(3);

constexpr int applicationLevel = 1;
constexpr int windowLevel = 2;

} // namespace

// While a search runs, its future is returned even if `application` differs from the one it was
// started with. A find nobody took is dropped by the next start.
std::shared_future<void> FocusSearch::start(std::optional<pid_t> application) {
    if (running_) return whenEnded_;
    application_ = application;
    deadline_ = std::chrono::steady_clock::now() + searchDeadline;
    visits_ = 0;
    frames_.clear();
    found_.reset();
    ended_ = false;
    ending_.emplace();
    whenEnded_ = ending_->get_future().share();
    running_ = true;
    if (AtspiAccessible* desktop = atspi_get_desktop(0)) frames_.push_back({Ref<AtspiAccessible>(desktop), 0});
    // Below the questions and the library's replies, beside its events.
    GSource* source = g_idle_source_new();
    // The source holds a bare `this`, so the search must outlive it; it goes when a step returns
    // false.
    g_source_set_priority(source, G_PRIORITY_DEFAULT_IDLE);
    g_source_set_callback(source, &FocusSearch::stepOnce, this, nullptr);
    g_source_attach(source, AccessibilityThread::shared().context());
    g_source_unref(source);
    return whenEnded_;
}

AtspiAccessible* FocusSearch::take() {
    ended_ = false;
    return found_.release();
}

gboolean FocusSearch::stepOnce(gpointer self) {
    return static_cast<FocusSearch*>(self)->step() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool FocusSearch::step() {
    if (frames_.empty() || visits_ > maximumVisits || std::chrono::steady_clock::now() > deadline_) {
        end(nullptr);
        return false;
    }
    Frame& frame = frames_.back();
    if (!frame.entered) {
        frame.entered = true;
        const bool descends = enter(frame);
        // Ending has cleared the stack, so `frame` dangles here and a pop would hit an empty
        // vector.
        if (!running_) return false; // it found the focus
        if (!descends) frames_.pop_back();
        return true;
    }
    const bool tooDeep = frame.level - windowLevel >= maximumDepth;
    if (frame.nextChild >= frame.children || tooDeep) {
        frames_.pop_back();
        return true;
    }
    Exchange exchange(frame.object.get());
    GError* error = nullptr;
    // The index advances before the answer is known, so a child that fails is skipped, not asked
    // for again.
    AtspiAccessible* child = atspi_accessible_get_child_at_index(frame.object.get(), frame.nextChild++, &error);
    if (succeeded(error) && child) frames_.push_back({Ref<AtspiAccessible>(child), frame.level + 1});
    else if (child) g_object_unref(child);
    // The rest of an application that does not answer is passed over.
    if (exchange.ranOut()) frames_.pop_back();
    return true;
}

bool FocusSearch::enter(Frame& frame) {
    AtspiAccessible* object = frame.object.get();
    Exchange exchange(object);
    if (!exchange.allowed()) return false;
    if (frame.level == applicationLevel) {
        const auto process = processOf(object);
        // The bus tells the process, so this comes before any request to the application. With an
        // application given, an unknown process is skipped too; without one it is searched.
        if (process == ::getpid() || (application_ && process != *application_)) return false;
        atspi_accessible_set_cache_mask(object, ATSPI_CACHE_NONE);
    }
    if (frame.level >= windowLevel) {
        ++visits_;
        const States states(object);
        if (!states.known()) {
            exchange.ranOut();
            return false;
        }
        // Without a known application only the active window counts, as only it has the keyboard.
        if (frame.level == windowLevel && !application_ && !states.has(ATSPI_STATE_ACTIVE)) return false;
        // Tested before the two checks below, so a focused list is itself found though its rows
        // are not searched. The extra reference is needed because ending drops the frame's own.
        if (states.has(ATSPI_STATE_FOCUSED)) {
            end(static_cast<AtspiAccessible*>(g_object_ref(object)));
            return false;
        }
        if (frame.level > windowLevel && !states.has(ATSPI_STATE_SHOWING)) return false;
        // Lists and tables that manage their descendants may have millions of rows; their focused row is
        // not a place for text.
        if (states.has(ATSPI_STATE_MANAGES_DESCENDANTS)) return false;
    }
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(object, &error);
    if (!succeeded(error) || count < 0) {
        exchange.ranOut();
        return false;
    }
    // Of 3500 children the first 2000 are visited; the desktop's applications are not cut.
    frame.children = frame.level == 0 ? count : std::min(count, maximumChildren);
    return true;
}

void FocusSearch::end(AtspiAccessible* found) {
    found_.reset(found);
    frames_.clear();
    running_ = false;
    ended_ = true;
    ending_->set_value();
    ending_.reset();
}

} // namespace tarvish::Atspi
