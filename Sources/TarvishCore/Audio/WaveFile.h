#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// RIFF/WAVE sound files: read from 16-bit integer or 32-bit float PCM, written as 32-bit float PCM.
namespace tarvish::WaveFile {

struct Audio {
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::vector<float> samples; // interleaved, -1 to 1

    std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
    double seconds() const { return sampleRate == 0 ? 0 : static_cast<double>(frames()) / sampleRate; }
};

// None when the bytes are not a WAVE file of one of those two encodings.
std::optional<Audio> decode(std::string_view bytes);

std::string encode(const Audio& audio);

} // namespace tarvish::WaveFile
