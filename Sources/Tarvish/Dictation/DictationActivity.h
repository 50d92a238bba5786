#pragma once

namespace tarvish {

// What the dictation controller is doing, as the status icon, the panel and the HUD follow it.
enum class DictationActivity { idle, recording, processing };

} // namespace tarvish
