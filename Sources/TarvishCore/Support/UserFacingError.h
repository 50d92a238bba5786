#pragma once

#include <stdexcept>
#include <string>

namespace tarvish {

// Base of every component's error: what() is the localised description shown to the user.
class UserFacingError : public std::runtime_error {
public:
    explicit UserFacingError(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

} // namespace tarvish
