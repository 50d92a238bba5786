#pragma once

#include <string>

namespace tarvish {

// A fresh random (version 4) UUID in its canonical form: 36 characters, upper-case hexadecimal digits
// in groups of 8, 4, 4, 4 and 12 joined by hyphens. Throws std::runtime_error without random bytes.
std::string randomUUIDString();

} // namespace tarvish
