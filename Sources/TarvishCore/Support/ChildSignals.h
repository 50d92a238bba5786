#pragma once

#include <spawn.h>

namespace tarvish {

// Spawn attributes for a program the application starts: the application ignores SIGPIPE, and the
// child starts with its default and with no blocked signals.
class ChildSignals {
public:
    ChildSignals();
    ~ChildSignals();
    ChildSignals(const ChildSignals&) = delete;
    ChildSignals& operator=(const ChildSignals&) = delete;

    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

} // namespace tarvish
