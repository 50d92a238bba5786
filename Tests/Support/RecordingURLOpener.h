#pragma once

#include "TarvishCore/Platform/URLOpener.h"

#include <functional>
#include <string>
#include <vector>

namespace tarvish::testing {

// Records every address it is asked to open and hands it to the test's "browser", if there is one;
// `noBrowser` reports each opening as failed, as a desktop without a browser does.
class RecordingURLOpener final : public URLOpener {
public:
    void open(const std::string& url, std::function<void()> failed) override {
        opened.push_back(url);
        if (noBrowser && failed) failed();
        if (browser) browser(url);
    }

    std::vector<std::string> opened;
    std::function<void(const std::string& url)> browser;
    bool noBrowser = false;
};

} // namespace tarvish::testing
