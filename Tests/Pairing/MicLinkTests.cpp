/*
 * Checks the message format that both ends of the link share: one type byte, then a body that is
 * JSON, text or raw bytes depending on the type. Messages are encoded and decoded again, then the
 * exact bytes are compared, and then damaged or odd input is decoded to pin down what is repaired
 * and what is rejected. The last tests cover the conversion of samples to 16-bit PCM and the
 * making of keys, neither of which needs a channel.
 */
#include "TarvishCore/Pairing/LinkCrypto.h"
#include "TarvishCore/Pairing/MicLink.h"
#include "TarvishCore/Support/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <vector>

namespace tarvish {
namespace {

using namespace MicLink;
using nlohmann::json;

std::string typed(int type, std::string_view body = {}) {
    std::string bytes(1, static_cast<char>(type));
    bytes += body;
    return bytes;
}

TEST(MicLinkMessage, EveryMessageSurvivesEncodingWithItsTypeByte) {
    const std::string key(32, '\xA5');
    const std::vector<std::pair<Message, int>> cases = {
        {Hello{"小明的 iPhone", 1767225600.5}, 1},
        {Hello{}, 1},
        {Paired{key, "0F8FAD5B-D9CB-469F-A165-70867728950E", "Studio Mac"}, 2},
        {Start{}, 3},
        {Stop{}, 4},
        {Audio{std::string("\x01\x00\xff\x7f", 4)}, 5},
        {End{}, 6},
        {Failed{"麦克风被占用"}, 7},
        {Dictionary{"[{\"term\":\"Corvane\"}]"}, 8},
        {Dictionary{}, 8},
    };
    for (const auto& [message, type] : cases) {
        const std::string bytes = encoded(message);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), type);
        EXPECT_EQ(decode(bytes), message) << bytes;
    }
}

TEST(MicLinkMessage, BodiesHaveTheWireForm) {
    EXPECT_EQ(encoded(Start{}), typed(3));
    EXPECT_EQ(encoded(Failed{"no mic"}), typed(7, "no mic"));
    EXPECT_EQ(encoded(Audio{"pcm"}), typed(5, "pcm"));

    const std::string hello = encoded(Hello{"Anna", 12.5});
    EXPECT_EQ(hello.find(' '), std::string::npos) << "compact JSON";
    EXPECT_EQ(json::parse(hello.substr(1)), json({{"name", "Anna"}, {"until", 12.5}}));

    const std::string key = LinkCrypto::randomBytes(32);
    const std::string paired = encoded(Paired{key, "MAC-ID", "Mac mini"});
    // The key is raw bytes, which JSON cannot hold, so it travels as Base64: 32 bytes make 11
    // groups of four characters, 44 in all.
    EXPECT_EQ(json::parse(paired.substr(1)), json({{"key", Base64::encode(key)}, {"mac", "MAC-ID"}, {"name", "Mac mini"}}));
    EXPECT_EQ(Base64::encode(key).size(), 44u);
}

TEST(MicLinkMessage, BodiesThatCannotBeWrittenGoOutEmpty) {
    // Text that is not UTF-8 and a number that is NaN have no JSON form. The body is then left out
    // whole, valid fields included, and the type byte still goes out.
    EXPECT_EQ(encoded(Hello{"\xff\xfe", 0}), typed(1));
    EXPECT_EQ(encoded(Hello{"Anna", std::numeric_limits<double>::quiet_NaN()}), typed(1));
    EXPECT_EQ(encoded(Paired{"k", "MAC", "\xc3"}), typed(2));
    // An empty hello body decodes to the defaults, so such a message still arrives.
    EXPECT_EQ(decode(typed(1)), Message(Hello{"iPhone", 0}));
}

