#pragma once

#include "Support/ChildProcess.h"
#include "TarvishCore/Platform/Clipboard.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tarvish::testing {

// The test application corvane-test-fields (DesktopTestApp.cpp) running on the test's desktop, and
// its commands. Every answer is awaited with a bound.
class DesktopTestApp {
public:
    // Fails the test (and leaves `isReady()` false) when the window does not come up.
    explicit DesktopTestApp(const std::vector<std::string>& arguments = {});

    bool isReady() const { return ready_; }
    pid_t pid() const { return process_.pid(); }

    // The answer line of a command; "(no answer)" after the bound.
    std::string ask(const std::string& command);
    void focus(const std::string& field);
    void select(const std::string& field, int start, int length);
    std::string value(const std::string& field);
    // When the field's text last changed (the same clock in every process); nothing when it never did.
    std::optional<std::chrono::steady_clock::time_point> changedAt(const std::string& field);
    // The clipboard (or the primary selection) as the application sees it: each format (as its
    // toolkit names it) and its bytes.
    ClipboardItem clipboard(Selection selection = Selection::clipboard);
    // Puts these formats on its clipboard (or primary selection) the way a user copies: with a key
    // press.
    void copy(const ClipboardItem& formats, Selection selection = Selection::clipboard);

private:
    std::string answer();

    ChildProcess process_;
    bool ready_ = false;
};

} // namespace tarvish::testing
