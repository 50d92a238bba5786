/*
 * Checks the reader and writer of wave files: float audio must come back unchanged, and hand-built
 * 16-bit files must be scaled to floats or refused. integerFile() assembles those field by field,
 * so the reader also meets input the writer did not make.
 */
#include "TarvishCore/Audio/WaveFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace tarvish {
namespace {

using ::testing::ElementsAre;

// Appends the value's bytes in the machine's own order, which matches the little-endian format
// only on a little-endian machine. Callers name the type, because it sets the width of the field.
template <typename Value>
void put(std::string& bytes, Value value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A 16-bit integer file as other tools write it, with an extra chunk before the data.
std::string integerFile(const std::vector<std::int16_t>& samples, std::uint16_t channels, std::uint16_t format = 1) {
    std::string body = "WAVEfmt ";
    put<std::uint32_t>(body, 16);
    put<std::uint16_t>(body, format);
    put<std::uint16_t>(body, channels);
    put<std::uint32_t>(body, 22050);
    put<std::uint32_t>(body, 22050 * channels * 2);
    put<std::uint16_t>(body, channels * 2);
    put<std::uint16_t>(body, 16);
    body += "LIST";
    // The size leaves out the padding byte, so a reader must skip 4 bytes here to land on the data
    // chunk.
    put<std::uint32_t>(body, 3);
    body += "abc";
    body += '\0'; // padding of the odd-sized chunk
    body += "data";
    put<std::uint32_t>(body, static_cast<std::uint32_t>(samples.size() * 2));
    body.append(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    std::string file = "RIFF";
    put<std::uint32_t>(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

TEST(WaveFile, FloatAudioSurvivesARoundTrip) {
    WaveFile::Audio audio{48000, 2, {0.0f, -1.0f, 0.5f, 0.25f}};
    auto decoded = WaveFile::decode(WaveFile::encode(audio));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sampleRate, 48000u);
    EXPECT_EQ(decoded->channels, 2u);
    EXPECT_EQ(decoded->samples, audio.samples);
    EXPECT_EQ(decoded->frames(), 2u);
    EXPECT_DOUBLE_EQ(decoded->seconds(), 2 / 48000.0);
}

TEST(WaveFile, ReadsSixteenBitIntegerSamples) {
    // Samples are divided by 32768: 16384 gives 0.5, -32768 gives -1, and 32767 stays just below
    // 1.
    auto decoded = WaveFile::decode(integerFile({0, 16384, -32768, 32767, 5}, 2));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sampleRate, 22050u);
    // The torn last frame is dropped.
    EXPECT_THAT(decoded->samples, ElementsAre(0.0f, 0.5f, -1.0f, 32767 / 32768.0f));
}

TEST(WaveFile, RefusesWhatIsNotASupportedWaveFile) {
    EXPECT_FALSE(WaveFile::decode(""));
    EXPECT_FALSE(WaveFile::decode("RIFF\x04\0\0\0WAVE"));
    EXPECT_FALSE(WaveFile::decode(integerFile({1, 2}, 1, 2))); // compressed
    EXPECT_FALSE(WaveFile::decode(integerFile({1, 2}, 0)));
    // 30 bytes end inside the format chunk: 20 bytes go before its fields, which need 16 more.
    std::string truncated = integerFile({1, 2, 3, 4}, 1).substr(0, 30);
    EXPECT_FALSE(WaveFile::decode(truncated));
}

} // namespace
} // namespace tarvish
