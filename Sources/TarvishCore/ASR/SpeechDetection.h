#pragma once

#include <cstddef>
#include <span>
#include <vector>

// Deciding from the voice-activity network's speech probabilities where speech starts and ends. Speech
// starts once the probability has stayed above 0.5 for 0.25 s and ends after 0.4 s below it; the
// start is moved back by 0.25 s plus two network inputs, the end back by the silence that ended it.
// While a stretch has gone on for more than 20 s, the detector asks for 0.9 to start and keep speech
// and ends it after 0.1 s below that, so that long speech is cut at its next short pause.
namespace tarvish::SpeechDetection {

// Sample positions [begin, end) of one recording.
struct Stretch {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const Stretch&) const = default;
};

// The stretches of speech, in order, of a recording whose network steps (512 samples each, the first
// at sample 0) had `probabilities`. Speech still going on after the last step ends there.
std::vector<Stretch> stretches(std::span<const float> probabilities);

} // namespace tarvish::SpeechDetection
