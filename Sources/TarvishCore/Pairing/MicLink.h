#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What both ends of the phone link share: the service type, the messages, the keys and the audio
// format. Byte strings are std::string.
namespace tarvish::MicLink {

// The DNS-SD service type of the Mac's listener, in the local domain.
inline constexpr const char* serviceType = "_corvane-mic._tcp";

// The phone's display name and the end of its standby in seconds since 1970 (0 = none). An empty one
// from each side confirms the keys of every connection.
struct Hello {
    std::string name;
    double standbyUntil = 0;
    bool operator==(const Hello&) const = default;
};
// The Mac's answer to a pairing: the phone's new long-term key and the Mac's identity and name.
struct Paired {
    std::string key;
    std::string macID;
    std::string macName;
    bool operator==(const Paired&) const = default;
};
struct Start {
    bool operator==(const Start&) const = default;
};
struct Stop {
    bool operator==(const Stop&) const = default;
};
// 16-bit little-endian PCM, mono, 16 kHz (see pcm() and samples()).
struct Audio {
    std::string pcm;
    bool operator==(const Audio&) const = default;
};
struct End {
    bool operator==(const End&) const = default;
};
// Why the phone could not record.
struct Failed {
    std::string reason;
    bool operator==(const Failed&) const = default;
};
// A dictionary-synchronisation payload, carried as it is.
struct Dictionary {
    std::string payload;
    bool operator==(const Dictionary&) const = default;
};

using Message = std::variant<Hello, Paired, Start, Stop, Audio, End, Failed, Dictionary>;

// The type byte (hello 1 … dictionary 8) followed by the body.
std::string encoded(const Message& message);
// Nothing for an empty buffer, an unknown type byte or a paired body without a valid "key" or "mac".
std::optional<Message> decode(std::string_view bytes);

// The 32-byte pre-shared key of a pairing connection, from the code that the pairing tone carries.
std::string pairingKey(std::uint32_t code);
// A fresh random 32-byte long-term key for a newly paired phone. Throws std::runtime_error when the
// system has no random bytes to give.
std::string newKey();

// Samples to 16-bit little-endian PCM (the phone's side): clipped to ±1, NaN as 1, scaled by 32767.
std::string pcm(std::span<const float> samples);
// 16-bit little-endian PCM to samples (the Mac's side), each value divided by 32767; a trailing odd
// byte is ignored.
std::vector<float> samples(std::string_view bytes);

} // namespace tarvish::MicLink
