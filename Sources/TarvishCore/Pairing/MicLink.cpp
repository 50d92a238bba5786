/*
 * Turns the phone link's messages into bytes and back, and converts the keys and audio that go
 * with them. encoded() visits the message with Encoder, which writes one type byte and then a
 * body: JSON for hello and paired, plain bytes or nothing for the rest. decode() picks its branch
 * by that first byte, so both directions depend on the same TypeByte values. No state is kept
 * between calls.
 */
#include "TarvishCore/Pairing/MicLink.h"

#include "TarvishCore/Pairing/LinkCrypto.h"
#include "TarvishCore/Support/Base64.h"
#include "TarvishCore/Support/UTF8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tarvish::MicLink {

namespace {

using nlohmann::json;

// The salt of the pairing key. Part of the wire contract: the phone derives the same key.
constexpr std::string_view pairingSalt = "corvane.pairing.v1";
static_assert(pairingSalt.size() == 18);

// These values go over the wire as the first byte. A new type belongs at the end, because
// inserting one renumbers those after it and the other side would misread them. 0 is no type, so
// decode() gives nothing for it.
enum TypeByte : std::uint8_t {
    helloType = 1,
    pairedType,
    startType,
    stopType,
    audioType,
    endType,
    failedType,
    dictionaryType,
};

// Compact JSON, or nothing when the object cannot be written (text that is not UTF-8).
std::string compact(const json& object) {
    try {
        return object.dump();
    } catch (const json::exception&) {
        // The empty body still goes out behind its type byte: a hello then decodes to its
        // defaults, while a paired message is rejected by decode().
        return {};
    }
}

struct Encoder {
    std::string operator()(const Hello& hello) const {
        // JSON has no form for NaN or infinity.
        if (!std::isfinite(hello.standbyUntil)) return typed(helloType, {});
        return typed(helloType, compact({{"name", hello.name}, {"until", hello.standbyUntil}}));
    }
    std::string operator()(const Paired& paired) const {
        // The key is raw bytes, which need not be UTF-8 and so cannot stand in JSON text as they
        // are; Base64 carries them.
        return typed(pairedType,
                     compact({{"key", Base64::encode(paired.key)}, {"mac", paired.macID}, {"name", paired.macName}}));
    }
    std::string operator()(const Start&) const { return typed(startType, {}); }
    std::string operator()(const Stop&) const { return typed(stopType, {}); }
    std::string operator()(const Audio& audio) const { return typed(audioType, audio.pcm); }
    std::string operator()(const End&) const { return typed(endType, {}); }
    std::string operator()(const Failed& failed) const { return typed(failedType, failed.reason); }
    std::string operator()(const Dictionary& dictionary) const { return typed(dictionaryType, dictionary.payload); }

    static std::string typed(TypeByte type, std::string_view body) {
        std::string bytes(1, static_cast<char>(type));
        bytes += body;
        return bytes;
    }
};

json objectOf(std::string_view body) {
    // Without exceptions, malformed text parses to a discarded value, which is not an object, so
    // callers get an empty object and find no members.
    json parsed = json::parse(body, nullptr, false);
    return parsed.is_object() ? parsed : json::object();
}

std::optional<std::string> stringMember(const json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Accepts any body: an empty one gives the name "iPhone" and 0.
Hello decodeHello(std::string_view body) {
    const json object = objectOf(body);
    auto until = object.find("until");
    return {stringMember(object, "name").value_or("iPhone"),
            until != object.end() && until->is_number() ? until->get<double>() : 0};
}

std::optional<Message> decodePaired(std::string_view body) {
    const json object = objectOf(body);
    auto keyText = stringMember(object, "key");
    auto key = keyText ? Base64::decode(*keyText) : std::nullopt;
    auto macID = stringMember(object, "mac");
    if (!key || !macID) return std::nullopt;
    return Paired{*key, *macID, stringMember(object, "name").value_or("Mac")};
}

} // namespace

std::string encoded(const Message& message) { return std::visit(Encoder{}, message); }

std::optional<Message> decode(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    const std::string_view body = bytes.substr(1);
    switch (static_cast<std::uint8_t>(bytes[0])) {
    case helloType: return decodeHello(body);
    case pairedType: return decodePaired(body);
    case startType: return Start{};
    case stopType: return Stop{};
    case audioType: return Audio{std::string(body)};
    case endType: return End{};
    case failedType: return Failed{repairedUTF8(body)};
    case dictionaryType: return Dictionary{std::string(body)};
    default: return std::nullopt;
    }
}

std::string pairingKey(std::uint32_t code) {
    // Most significant byte first, whatever the machine's byte order, because the bytes are key
    // material: 0x01020304 becomes 01 02 03 04.
    const char codeBytes[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                               static_cast<char>(code >> 8), static_cast<char>(code)};
    return LinkCrypto::hkdfSha256({codeBytes, 4}, pairingSalt, {}, LinkCrypto::keyLength);
}

std::string newKey() { return LinkCrypto::randomBytes(LinkCrypto::keyLength); }

std::string pcm(std::span<const float> samples) {
    std::string bytes;
    bytes.reserve(samples.size() * 2);
    for (float sample : samples) {
        // Clipping comes before the cast, since converting NaN or an out-of-range value to an
        // integer is undefined. NaN needs its own test because std::max would pass it through. The
        // cast truncates: 0.5 gives 16383.5, then 16383, stored as FF 3F.
        const auto value = static_cast<std::int16_t>(sample >= 1 || std::isnan(sample) ? 32767.0f
                                                                                         : std::max(sample, -1.0f) * 32767.0f);
        const auto bits = static_cast<std::uint16_t>(value);
        bytes += static_cast<char>(bits & 0xFF);
        bytes += static_cast<char>(bits >> 8);
    }
    return bytes;
}

std::vector<float> samples(std::string_view bytes) {
    std::vector<float> result(bytes.size() / 2);
    for (std::size_t index = 0; index < result.size(); ++index) {
        const auto low = static_cast<std::uint8_t>(bytes[2 * index]);
        const auto high = static_cast<std::uint8_t>(bytes[2 * index + 1]);
        // The bytes are joined as unsigned and only then read as signed: 01 80 becomes 0x8001,
        // which is -32767 and gives -1.0.
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        result[index] = static_cast<float>(value) / 32767.0f;
    }
    return result;
}

} // namespace tarvish::MicLink
