#pragma once

#include "TarvishCore/Storage/QueuedHistoryEdits.h"

#include <chrono>
#include <memory>

namespace tarvish::QuitWatchdog {

// The quit's last resort, armed at its first step: whatever the helper, the audio server or the database
// still do `bound` later, the process ends then with `status`. What the history's queue still holds is
// kept for the next start first, and no temporary file of unfinished work is left behind. What was said
// is on disk by then (see DictationController).
void arm(std::chrono::seconds bound, int status, std::shared_ptr<QueuedHistoryEdits> historyEdits);

} // namespace tarvish::QuitWatchdog
