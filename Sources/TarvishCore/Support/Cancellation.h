#pragma once

#include <exception>

namespace tarvish {

// The caller asked for the operation to stop (its std::stop_token was triggered). It carries no
// user-facing description: a cancelled operation is not shown as a failure.
struct CancellationError : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

} // namespace tarvish
