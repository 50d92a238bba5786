#pragma once

#include "TarvishCore/Platform/SystemEvents.h"

#include <memory>

namespace tarvish {

// The network state from Qt's network information; a machine without a back-end for it counts as
// online. Needs a Qt application.
std::unique_ptr<NetworkPath> qtNetworkPath();

// Wakes from logind's PrepareForSleep signal on the system bus; without a system bus there are none.
std::unique_ptr<WakeEvents> logindWakeEvents();

} // namespace tarvish
