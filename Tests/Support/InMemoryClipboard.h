#pragma once

#include "TarvishCore/Platform/Clipboard.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvish::testing {

// A clipboard kept in memory, on which the test plays the other applications: one that takes (pastes)
// the current text, or the user copying something.
class InMemoryClipboard final : public Clipboard {
public:
    ClipboardSnapshot snapshot() override { return contents; }
    void restore(const ClipboardSnapshot& snapshot) override;
    void setTransientText(const std::string& text, std::function<void()> onTaken) override;
    std::uint64_t changeCount() const override { return changes_; }

    // Another application pastes: the plain text, when there is one; tells the last writer once.
    std::optional<std::string> take();
    // Someone else puts this on the clipboard.
    void replaceFromElsewhere(ClipboardSnapshot snapshot);

    ClipboardSnapshot contents;
    bool isTransient = false; // the contents carry the transient mark
    std::vector<std::string> transientWrites;
    int restores = 0;

    static constexpr const char* plainText = "text/plain;charset=utf-8";

private:
    std::uint64_t changes_ = 0;
    std::function<void()> onTaken_;
};

} // namespace tarvish::testing
