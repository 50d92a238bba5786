#pragma once

#include "Support/ChildProcess.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tarvish::testing {

// A web page with a multi-line field ("area", a <textarea>) and a one-line field ("line", an
// <input>), served on 127.0.0.1 by a server of the test's own. The page sends its fields' text back
// to that server whenever it changes, so the test reads what the browser holds, and it takes commands
// from the test the same way. Every wait is bounded.
class BrowserPage {
public:
    BrowserPage();
    ~BrowserPage();
    BrowserPage(const BrowserPage&) = delete;
    BrowserPage& operator=(const BrowserPage&) = delete;

    std::string url() const;

    // The page has loaded in a browser and reported its fields.
    bool loaded(std::chrono::milliseconds bound) const;
    // The text of a field as the page last reported it.
    std::string value(const std::string& field) const;
    // When the page last reported a change of the field's text (the test's steady clock).
    std::optional<std::chrono::steady_clock::time_point> changedAt(const std::string& field) const;
    // Moves the keyboard focus within the page to the field and puts the caret after `text`, which the
    // field then holds, once the browser has drawn it so; false when the page did not carry it out within
    // the bound.
    bool prepare(const std::string& field, const std::string& text);

private:
    struct Server;
    std::unique_ptr<Server> server_;
};

// Debian's Chromium in a profile of its own, showing one page on the test's desktop. Its accessibility
// is either switched on as an assistive technology would have it (--force-renderer-accessibility) or
// left as the browser decides for itself.
class TestBrowser {
public:
    enum class Accessibility { forcedOn, browsersChoice };

    TestBrowser(Accessibility accessibility, const std::string& url);
    ~TestBrowser();

    // The browser's main process, which owns its windows.
    pid_t pid() const { return process_->pid(); }
    // The browser's identifier on the desktop (its window's WM_CLASS class).
    static constexpr const char* identifier = "Chromium";

private:
    std::string profile_;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace tarvish::testing
