#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The pairing code as a short near-ultrasonic signal: the Mac plays it, the phone decodes it. A
// message is 28 tones of 40 ms (a 0, 3, 0, 3 preamble, then 24 symbols of 2 bits carrying the code and
// its CRC), each tone one of four frequencies between 18.2 and 19.4 kHz.
namespace tarvish::PairingTone {

inline constexpr double sampleRate = 48000;
inline constexpr double messageSeconds = 1.12;
inline constexpr std::size_t symbolLength = 1920;
inline constexpr std::size_t messageSymbols = 28;
inline constexpr std::size_t messageLength = messageSymbols * symbolLength; // 53,760 samples

// One message for `code` at peak amplitude `level`, mono at 48 kHz.
std::vector<float> encode(std::uint32_t code, float level);
// The code of the first message with a valid CRC in 48 kHz mono samples, or nothing.
std::optional<std::uint32_t> decode(std::span<const float> samples);

// The 24 data symbols (0…3) of a code: its 32 bits and the 16 of its CRC, highest first.
std::array<int, 24> bits(std::uint32_t code);
// CRC-16/CCITT-FALSE of the code's four bytes, most significant first.
std::uint16_t crc16(std::uint32_t code);

} // namespace tarvish::PairingTone
