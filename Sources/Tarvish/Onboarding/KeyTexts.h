#pragma once

#include "TarvishCore/Storage/TarvishSettings.h"

#include <string>

namespace tarvish {

// The wizard's texts that name the dictation key, computed afresh from the settings each time they
// are shown, so that a key recorded in the hotkey step shows at once everywhere.
namespace KeyTexts {

// The recorded key's label, else the preset trigger's: "右 Ctrl".
std::string label(const TarvishSettings& settings);
// The hotkey step's subtitle. It names the key and nothing of where it sits: keyboards differ.
std::string findKeySubtitle(const TarvishSettings& settings);
// The hotkey step's status line: waiting for the first press, then the confirmation for good.
std::string keyStatus(bool seen);
std::string firstDictationSubtitle(const TarvishSettings& settings);
std::string commandMode(const TarvishSettings& settings);
// The done step's text; the icon's place depends on the desktop, so it names none.
std::string done(const TarvishSettings& settings);

} // namespace KeyTexts

} // namespace tarvish
