#pragma once

#include "TarvishCore/ASR/Transcript.h"
#include "TarvishCore/Isolation/VoiceIsolationDecision.h"
#include "TarvishCore/Support/UserFacingError.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The engine protocol between Corvane and corvane-engine, over the helper's standard input and output:
// frames of a 4-byte little-endian length and a payload of at most 64 MiB; control frames hold one
// JSON object, audio frames raw little-endian 32-bit float samples at 16 kHz. A request whose control
// frame names its "samples" carries them in as many audio frames as they take, so a recording of any
// length the recorder allows crosses without a larger frame. Both executables use only these functions
// to read and write the pipes.
namespace tarvish::EngineIPC {

inline constexpr std::uint32_t maxPayload = 64u << 20;
// The most samples one audio frame carries (the whole 64 MiB); longer recordings go in several frames.
inline constexpr std::size_t frameSamples = maxPayload / sizeof(float);
// The capacity given to the pipe that carries the audio: a 60-second recording then crosses in four
// fills instead of sixty, each of which wakes the reader and then the writer.
inline constexpr int audioPipeBytes = 1 << 20;

class IPCError : public UserFacingError {
public:
    enum class Kind {
        helperFailed,      // the helper answered with an error, or without a usable result
        frameTooLarge,     // a length field above 64 MiB
        helperUnavailable, // the helper's output ended before a reply
    };

    static IPCError helperFailed(std::string text);
    static IPCError frameTooLarge();
    static IPCError helperUnavailable();

    Kind kind() const { return kind_; }
    // The helper's text, for helperFailed.
    const std::string& text() const { return text_; }

private:
    IPCError(Kind kind, std::string text, const std::string& description);

    Kind kind_;
    std::string text_;
};

// With a deadline a read or write that would wait beyond it fails with std::system_error (ETIMEDOUT);
// without one it waits as long as the peer keeps the pipe open.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Writes the length and the payload with one call (continued only after a partial write), so frames
// of different writers never interleave. Throws std::system_error; IPCError::frameTooLarge when the
// length does not fit in 32 bits (the 64 MiB limit is the reader's). A descriptor in non-blocking mode
// needs a deadline.
void writeFrame(std::string_view payload, int fd, Deadline deadline = std::nullopt);

// Gives the pipe of `fd` audioPipeBytes of capacity where the system allows it; one that cannot grow
// keeps its size, as frames cross a pipe of any size.
void widenForAudio(int fd);

// The next payload, or nothing at end of stream (also inside the length or the payload). Throws
// std::system_error, or IPCError::frameTooLarge before any payload byte is consumed.
std::optional<std::string> readFrame(int fd, Deadline deadline = std::nullopt);

// Exactly `count` bytes, or nothing when the stream ends first. Throws std::system_error.
std::optional<std::string> readExactly(std::size_t count, int fd, Deadline deadline = std::nullopt);

// The compact JSON text of `object`; "{}" when it cannot be serialised.
std::string json(const nlohmann::json& object);
// The JSON object in `bytes`; an empty object for anything else.
nlohmann::json object(std::string_view bytes);

// The samples' bytes in memory order (little-endian), 4 per sample: a view, so that an audio frame is
// written straight from the recording.
std::string_view sampleBytes(std::span<const float> samples);
// Replaces `samples` with the next frame as floor(size / 4) samples, read straight into them (trailing
// bytes are read and dropped); false at end of stream, leaving them unspecified. The vector's memory is
// reused when it is large enough: a vector kept across frames receives them in pages already mapped,
// where fresh pages of a new vector cost several times the copy out of the pipe. Throws as readFrame does.
bool readSamples(std::vector<float>& samples, int fd, Deadline deadline = std::nullopt);
// Appends the next frame's samples to `samples`, growing only into the capacity reserved for the whole
// recording; false at end of stream, or before any payload byte when the frame would take them past
// `limit` samples. Throws as readFrame does.
bool appendSamples(std::vector<float>& samples, std::size_t limit, int fd, Deadline deadline = std::nullopt);

// {"text", "lang" ("" without a language), "engine", "sec"}, or null.
nlohmann::json encode(const std::optional<Transcript>& transcript);
// Nothing unless `value` is an object with a string "text"; a missing "engine" reads as "?", a
// missing "sec" as 0, an empty or missing "lang" as no language.
std::optional<Transcript> decode(const nlohmann::json& value);

// The decision's object, or null (also when it cannot be encoded).
nlohmann::json encode(const std::optional<VoiceIsolation::Decision>& decision);
// Nothing for null or anything that is not a complete decision.
std::optional<VoiceIsolation::Decision> decodeIsolation(const nlohmann::json& value);

// This process's physical footprint in MiB (rounded down), 0 when the system does not report it.
std::int64_t footprintMB();

} // namespace tarvish::EngineIPC