TEST(MicLinkMessage, DecodingIsLenientWhereTheFormatSaysSo) {
    struct Case {
        std::string bytes;
        std::optional<Message> message;
    };
    // A hello falls back to its defaults for what it cannot read, because it can do without both
    // fields. Paired needs a key and a mac, so it is rejected without either, and a missing name
    // alone becomes "Mac". Start, Stop and End ignore trailing bytes, and Failed keeps its text
    // with U+FFFD in place of a bad byte.
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {typed(0), std::nullopt},
        {typed(9), std::nullopt},
        {typed(255, "x"), std::nullopt},
        {typed(1, "not json"), Hello{"iPhone", 0}},
        {typed(1, "[1,2]"), Hello{"iPhone", 0}},
        {typed(1, R"({"until":"soon","name":7})"), Hello{"iPhone", 0}},
        {typed(1, R"({"until":1700000000,"name":"Pixel","extra":true})"), Hello{"Pixel", 1700000000}},
        {typed(2, R"({"key":"AAAA","mac":"M"})"), Paired{std::string(3, '\0'), "M", "Mac"}},
        {typed(2, R"({"key":"AAAA"})"), std::nullopt},
        {typed(2, R"({"key":"not base64!","mac":"M"})"), std::nullopt},
        {typed(2, R"({"key":5,"mac":"M"})"), std::nullopt},
        {typed(2, "garbage"), std::nullopt},
        {typed(3, "ignored"), Start{}},
        {typed(4, "ignored"), Stop{}},
        {typed(6, "ignored"), End{}},
        {typed(7, "bad \xff byte"), Failed{"bad \xEF\xBF\xBD byte"}},
        {typed(8), Dictionary{}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.message) << c.bytes;
}

TEST(MicLinkPcm, ConvertsAsTheWireFormatSays) {
    // Samples are clamped to -1...1, scaled by 32767 and cut towards zero: 0.5 gives 16383.5 and
    // so 16383. NaN comes out as 32767.
    const std::vector<float> input{1.5f, -1.5f, 0.5f, -0.5f, std::nanf(""), 1.0f, -1.0f, 0.0f};
    const std::string bytes = pcm(input);
    ASSERT_EQ(bytes.size(), 2 * input.size());
    std::vector<std::int16_t> values;
    // The low byte comes first. Going through uint8_t keeps a byte above 0x7F from being
    // sign-extended into the high half.
    for (std::size_t index = 0; index < bytes.size(); index += 2)
        values.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[index]) |
                                                   static_cast<std::uint8_t>(bytes[index + 1]) << 8));
    EXPECT_EQ(values, (std::vector<std::int16_t>{32767, -32767, 16383, -16383, 32767, 32767, -32767, 0}));

    const std::vector<float> back = samples(bytes);
    ASSERT_EQ(back.size(), input.size());
    EXPECT_EQ(back[0], 1.0f);
    EXPECT_EQ(back[1], -1.0f);
    EXPECT_NEAR(back[2], 0.5f, 1e-4);
    // pcm stops at -32767, but a sender may use -32768, which reads back slightly below -1. An odd
    // last byte is ignored.
    EXPECT_EQ(samples(std::string("\x00\x80", 2)), std::vector<float>{-32768.0f / 32767.0f});
    EXPECT_EQ(samples("abc").size(), 1u);
    EXPECT_TRUE(samples("a").empty());
}

TEST(MicLinkKeys, PairingKeyIsOnePerCodeAndNewKeysAreFresh) {
    const std::string key = pairingKey(0x12345678);
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key, pairingKey(0x12345678));
    EXPECT_NE(key, pairingKey(0x12345679));
    // Fixes the derivation itself: the code enters as four bytes, high byte first, so both ends
    // must use that order to get the same key.
    EXPECT_EQ(key, LinkCrypto::hkdfSha256(std::string("\x12\x34\x56\x78", 4), "corvane.pairing.v1", {}, 32));
    EXPECT_EQ(newKey().size(), 32u);
    EXPECT_NE(newKey(), newKey());
}

} // namespace
} // namespace tarvish
