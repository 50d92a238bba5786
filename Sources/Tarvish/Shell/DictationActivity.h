#pragma once

namespace tarvish {

// What the dictation controller is doing: what the status icon and the panel follow.
enum class DictationActivity { idle, recording, processing };

} // namespace tarvish
