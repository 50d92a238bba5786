/*
 * Converts between the bytes of a WAVE file and interleaved float samples. Decoding walks the
 * chunk list first and converts only when both format and data are known, so their order in the
 * file does not matter. Encoding writes a fixed 58-byte header and then the samples. Both
 * directions copy numbers in the machine's own byte order, hence the compile-time check.
 */
#include "TarvishCore/Audio/WaveFile.h"

#include <bit>
#include <cstring>

namespace tarvish::WaveFile {

namespace {

static_assert(std::endian::native == std::endian::little, "WAVE files are little-endian, as is this machine");

constexpr std::uint16_t integerFormat = 1;
constexpr std::uint16_t floatFormat = 3;
constexpr std::uint16_t extensibleFormat = 0xFFFE;

// The copy through memcpy allows an unaligned offset; the caller has to check that the value lies
// within the bytes.
template <typename Value>
Value readAt(std::string_view bytes, std::size_t offset) {
    Value value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <typename Value>
void append(std::string& out, Value value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

struct Format {
    std::uint16_t encoding = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
};

// Bytes 8 to 13, the byte rate and block alignment, are skipped, as decoding derives what it needs
// from the other fields.
std::optional<Format> readFormat(std::string_view chunk) {
    if (chunk.size() < 16) return std::nullopt;
    Format format{readAt<std::uint16_t>(chunk, 0), readAt<std::uint16_t>(chunk, 2), readAt<std::uint32_t>(chunk, 4),
                  readAt<std::uint16_t>(chunk, 14)};
    // The extensible header names the real encoding in the first two bytes of its sub-format GUID.
    if (format.encoding == extensibleFormat) {
        if (chunk.size() < 26) return std::nullopt;
        format.encoding = readAt<std::uint16_t>(chunk, 24);
    }
    return format;
}

} // namespace

std::optional<Audio> decode(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return std::nullopt;
    std::optional<Format> format;
    std::optional<std::string_view> data;
    for (std::size_t offset = 12; offset + 8 <= bytes.size();) {
        std::string_view id = bytes.substr(offset, 4);
        std::size_t size = readAt<std::uint32_t>(bytes, offset + 4);
        // A size that overruns the file is clipped: in a 100-byte file, a body starting at 44 that
        // claims 1,000 bytes gets 56. The loop condition keeps the subtraction from wrapping below
        // zero.
        std::string_view body = bytes.substr(offset + 8, std::min(size, bytes.size() - offset - 8));
        // A repeated chunk replaces the earlier one, and a later format chunk that is too short
        // clears the format.
        if (id == "fmt ") format = readFormat(body);
        if (id == "data") data = body;
        offset += 8 + size + (size & 1); // chunks are padded to an even length
    }
    if (!format || !data || format->channels == 0 || format->sampleRate == 0) return std::nullopt;

    Audio audio{format->sampleRate, format->channels, {}};
    if (format->encoding == integerFormat && format->bitsPerSample == 16) {
        audio.samples.reserve(data->size() / 2);
        // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1; an odd last byte
        // is left out.
        for (std::size_t at = 0; at + 2 <= data->size(); at += 2)
            audio.samples.push_back(static_cast<float>(readAt<std::int16_t>(*data, at)) / 32768.0f);
    } else if (format->encoding == floatFormat && format->bitsPerSample == 32) {
        // The division rounds down, so up to three stray bytes at the end are ignored and the copy
        // stays inside the chunk.
        audio.samples.resize(data->size() / 4);
        std::memcpy(audio.samples.data(), data->data(), audio.samples.size() * 4);
    } else {
        return std::nullopt;
    }
    audio.samples.resize(audio.frames() * audio.channels); // a torn last frame is dropped
    return audio;
}

std::string encode(const Audio& audio) {
    const auto dataBytes = static_cast<std::uint32_t>(audio.samples.size() * 4);
    std::string out;
    out.reserve(58 + dataBytes);
    out += "RIFF";
    // The size leaves out the first 8 bytes: 4 for WAVE, 26 for the format chunk, 12 for fact and
    // 8 for the data header make 50.
    append<std::uint32_t>(out, 50 + dataBytes);
    out += "WAVEfmt ";
    append<std::uint32_t>(out, 18);
    append<std::uint16_t>(out, floatFormat);
    append<std::uint16_t>(out, audio.channels);
    append<std::uint32_t>(out, audio.sampleRate);
    append<std::uint32_t>(out, audio.sampleRate * audio.channels * 4);
    append<std::uint16_t>(out, static_cast<std::uint16_t>(audio.channels * 4));
    append<std::uint16_t>(out, 32);
    append<std::uint16_t>(out, 0); // no extension
    // Non-integer encodings carry the frame count in a fact chunk.
    out += "fact";
    append<std::uint32_t>(out, 4);
    append<std::uint32_t>(out, static_cast<std::uint32_t>(audio.frames()));
    out += "data";
    append<std::uint32_t>(out, dataBytes);
    out.append(reinterpret_cast<const char*>(audio.samples.data()), dataBytes);
    return out;
}

} // namespace tarvish::WaveFile
