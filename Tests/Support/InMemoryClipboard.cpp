#include "Support/InMemoryClipboard.h"

#include <utility>

namespace tarvish::testing {

void InMemoryClipboard::restore(const ClipboardSnapshot& snapshot) {
    ++restores;
    replaceFromElsewhere(snapshot);
}

void InMemoryClipboard::setTransientText(const std::string& text, std::function<void()> onTaken) {
    contents = {{{plainText, text}}};
    isTransient = true;
    transientWrites.push_back(text);
    onTaken_ = std::move(onTaken);
    ++changes_;
}

std::optional<std::string> InMemoryClipboard::take() {
    if (contents.empty() || !contents.front().contains(plainText)) return std::nullopt;
    if (auto taken = std::exchange(onTaken_, nullptr)) taken();
    return contents.front().at(plainText);
}

void InMemoryClipboard::replaceFromElsewhere(ClipboardSnapshot snapshot) {
    contents = std::move(snapshot);
    isTransient = false;
    onTaken_ = nullptr;
    ++changes_;
}

} // namespace tarvish::testing
