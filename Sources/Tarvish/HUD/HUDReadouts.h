#pragma once

#include "Tarvish/HUD/HUDModel.h"
#include "TarvishCore/Support/Clock.h"

#include <string>
#include <vector>

namespace tarvish {

// What the HUD's self-redrawing indicators show at a moment. The blinking and turning ones are tied
// to the clock itself, so that every instance is in step.
namespace HUDReadouts {

// The recording lamp blinks once a second: dimmed in every odd half-second.
double recLampOpacity(Clock::TimePoint now);

// Whole minutes and seconds of recording, "%02d:%02d"; the minutes do not wrap at an hour.
std::string timecode(Clock::TimePoint start, Clock::TimePoint now);

// The braille spinner turns once every 0.8 s through its ten frames.
const std::vector<std::string>& spinnerFrames();
size_t spinnerFrame(Clock::TimePoint now);

// Processing seconds with one decimal, invisible during the first second.
std::string elapsed(Clock::TimePoint start, Clock::TimePoint now);
double elapsedOpacity(Clock::TimePoint start, Clock::TimePoint now);

// How far the bright piece of a running stage has slid along its segment, in points.
double stageSliderOffset(Clock::TimePoint now);

// The stage tracker's tooltip: the stages in order, joined by arrows.
std::string stageTooltip(const std::vector<HUDStep>& steps);

// One bar of the level meter.
struct WaveBar {
    double height;
    double opacity;
};
WaveBar waveBar(double level);

// A latency after the done text, "%.1fs".
std::string latency(double seconds);

} // namespace HUDReadouts

} // namespace tarvish
