#pragma once

#include <string>

namespace tarvish {

// Puts `text` on the clipboard, marked as sensitive in the desktop's convention, so that clipboard
// managers and history tools do not keep the user's dictated words.
void copySensitiveText(const std::string& text);

} // namespace tarvish
