#pragma once

#include <functional>

class QWidget;

namespace tarvish {

// What the window hands every page it builds.
struct PageHooks {
    // Re-applies the dictation key settings after a page changed the trigger.
    std::function<void()> onTriggerChanged;
    // Raises the main window, for pages that sent the user away (a browser sign-in).
    std::function<void()> bringToFront;
};

// The pages the main window routes to. Each maker builds its page afresh when its section is selected;
// the window drops the page when another section is. A section without a maker shows an empty page
// frame. `home` and `dictionary` make their whole page; the settings makers make only the content, which
// the window puts in its page frame with the section's title.
struct MainPages {
    using Make = std::function<QWidget*(const PageHooks& hooks)>;
    Make home;
    Make dictionary;
    Make general;
    Make ai;
    Make privacy;
};

} // namespace tarvish
