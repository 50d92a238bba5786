/*
 * Turns clock readings and model values into the strings, opacities and offsets the indicators
 * draw. The lamp, spinner and slider depend on `now` alone, while the timecode and elapsed
 * readouts measure from a start. Nothing is kept between calls except the constant list of spinner
 * frames.
 */
#include "Tarvish/HUD/HUDReadouts.h"

#include "TarvishCore/Support/Localization.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

namespace tarvish::HUDReadouts {

namespace {

// Seconds since the Unix epoch. Counted from 2001 instead, every phase below comes out the same.
double seconds(Clock::TimePoint time) { return std::chrono::duration<double>(time.time_since_epoch()).count(); }

double secondsBetween(Clock::TimePoint start, Clock::TimePoint now) {
    return std::chrono::duration<double>(now - start).count();
}

} // namespace

double recLampOpacity(Clock::TimePoint now) {
    // At 10.7 s the doubled value floors to 21, which is odd, so the lamp is dimmed.
    const auto halfSeconds = static_cast<long long>(std::floor(seconds(now) * 2));
    return halfSeconds % 2 != 0 ? 0.35 : 1.0;
}

std::string timecode(Clock::TimePoint start, Clock::TimePoint now) {
    // A `now` before `start` shows 00:00 instead of negative digits; 75.9 s truncates to 01:15.
    const long long whole = std::max(0LL, static_cast<long long>(secondsBetween(start, now)));
    return fmt::format("{:02d}:{:02d}", whole / 60, whole % 60);
}

const std::vector<std::string>& spinnerFrames() {
    static const std::vector<std::string> frames{"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
    return frames;
}

size_t spinnerFrame(Clock::TimePoint now) {
    // The modulus must match the length of spinnerFrames(). At 1.0 s, 12.5 floors to 12 and gives
    // frame 2.
    return static_cast<size_t>(static_cast<long long>(std::floor(seconds(now) / 0.08)) % 10);
}

std::string elapsed(Clock::TimePoint start, Clock::TimePoint now) {
    return L10n::decimal(secondsBetween(start, now), 1) + "s";
}

double elapsedOpacity(Clock::TimePoint start, Clock::TimePoint now) { return secondsBetween(start, now) < 1 ? 0 : 1; }

double stageSliderOffset(Clock::TimePoint now) {
    const double sweeps = seconds(now) * 1.4;
    // Only the fraction of a sweep counts, so the offset runs from 0 towards 11 in about 0.71 s,
    // then restarts.
    return (sweeps - std::floor(sweeps)) * 11;
}

std::string stageTooltip(const std::vector<HUDStep>& steps) {
    std::string tooltip;
    for (HUDStep step : steps) {
        if (!tooltip.empty()) tooltip += " → ";
        switch (step) {
        case HUDStep::recognize: tooltip += L10n::tr("识别"); break;
        case HUDStep::voice: tooltip += L10n::tr("声纹判断"); break;
        case HUDStep::rewrite: tooltip += L10n::tr("整理"); break;
        }
    }
    return tooltip;
}

WaveBar waveBar(double level) { return {level * 15 + 4, level * 0.6 + 0.35}; }

std::string latency(double seconds) { return L10n::decimal(seconds, 1) + "s"; }

} // namespace tarvish::HUDReadouts
