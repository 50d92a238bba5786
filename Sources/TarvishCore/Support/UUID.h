#pragma once

#include <string>

namespace tarvish::UUID {

// A new random (version 4) UUID in its canonical upper-case form,
// for example "E621E1F8-C36C-495A-93FC-0C247A3E6E5F". Throws std::runtime_error when the system
// has no random bytes to give.
std::string random();

} // namespace tarvish::UUID
