#pragma once

#include "TarvishCore/Platform/Clipboard.h"
#include "TarvishCore/Platform/KeySynthesizer.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarvish {

// The keys that paste into an application, and the selection that they paste from.
struct PasteKeys {
    KeySynthesizer::Shortcut shortcut;
    Selection reads;
    // The application asks for the clipboard's formats at each change and ignores its paste keys until
    // it has them: the keys wait for that answer.
    bool waitsForFormats = false;
    bool operator==(const PasteKeys&) const = default;
};

// The applications whose paste keys are not Ctrl+V from the clipboard, for every part that asks: the
// terminals, which every part treats apart (a terminal takes no direct write and no Ctrl+V, as it sends
// the program a ^V; its edits are watched with more tolerance, and a dictation there may be code), and
// editors whose Ctrl+V does something else. A terminal is known by the accessibility role of its
// focused element where it describes itself (VTE's and Qt's terminals do), else by one table of
// identifiers: the desktop identifiers and window classes of the desktops' own terminals and the
// popular ones on Linux, and the Mac bundle identifiers that dictations brought over from a Mac carry.
// Identifiers match in any case.
namespace PasteKeyTable {

// True for a terminal of the table, or for an element whose role is the terminal role.
bool isTerminal(const std::optional<std::string>& identifier, std::string_view role = {});
// The keys an application of the table pastes with as it comes, or Ctrl+Shift+V from the clipboard for
// a terminal known by its role alone, as most terminals have it. Nothing for any other application.
std::optional<PasteKeys> pasteKeys(const std::optional<std::string>& identifier, std::string_view role = {});

} // namespace PasteKeyTable

} // namespace tarvish
