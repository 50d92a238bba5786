/*
 * Writes and reads the link's length-prefixed frames and plays either side of its key exchange
 * without using a channel. A HandmadePeer sends its helloFrame, takes the other side's public key
 * into derive, and only then can seal and open frames. Each direction has its own key and its own
 * counter, which must advance in step with the other side.
 */
#pragma once

#include "TarvishCore/Pairing/LinkCrypto.h"
#include "TarvishCore/Pairing/MicLink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Frames of the phone link made and taken apart by hand, for tests that need frames a channel would
// never write or that check the ones it does.
namespace tarvish::LinkFrames {

// The length goes first as four bytes, highest first: a body of 300 bytes starts with 00 00 01 2c.
inline std::string framed(std::string_view body) {
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string frame{static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                      static_cast<char>(length)};
    return frame += body;
}

// Splits a written stream into frame bodies.
inline std::vector<std::string> frames(std::string_view stream) {
    std::vector<std::string> bodies;
    while (stream.size() >= 4) {
        const std::uint32_t length = static_cast<std::uint8_t>(stream[0]) << 24 | static_cast<std::uint8_t>(stream[1]) << 16 |
                                     static_cast<std::uint8_t>(stream[2]) << 8 | static_cast<std::uint8_t>(stream[3]);
        bodies.emplace_back(stream.substr(4, length));
        stream.remove_prefix(4 + length);
    }
    EXPECT_TRUE(stream.empty()) << "a partial frame was written";
    return bodies;
}

// Four zero bytes, then the counter with its highest byte first, so counter 1 sets only the last
// of the 12 bytes.
inline std::string nonce(std::uint64_t counter) {
    std::string bytes(12, '\0');
    for (int index = 0; index < 8; ++index) bytes[4 + index] = static_cast<char>(counter >> (56 - 8 * index));
    return bytes;
}

// One side of the key exchange done by hand from the documented construction.
struct HandmadePeer {
    HandmadePeer(bool isPhone, std::string psk) : isPhone(isPhone), psk(std::move(psk)) {}

    bool isPhone;
    std::string psk;
    LinkCrypto::X25519PrivateKey ephemeral;
    std::string sendKey, receiveKey;
    std::uint64_t sent = 0, opened = 0;

    std::string helloFrame(std::string_view identity) const {
        // A type byte, the identity's length in one byte, the identity and the 32-byte public key:
        // 50 bytes for a 16-character identity.
        std::string body(1, '\x01');
        body += static_cast<char>(identity.size());
        body += identity;
        return framed(body + ephemeral.publicKey());
    }
    void derive(const std::string& peerPublic) {
        const std::string secret = ephemeral.agree(peerPublic).value();
        // The phone's public key comes first on both sides; otherwise the two would derive
        // different keys.
        const std::string keys = isPhone ? ephemeral.publicKey() + peerPublic : peerPublic + ephemeral.publicKey();
        std::string phoneToMac = LinkCrypto::hkdfSha256(secret, psk, "corvane.mic.phone-to-mac.1" + keys, 32);
        std::string macToPhone = LinkCrypto::hkdfSha256(secret, psk, "corvane.mic.mac-to-phone.1" + keys, 32);
        sendKey = isPhone ? phoneToMac : macToPhone;
        receiveKey = isPhone ? macToPhone : phoneToMac;
    }
    // Every sealed frame uses up one counter value, so no nonce repeats under the same key.
    std::string sealedFrame(std::string_view plaintext) { return framed(*LinkCrypto::seal(sendKey, nonce(sent++), plaintext)); }
    std::optional<MicLink::Message> open(const std::string& body) {
        auto plaintext = LinkCrypto::open(receiveKey, nonce(opened), body);
        if (!plaintext) return std::nullopt;
        // Moves on only after a frame has opened, so a refused frame leaves the expected counter
        // unchanged.
        ++opened;
        return MicLink::decode(*plaintext);
    }
};

} // namespace tarvish::LinkFrames
