#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tarvish {

// Opens web addresses in the user's default browser.
class URLOpener {
public:
    virtual ~URLOpener() = default;

    // Hands `url` to the desktop and returns at once, without waiting for the browser. When no browser
    // could be opened the failure is logged, and `failed` runs, on any thread.
    virtual void open(const std::string& url, std::function<void()> failed = {}) = 0;

    // The desktop's standard opener (xdg-open on Linux).
    static std::unique_ptr<URLOpener> system();
};

} // namespace tarvish
