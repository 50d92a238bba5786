#pragma once

#include <filesystem>
#include <span>

namespace tarvish::WAV {

// Writes mono samples as a 16-bit PCM WAVE file: a 44-byte header, then the samples. Values at or
// above 1 (and not-a-number) become 32767, values at or below -1 become -32767. The file replaces any
// previous one atomically and is readable by its owner only. Throws std::system_error, or
// std::length_error for more samples than the format can hold.
void write(std::span<const float> samples, int sampleRate, const std::filesystem::path& target);

} // namespace tarvish::WAV
