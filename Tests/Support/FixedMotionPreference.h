#pragma once

#include "TarvishCore/Platform/MotionPreference.h"

namespace tarvish::testing {

// A motion preference that the test sets directly.
class FixedMotionPreference final : public MotionPreference {
public:
    explicit FixedMotionPreference(bool reduce = false) : reduce(reduce) {}
    bool reduceMotion() const override { return reduce; }

    bool reduce;
};

} // namespace tarvish::testing
