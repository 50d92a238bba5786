/*
 * Checks the pairing tone from a 32-bit code to samples and back. The tests encode a code, disturb
 * the samples with gain, noise, a steady tone, a damaged symbol or a pass through sox, and expect
 * decode() to give exactly that code or nothing at all. Samples are mono floats at 48000 per
 * second throughout. Random noise comes from fixed seeds, so a failure repeats; the speech and
 * resampling tests need espeak-ng and sox on the path.
 */
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Pairing/PairingTone.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace tarvish {
namespace {

using tarvish::testing::TemporaryFolder;

// 1 and 0x80000000 set just the lowest or the highest bit, and 0xFFFFFFFF makes each of the 16
// data symbols a 3, so a lost end or a wrong bit order shows.
const std::vector<std::uint32_t> codes{1, 0xFFFFFFFF, 0x12345678, 0x80000000, 0xDEADBEEF, 2'718'281'828};

// What the player loops: 0.1 s of silence and one message, here twice.
std::vector<float> playedTwice(std::uint32_t code, float level) {
    std::vector<float> loop(4800, 0.0f);
    const auto message = PairingTone::encode(code, level);
    loop.insert(loop.end(), message.begin(), message.end());
    // The silence is repeated with the message, so the second round starts at 58560 and the whole
    // is 117120 samples.
    std::vector<float> twice = loop;
    twice.insert(twice.end(), loop.begin(), loop.end());
    return twice;
}

void addTone(std::vector<float>& samples, double frequency, float amplitude) {
    for (std::size_t index = 0; index < samples.size(); ++index)
        samples[index] += amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency / 48000 * index));
}

// A room between the speaker and the microphone: some lead-in, a gain that drifts, and noise.
struct Room {
    // Counted in samples, not seconds. Values such as 31 or 37 keep the message from starting at a
    // round position.
    std::size_t leadIn = 0;
    float gainFrom = 1, gainTo = 1;
    float noise = 0;

    std::vector<float> carry(const std::vector<float>& played, std::uint32_t seed) const {
        std::mt19937 random(seed);
        std::normal_distribution<float> gaussian(0, noise);
        std::vector<float> heard(leadIn, 0.0f);
        for (std::size_t index = 0; index < played.size(); ++index) {
            // The gain moves in a straight line: from 0.1 to 1.0 it is 0.1 + 0.9 * 0.5 = 0.55
            // halfway. Dividing by the size leaves the last sample just short of gainTo, and an
            // empty input never gets here.
            const float gain = gainFrom + (gainTo - gainFrom) * static_cast<float>(index) / static_cast<float>(played.size());
            heard.push_back(gain * played[index]);
        }
        // Noise is added after the gain, so it keeps its strength while the tone fades, and it
        // covers the lead-in too. Sums beyond full scale are clipped.
        for (float& sample : heard) sample = std::clamp(sample + (noise > 0 ? gaussian(random) : 0.0f), -1.0f, 1.0f);
        return heard;
    }
};

std::vector<float> readRaw(const std::filesystem::path& file) {
    const std::string bytes = Files::read(file).value_or("");
    // A file that cannot be read gives no samples, and a last incomplete float is dropped: 10
    // bytes make 2 samples.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

void writeRaw(const std::filesystem::path& file, const std::vector<float>& samples) {
    Files::writeAtomically(file, {reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float)});
}

int run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

// Raw files have no header, so sox must be told the format before each file name, for input and
// output alike. The spaces at both ends let the string stand between two parts of a command.
const std::string rawFloat48k = " -t raw -r 48000 -e floating-point -b 32 -c 1 ";

TEST(PairingTone, CrcIsCcittFalseOverTheFourBytes) {
    // The values of another implementation (Python's binascii.crc_hqx with 0xFFFF as start).
    EXPECT_EQ(PairingTone::crc16(0), 0x84C0);
    // Differs from the CRC of 0 by 0x94E1 ^ 0x84C0 = 0x1021, the CCITT polynomial itself, because
    // the lowest bit of the code is the last one fed in.
    EXPECT_EQ(PairingTone::crc16(1), 0x94E1);
    EXPECT_EQ(PairingTone::crc16(0x12345678), 0x30EC);
    EXPECT_EQ(PairingTone::crc16(0xFFFFFFFF), 0x1D0F);
    EXPECT_EQ(PairingTone::crc16(0xDEADBEEF), 0x4097);
}

TEST(PairingTone, SymbolsCarryTheCodeThenItsCrcHighestBitsFirst) {
    const auto symbols = PairingTone::bits(0xC0000001);
    EXPECT_EQ(symbols[0], 3);
    EXPECT_EQ(symbols[15], 1);
    const std::uint16_t crc = PairingTone::crc16(0xC0000001);
    // The shift runs from 14 down to 0 in steps of two bits: a CRC of 0x94E1 would give 2 1 1 0 3
    // 2 0 1.
    for (std::size_t index = 0; index < 8; ++index)
        EXPECT_EQ(symbols[16 + index], (crc >> (14 - 2 * index)) & 3) << index;
}

TEST(PairingTone, EncodingIsOneMessageOfFadedTonesWithinTheLevel) {
    for (std::uint32_t code : codes) {
        const auto samples = PairingTone::encode(code, 0.3f);
        ASSERT_EQ(samples.size(), 53760u);
        for (std::size_t symbol = 0; symbol < 28; ++symbol) {
            // Each tone starts and ends at exactly zero, so neighbouring symbols join without a
            // jump, which would be heard as a click.
            EXPECT_EQ(samples[symbol * 1920], 0.0f);
            EXPECT_EQ(samples[symbol * 1920 + 1919], 0.0f);
        }
        EXPECT_LE(*std::max_element(samples.begin(), samples.end()), 0.3f);
        EXPECT_GE(*std::min_element(samples.begin(), samples.end()), -0.3f);
        EXPECT_GT(*std::max_element(samples.begin(), samples.end()), 0.29f);
    }
}

TEST(PairingTone, TheLoopPlayedTwiceDecodesToItsCode) {
    for (std::uint32_t code : codes) EXPECT_EQ(PairingTone::decode(playedTwice(code, 0.3f)), code) << code;
}

TEST(PairingTone, TooLittleAudioDecodesToNothing) {
    std::vector<float> samples = PairingTone::encode(0x12345678, 0.3f);
    EXPECT_EQ(PairingTone::decode(samples), std::nullopt) << "one clean message alone";
    // Pads the 53760 samples of the message with silence. 2079 zeros are still too few, and one
    // more is enough.
    samples.resize(55839, 0.0f);
    EXPECT_EQ(PairingTone::decode(samples), std::nullopt);
    samples.resize(55840, 0.0f);
    EXPECT_EQ(PairingTone::decode(samples), 0x12345678u) << "the first length with a start frame";
    EXPECT_EQ(PairingTone::decode({}), std::nullopt);
}

TEST(PairingTone, DecodesThroughRoomsWithNoiseAndChangingLevels) {
    const std::vector<std::pair<const char*, Room>> rooms = {
        {"quiet and far", {.leadIn = 12'345, .gainFrom = 0.05f, .gainTo = 0.05f, .noise = 0.002f}},
        {"level rising", {.leadIn = 777, .gainFrom = 0.1f, .gainTo = 1.0f, .noise = 0.01f}},
        {"level falling", {.leadIn = 31, .gainFrom = 1.0f, .gainTo = 0.2f, .noise = 0.01f}},
        {"noise as loud as the tone", {.leadIn = 4'001, .gainFrom = 1, .gainTo = 1, .noise = 0.3f}},
        {"odd offset", {.leadIn = 37, .gainFrom = 0.7f, .gainTo = 0.7f, .noise = 0.02f}},
    };
    // Counts on through the 5 rooms and 6 codes, so each of the 30 cases has its own noise.
    std::uint32_t seed = 1;
    for (const auto& [name, room] : rooms)
        for (std::uint32_t code : codes)
            EXPECT_EQ(PairingTone::decode(room.carry(playedTwice(code, 0.3f), seed++)), code) << name << " " << code;
}

TEST(PairingTone, AToneMustStandOutAgainstTheReferenceAndTheOtherTones) {
    struct Case {
        const char* name;
        double frequency;
        float amplitude; // of the interfering tone, against the signal's 0.3
        bool decodes;
    };
    // Energy goes with the square of the amplitude: 0.6 of the amplitude is 0.36 of the energy, over a
    // quarter; 0.4 of it is 0.16, under.
    const std::vector<Case> cases = {
        {"reference at 0.6 of the amplitude", 17400, 0.18f, false},
        {"reference at 0.4 of the amplitude", 17400, 0.12f, true},
        {"a steady symbol tone at 0.6 of the amplitude", 18200, 0.18f, false},
        {"a steady symbol tone at 0.4 of the amplitude", 18200, 0.12f, true},
    };
    for (const auto& c : cases) {
        // With its CRC this code uses all four symbol values, so a steady symbol tone competes
        // with a different tone somewhere in the message, whichever value it belongs to.
        auto samples = playedTwice(0xDEADBEEF, 0.3f);
        addTone(samples, c.frequency, c.amplitude);
        EXPECT_EQ(PairingTone::decode(samples).has_value(), c.decodes) << c.name;
    }
}

TEST(PairingTone, ADamagedSymbolFailsTheCrc) {
    auto message = PairingTone::encode(0x12345678, 0.3f);
    const auto other = PairingTone::encode(0xFFFFFFFF, 0.3f);
    // Symbol 10 of the message (a data symbol) taken from a message with other bits there.
    ASSERT_NE(PairingTone::bits(0x12345678)[6], PairingTone::bits(0xFFFFFFFF)[6]);
    // Four symbols come before the data, so symbol 10 is bits()[6], here a 1 replaced by a 3. The
    // tones stay clean, but they now spell 0x123C5678 beside the CRC of 0x12345678. Both rounds
    // below carry the same damage, so no good copy remains to be found.
    std::copy(other.begin() + 10 * 1920, other.begin() + 11 * 1920, message.begin() + 10 * 1920);
    std::vector<float> twice(4800, 0.0f);
    twice.insert(twice.end(), message.begin(), message.end());
    twice.insert(twice.end(), 4800, 0.0f);
    twice.insert(twice.end(), message.begin(), message.end());
    EXPECT_EQ(PairingTone::decode(twice), std::nullopt);
}

TEST(PairingTone, SilenceNoiseAndSpeechDecodeToNothing) {
    EXPECT_EQ(PairingTone::decode(std::vector<float>(3 * 48000, 0.0f)), std::nullopt);
    EXPECT_EQ(PairingTone::decode(Room{.noise = 0.2f}.carry(std::vector<float>(3 * 48000, 0.0f), 99)), std::nullopt);

    TemporaryFolder folder;
    ASSERT_EQ(run("espeak-ng -w " + (folder / "speech.wav").string() +
                  " 'Hello, this is a test of the dictation system. Pair the phone, then speak normally.'"),
              0);
    ASSERT_EQ(run("sox " + (folder / "speech.wav").string() + rawFloat48k + (folder / "speech.raw").string()), 0);
    const auto speech = readRaw(folder / "speech.raw");
    // Short audio decodes to nothing whatever it holds, so the speech must be well over the 55840
    // samples a message needs.
    ASSERT_GT(speech.size(), 2u * 48000);
    EXPECT_EQ(PairingTone::decode(speech), std::nullopt);
    EXPECT_EQ(PairingTone::decode(Room{.gainFrom = 0.5f, .gainTo = 2.0f, .noise = 0.05f}.carry(speech, 5)), std::nullopt);
}

// Through sox: resampled to 44.1 kHz and back, 12 dB quieter, and mixed with speech.
TEST(PairingTone, DecodesAfterSoxResamplesItAndUnderSpeech) {
    TemporaryFolder folder;
    writeRaw(folder / "tone.raw", playedTwice(0x0BADCAFE, 0.3f));
    // Minus 12 dB is about a quarter of the amplitude, 0.3 down to 0.075. At 44100 samples per
    // second frequencies up to 22050 Hz survive, which leaves room for the tones.
    ASSERT_EQ(run("sox" + rawFloat48k + (folder / "tone.raw").string() + rawFloat48k + (folder / "resampled.raw").string() +
                  " rate 44100 gain -12 rate 48000"),
              0);
    EXPECT_EQ(PairingTone::decode(readRaw(folder / "resampled.raw")), 0x0BADCAFEu);

    ASSERT_EQ(run("espeak-ng -w " + (folder / "speech.wav").string() + " 'Is it pairing yet? I can hardly hear it.'"), 0);
    ASSERT_EQ(run("sox " + (folder / "speech.wav").string() + rawFloat48k + (folder / "speech.raw").string()), 0);
    ASSERT_EQ(run("sox -m" + rawFloat48k + (folder / "tone.raw").string() + rawFloat48k + (folder / "speech.raw").string() +
                  rawFloat48k + (folder / "mixed.raw").string()),
              0);
    EXPECT_EQ(PairingTone::decode(readRaw(folder / "mixed.raw")), 0x0BADCAFEu);
}

} // namespace
} // namespace tarvish
