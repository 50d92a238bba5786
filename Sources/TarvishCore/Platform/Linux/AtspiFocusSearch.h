#pragma once

#include "TarvishCore/Platform/Linux/AtspiObjects.h"

#include <chrono>
#include <future>
#include <optional>
#include <vector>

namespace tarvish::Atspi {

// The search of the trees for the focused element, when no followed object has the focus: depth first
// through the active windows (or the windows of one application) and what they show, within a bound of
// elements and time. It runs on the accessibility thread in steps of a request or two, each an idle
// turn of the thread's loop, so that questions and events go between them. Our own process's windows
// are never asked: the thread that would answer for them may be the one waiting. One search at a time.
class FocusSearch {
public:
    // The search under way, or a new one among the windows of `application` (the active windows without
    // one); ready once it has ended.
    std::shared_future<void> start(std::optional<pid_t> application);
    // Whether a search has ended and its find was not taken yet.
    bool hasEnded() const { return ended_; }
    // A new reference to what the ended search found, or null; the search is then forgotten.
    AtspiAccessible* take();

private:
    struct Frame {
        Ref<AtspiAccessible> object;
        int level; // 0 the desktop, 1 an application, 2 a window, deeper inside it
        bool entered = false;
        int children = 0;
        int nextChild = 0;
    };

    static gboolean stepOnce(gpointer self);
    // False once the search has ended.
    bool step();
    // Asks what `frame` needs before its children are visited; false when they are not.
    bool enter(Frame& frame);
    void end(AtspiAccessible* found);

    std::optional<pid_t> application_;
    std::chrono::steady_clock::time_point deadline_;
    int visits_ = 0;
    std::vector<Frame> frames_;
    std::optional<std::promise<void>> ending_;
    std::shared_future<void> whenEnded_;
    bool running_ = false;
    bool ended_ = false;
    Ref<AtspiAccessible> found_;
};

} // namespace tarvish::Atspi
