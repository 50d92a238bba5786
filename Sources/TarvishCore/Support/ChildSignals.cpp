/*
 * Fills the spawn attributes once, in the constructor; the object must outlive the spawn call that
 * uses them.
 */
#include "TarvishCore/Support/ChildSignals.h"

#include <csignal>

namespace tarvish {

ChildSignals::ChildSignals() {
    posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so the child needs this explicit reset.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

ChildSignals::~ChildSignals() { posix_spawnattr_destroy(&attributes_); }

} // namespace tarvish
