#pragma once

#include "TarvishCore/Platform/Workspace.h"

#include <string>

namespace tarvish {

// The identity the workspace gives this application's windows, read off a window made for the
// purpose, so that it is exactly what the front-application lookup reports when one of them is in
// front; empty when the display does not tell (no X display). Main thread, after the application
// object exists.
std::string ownIdentity(Workspace& workspace);

} // namespace tarvish
