/*
 * Plays both sides of a clipboard in memory: the code under test writes text with a watch, and the
 * test then takes or replaces it. Each selection has its own contents, watch and change count, so
 * work on one leaves the other alone. Nothing here locks, and the watch's callbacks run inside the
 * test's own call.
 */
#include "Support/InMemoryClipboard.h"

#include <utility>

namespace tarvish::testing {

void InMemoryClipboard::restore(Selection selection, const ClipboardSnapshot& snapshot) {
    ++held(selection).restores;
    replaceFromElsewhere(snapshot, selection);
}

std::optional<ClipboardSnapshot> InMemoryClipboard::snapshot(Selection selection) {
    if (held(selection).silent) return std::nullopt;
    return held(selection).contents;
}

bool InMemoryClipboard::setTransientText(Selection selection, const std::string& text, PasteWatch watch) {
    Held& board = held(selection);
    // A refusal comes before any change, so the old contents, mark, watch and change count all
    // stand.
    if (board.refuses) return false;
    board.contents = {{{plainText, text}}};
    board.isTransient = true;
    if (selection == Selection::clipboard) transientWrites.push_back(text);
    board.watch = std::move(watch);
    ++board.changes;
    return true;
}

std::optional<std::string> InMemoryClipboard::take(Selection selection, bool keepsReading) {
    Held& board = held(selection);
    if (board.contents.empty() || !board.contents.front().contains(plainText)) return std::nullopt;
    auto text = board.contents.front().at(plainText);
    // The callback is emptied before it runs, so a second paste does not report again. `text` was
    // copied earlier, so a callback that replaces the contents cannot alter the result.
    if (auto taken = std::exchange(board.watch.taken, nullptr)) taken();
    if (!keepsReading) doneReading(selection);
    return text;
}

void InMemoryClipboard::doneReading(Selection selection) {
    if (auto over = std::exchange(held(selection).watch.over, nullptr)) over();
}

void InMemoryClipboard::replaceFromElsewhere(ClipboardSnapshot snapshot, Selection selection) {
    Held& board = held(selection);
    board.contents = std::move(snapshot);
    board.isTransient = false;
    // The earlier writer's callbacks are dropped uncalled: its text can no longer be pasted.
    board.watch = {};
    ++board.changes;
}

} // namespace tarvish::testing
