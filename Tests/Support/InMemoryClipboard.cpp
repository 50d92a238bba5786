#include "Support/InMemoryClipboard.h"

#include <utility>

namespace tarvish::testing {

void InMemoryClipboard::restore(Selection selection, const ClipboardSnapshot& snapshot) {
    ++held(selection).restores;
    replaceFromElsewhere(snapshot, selection);
}

void InMemoryClipboard::setTransientText(Selection selection, const std::string& text, std::function<void()> onTaken) {
    Held& board = held(selection);
    board.contents = {{{plainText, text}}};
    board.isTransient = true;
    if (selection == Selection::clipboard) transientWrites.push_back(text);
    board.onTaken = std::move(onTaken);
    ++board.changes;
}

std::optional<std::string> InMemoryClipboard::take(Selection selection) {
    Held& board = held(selection);
    if (board.contents.empty() || !board.contents.front().contains(plainText)) return std::nullopt;
    if (auto taken = std::exchange(board.onTaken, nullptr)) taken();
    return board.contents.front().at(plainText);
}

void InMemoryClipboard::replaceFromElsewhere(ClipboardSnapshot snapshot, Selection selection) {
    Held& board = held(selection);
    board.contents = std::move(snapshot);
    board.isTransient = false;
    board.onTaken = nullptr;
    ++board.changes;
}

} // namespace tarvish::testing
