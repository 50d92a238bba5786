#pragma once

namespace tarvish {

// A damped spring that carries a value from its start to its target, with some overshoot. Only
// under-damped springs (damping ratio below 1) are used, and only they are modelled.
class Spring {
public:
    // A physical spring: the mass, the stiffness and the damping coefficient.
    static Spring physical(double mass, double stiffness, double damping);
    // A spring by its period without damping (`response`, seconds) and its damping ratio.
    static Spring response(double response, double dampingFraction);

    // The share of the way from start to target after `seconds`, the spring starting at rest.
    double value(double seconds) const;
    // When the spring has come to rest, within a thousandth of the way, for good.
    double settlingDuration() const;

    // A moving value's distance from its target and its speed, `seconds` later. The target may
    // change between steps: the value then heads for the new target without a jump.
    struct State {
        double offset;
        double velocity;
    };
    State advance(State state, double seconds) const;

private:
    Spring(double naturalFrequency, double dampingRatio);

    double omega_; // natural angular frequency
    double zeta_;  // damping ratio
};

} // namespace tarvish
