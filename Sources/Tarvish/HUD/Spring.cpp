/*
 * Computes a damped oscillation in closed form, so any moment can be asked for directly without
 * stepping. Both factories reduce their parameters to a natural frequency and a damping ratio,
 * which must lie above 0 and below 1 for these formulas.
 */
#include "Tarvish/HUD/Spring.h"

#include <cmath>
#include <numbers>

namespace tarvish {

Spring Spring::physical(double mass, double stiffness, double damping) {
    // Mass 1, stiffness 100 and damping 16 give a frequency of 10 and a ratio of 0.8.
    return Spring(std::sqrt(stiffness / mass), damping / (2 * std::sqrt(stiffness * mass)));
}

Spring Spring::response(double response, double dampingFraction) {
    return Spring(2 * std::numbers::pi / response, dampingFraction);
}

Spring::Spring(double naturalFrequency, double dampingRatio) : omega_(naturalFrequency), zeta_(dampingRatio) {}

// Offsets are measured from the target, so starting at -1 at rest runs from 0 to 1.
double Spring::value(double seconds) const { return 1 + advance({-1, 0}, seconds).offset; }

double Spring::settlingDuration() const {
    // The offset stays inside its envelope, which falls below the tolerance for good at this time.
    const double decay = zeta_ * omega_;
    const double envelope = 1 / std::sqrt(1 - zeta_ * zeta_);
    // For 10 and 0.8 this is ln(1667) / 8, about 0.93 s.
    return std::log(envelope / 0.001) / decay;
}

Spring::State Spring::advance(State state, double seconds) const {
    const double decay = zeta_ * omega_;
    const double damped = omega_ * std::sqrt(1 - zeta_ * zeta_);
    const double fade = std::exp(-decay * seconds);
    const double c = std::cos(damped * seconds), s = std::sin(damped * seconds);
    // Chosen so that the velocity at time zero equals the given one.
    const double b = (state.velocity + decay * state.offset) / damped;
    const double offset = fade * (state.offset * c + b * s);
    const double velocity = fade * ((b * damped - decay * state.offset) * c - (state.offset * damped + decay * b) * s);
    return {offset, velocity};
}

} // namespace tarvish
