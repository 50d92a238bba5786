#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace tarvish {

// Base of every component's error: what() is the localised description shown to the user.
class UserFacingError : public std::runtime_error {
public:
    explicit UserFacingError(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

// The text of any error: its what(), else `unknown` when it is not a standard exception.
inline std::string failureText(const std::exception_ptr& failure, const std::string& unknown = "unknown error") {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return unknown;
    }
}

} // namespace tarvish
