/*
 * Sends a 32-bit code as a row of high-pitched tones and finds it again in recorded samples.
 * encode() writes a fixed preamble and then 24 two-bit symbols, which hold the code and its CRC,
 * each as one of four tones. decode() first names the tone in overlapping windows, then tries each
 * start position until the preamble fits and the CRC agrees. Nothing is kept between calls, so one
 * call to decode() needs the whole message.
 */
#include "TarvishCore/Pairing/PairingTone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvish::PairingTone {

namespace {

constexpr std::size_t rampLength = 240;
// The index is the symbol's value, so the order is part of the format.
constexpr std::array<double, 4> toneFrequencies{18200, 18600, 19000, 19400};
// A frequency no symbol uses: a tone must stand out against it as well as against the others.
constexpr double referenceFrequency = 17400;
constexpr std::array<int, 4> preamble{0, 3, 0, 3};

// Frames start far closer together than symbols, so decode() need not know where the message
// begins.
constexpr std::size_t hop = 160;
// In a frame aligned with its symbol, this skips the 240-sample fade-in.
constexpr std::size_t windowStart = 248;
constexpr std::size_t windowLength = 1440;
constexpr float margin = 4;
constexpr std::size_t framesPerSymbol = symbolLength / hop;

// The Goertzel energy of one frequency over a window, in single precision throughout.
float goertzel(std::span<const float> window, double frequency) {
    const auto coefficient = static_cast<float>(2 * std::cos(2 * std::numbers::pi * frequency / sampleRate));
    float s1 = 0, s2 = 0;
    for (float x : window) {
        const float s = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The squared magnitude, found from the last two states alone.
    return s1 * s1 + s2 * s2 - s2 * (coefficient * s1);
}

// The symbol of the frame starting at `start`, or -1 when no tone stands out clearly.
int frameSymbol(std::span<const float> samples, std::size_t start) {
    const auto window = samples.subspan(start + windowStart, windowLength);
    std::array<float, 4> energies;
    for (std::size_t index = 0; index < energies.size(); ++index) energies[index] = goertzel(window, toneFrequencies[index]);
    const auto best = static_cast<std::size_t>(std::max_element(energies.begin(), energies.end()) - energies.begin());
    float strongestOther = 0;
    for (std::size_t index = 0; index < energies.size(); ++index)
        if (index != best) strongestOther = std::max(strongestOther, energies[index]);
    const float reference = goertzel(window, referenceFrequency);
    // Energy goes with the square of amplitude, so a margin of 4 asks for twice the amplitude. The
    // strict comparison also turns pure silence, where all energies are 0, into -1.
    if (energies[best] > margin * strongestOther && energies[best] > margin * reference) return static_cast<int>(best);
    return -1;
}

} // namespace

std::uint16_t crc16(std::uint32_t code) {
    std::uint16_t crc = 0xFFFF;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // The code's bytes enter most significant first, each at the top of the register, where
        // the loop tests the high bit.
        crc ^= static_cast<std::uint16_t>(((code >> shift) & 0xFF) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::array<int, 24> bits(std::uint32_t code) {
    // 48 bits: the code above its CRC. Symbols are taken from the top, so the first 16 carry the
    // code and the last 8 the CRC; a code starting with byte 0x1B (00 01 10 11) begins with
    // symbols 0, 1, 2, 3.
    const std::uint64_t value = static_cast<std::uint64_t>(code) << 16 | crc16(code);
    std::array<int, 24> symbols;
    for (std::size_t index = 0; index < symbols.size(); ++index)
        symbols[index] = static_cast<int>((value >> (46 - 2 * index)) & 3);
    return symbols;
}

std::vector<float> encode(std::uint32_t code, float level) {
    std::vector<int> symbols(preamble.begin(), preamble.end());
    for (int symbol : bits(code)) symbols.push_back(symbol);

    std::vector<float> samples;
    samples.reserve(messageLength);
    for (int symbol : symbols) {
        const double frequency = toneFrequencies[static_cast<std::size_t>(symbol)];
        // Each tone starts at phase 0 and fades in and out over 5 ms, so that it does not click.
        for (std::size_t j = 0; j < symbolLength; ++j) {
            // Distance to the nearer end of the symbol, so both ends fade alike: at j = 120 the
            // ramp is 0.5 and so is the envelope, and from 240 on it is 1.
            const double ramp = std::min(static_cast<double>(std::min(j, symbolLength - 1 - j)) / rampLength, 1.0);
            const double envelope = 0.5 - 0.5 * std::cos(std::numbers::pi * ramp);
            const double tone = std::sin(2 * std::numbers::pi * frequency / sampleRate * static_cast<double>(j));
            samples.push_back(level * static_cast<float>(tone * envelope));
        }
    }
    return samples;
}

std::optional<std::uint32_t> decode(std::span<const float> samples) {
    if (samples.size() < (messageSymbols + 1) * symbolLength) return std::nullopt;
    // The size check above keeps this unsigned subtraction from wrapping. Each frame start counted
    // here has at least a whole symbol of samples after it.
    const std::size_t frameCount = (samples.size() - symbolLength) / hop;
    constexpr std::size_t framesPerMessage = 337; // start frames leave room for a whole message and a frame
    if (frameCount < framesPerMessage) return std::nullopt;

    std::vector<int> symbols(frameCount);
    for (std::size_t frame = 0; frame < frameCount; ++frame) symbols[frame] = frameSymbol(samples, frame * hop);

    // Symbols of one message lie framesPerSymbol frames apart, so each start reads only every
    // framesPerSymbol-th frame.
    for (std::size_t start = 0; start + framesPerMessage <= frameCount; ++start) {
        bool found = true;
        for (std::size_t index = 0; index < preamble.size() && found; ++index)
            found = symbols[start + index * framesPerSymbol] == preamble[index];
        std::uint64_t value = 0;
        for (std::size_t index = 0; index < 24 && found; ++index) {
            const int symbol = symbols[start + (preamble.size() + index) * framesPerSymbol];
            found = symbol >= 0;
            // An unclear frame (-1) has already cleared found; the max only keeps its sign bits
            // out of the value.
            value = value << 2 | static_cast<std::uint64_t>(std::max(symbol, 0));
        }
        if (!found) continue;
        const auto code = static_cast<std::uint32_t>(value >> 16);
        // A mismatch is not final: the search moves on by one frame, as a neighbouring start may
        // read the same message correctly.
        if (crc16(code) == (value & 0xFFFF)) return code;
    }
    return std::nullopt;
}

} // namespace tarvish::PairingTone
