#pragma once

namespace tarvish {

// The desktop's accessibility wish to keep movement on screen to a minimum. Animations that only
// decorate (a popping check mark, a text flying into the status area) end at once while it is on.
class MotionPreference {
public:
    virtual ~MotionPreference() = default;

    // Read at the moment of the call, so a change takes effect with the next animation.
    virtual bool reduceMotion() const = 0;

    // The desktop's own setting (GSettings on Linux).
    static const MotionPreference& system();
};

} // namespace tarvish
