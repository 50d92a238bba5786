#pragma once

#include <string>

namespace tarvish {

// Puts `text` on the clipboard, marked as sensitive in the desktop's convention, so that clipboard
// managers and history tools do not keep the user's dictated words.
void copySensitiveText(const std::string& text);

// At the end: a sensitive copy that is still ours leaves the clipboard, so that the toolkit does not
// hand it to the desktop's clipboard manager, which would go on offering it.
void withdrawSensitiveCopy();

} // namespace tarvish
