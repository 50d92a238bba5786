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
    bool operator==(const PasteKeys&) const = default;
};

// Which applications are terminals, for every part that treats them apart: a terminal takes no direct
// write and no Ctrl+V (it sends the program a ^V), its edits are watched with more tolerance, and a
// dictation there may be code. A terminal is known by the accessibility role of its focused element
// where it describes itself (VTE's and Qt's terminals do), else by one table of identifiers: the
// desktop identifiers and window classes of the desktops' own terminals and the popular ones on Linux,
// and the Mac bundle identifiers that dictations brought over from a Mac carry. Identifiers match in
// any case.
namespace Terminals {

// True for a terminal of the table, or for an element whose role is the terminal role.
bool isTerminal(const std::optional<std::string>& identifier, std::string_view role = {});
// The keys a terminal pastes with as it comes: its own where the table knows them, else Ctrl+Shift+V
// from the clipboard, as most terminals have it. Nothing for an application that is no terminal.
std::optional<PasteKeys> pasteKeys(const std::optional<std::string>& identifier, std::string_view role = {});

} // namespace Terminals

} // namespace tarvish
