#pragma once

#include <optional>
#include <string>

namespace tarvish {

// What was around the keyboard focus when a dictation started; sent to the language model with the
// transcript. Every field may be absent.
struct DictationContext {
    std::optional<std::string> appName;
    std::optional<std::string> bundleID; // the application's identifier
    std::optional<std::string> windowTitle;
    std::optional<std::string> url;
    std::optional<std::string> textBefore; // before the caret or selection
    std::optional<std::string> textAfter;  // after it
    std::optional<std::string> selectedText;

    bool operator==(const DictationContext&) const = default;
};

} // namespace tarvish
