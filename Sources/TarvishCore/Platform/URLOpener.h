#pragma once

#include <memory>
#include <string>

namespace tarvish {

// Opens web addresses in the user's default browser.
class URLOpener {
public:
    virtual ~URLOpener() = default;

    // Hands `url` to the desktop and returns at once, without waiting for the browser. An opener that
    // cannot be started is logged; the caller is not told.
    virtual void open(const std::string& url) = 0;

    // The desktop's standard opener (xdg-open on Linux).
    static std::unique_ptr<URLOpener> system();
};

} // namespace tarvish
