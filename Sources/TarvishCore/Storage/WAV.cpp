/*
 * Builds the whole file in memory, header first and samples after, then hands it to
 * Files::writeAtomically in one piece. The append helpers emit the low byte first on any host, as
 * RIFF requires.
 */
#include "TarvishCore/Storage/WAV.h"

#include "TarvishCore/Support/Files.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tarvish::WAV {

namespace {

void append16(std::string& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

void append32(std::string& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::int16_t pcm16(float sample) {
    // Written so that not-a-number falls to the ceiling; -32768 is never produced.
    if (!(sample < 1.0f)) return 32767;
    // The cast cuts toward zero: 0.5 scales to 16383.5 and becomes 16383, -0.5 becomes -16383.
    return static_cast<std::int16_t>(std::max(sample, -1.0f) * 32767.0f);
}

} // namespace

void write(std::span<const float> samples, int sampleRate, const std::filesystem::path& target) {
    // Beyond these the 32-bit size fields would wrap and describe a different file.
    if (samples.size() > 2'147'483'629 || sampleRate < 0) throw std::length_error("recording does not fit a WAVE file");
    // At the limit of 2,147,483,629 samples this is 4,294,967,258; adding 36 for the RIFF size
    // gives 4,294,967,294, which still fits 32 bits.
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    std::string bytes;
    bytes.reserve(44 + samples.size() * 2);
    bytes += "RIFF";
    // The RIFF size leaves out its own tag and size field, 8 bytes, hence 36 rather than 44.
    append32(bytes, 36 + dataBytes);
    bytes += "WAVEfmt ";
    append32(bytes, 16);
    append16(bytes, 1); // integer PCM
    append16(bytes, 1); // one channel
    append32(bytes, rate);
    append32(bytes, rate * 2);
    append16(bytes, 2);
    append16(bytes, 16);
    bytes += "data";
    append32(bytes, dataBytes);
    for (float sample : samples) append16(bytes, static_cast<std::uint16_t>(pcm16(sample)));
    Files::writeAtomically(target, bytes, Files::ownerReadWrite);
}

} // namespace tarvish::WAV
