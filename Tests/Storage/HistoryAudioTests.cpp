/*
 * Checks recordings as bytes on disk, and the figures the history derives from its entries. The
 * WAV tests write samples to a temporary folder, read the file back whole and decode header fields
 * and samples at fixed offsets. The HistoryTest cases go through a store on a real database, where
 * saving a recording and adding its entry are separate steps. The word counts tested last follow
 * the same rules as the totals expected from the store's statistics.
 */
#include "Storage/HistoryFixture.h"

#include "TarvishCore/Storage/WAV.h"
#include "TarvishCore/Storage/WordCount.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace tarvish;
using namespace tarvish::testing;
namespace fs = std::filesystem;

namespace {

// Little-endian: starting at the highest byte, 80 3E 00 00 becomes 0x3E80, or 16000. The cast
// keeps bytes from 0x80 up from being sign-extended over the others, and at() throws when the file
// is too short.
std::uint32_t u32(const std::string& bytes, size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    return value;
}

std::uint16_t u16(const std::string& bytes, size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(offset)) |
                                      static_cast<unsigned char>(bytes.at(offset + 1)) << 8);
}

std::string written(const std::vector<float>& samples, int rate, const fs::path& file) {
    WAV::write(samples, rate, file);
    // An unreadable file becomes an empty string, which the callers' size checks then report.
    return Files::read(file).value_or("");
}

} // namespace

TEST(WAV, HeaderDescribesSixteenBitMonoAtTheGivenRate) {
    TemporaryFolder folder;
    const std::string empty = written({}, 16'000, folder / "empty.wav");
    // Fatal on failure, because the reads below would run past the end of a shorter header.
    ASSERT_EQ(empty.size(), 44u);
    EXPECT_EQ(empty.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
    EXPECT_EQ(u32(empty, 4), 36u);
    EXPECT_EQ(empty.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(empty, 16), 16u);
    EXPECT_EQ(u16(empty, 20), 1u);
    EXPECT_EQ(u16(empty, 22), 1u);
    EXPECT_EQ(u32(empty, 24), 16'000u);
    // Bytes per second: 16000 samples of 2 bytes in one channel.
    EXPECT_EQ(u32(empty, 28), 32'000u);
    EXPECT_EQ(u16(empty, 32), 2u);
    EXPECT_EQ(u16(empty, 34), 16u);
    EXPECT_EQ(empty.substr(36, 4), "data");
    EXPECT_EQ(u32(empty, 40), 0u);

    const std::string second = written(std::vector<float>(16'000, 0.1f), 16'000, folder / "second.wav");
    // 16000 samples take 32000 bytes after the 44 of the header.
    EXPECT_EQ(second.size(), 32'044u);
    EXPECT_EQ(u32(second, 4), 32'036u);
    EXPECT_EQ(u32(second, 40), 32'000u);

    EXPECT_EQ(u32(written({0.0f}, 44'100, folder / "cd.wav"), 28), 88'200u);
}

TEST(WAV, SamplesAreClampedAndTruncatedToSixteenBits) {
    TemporaryFolder folder;
    const std::vector<float> samples = {1.5f, 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -2.0f, std::nanf(""), 0.99999f};
    // Samples are limited to -1 to 1, multiplied by 32767 and cut towards zero: 0.5 gives 16383.5
    // and so 16383, and 0.99999 gives 32766, where rounding would give 32767. -32768 is not
    // reached, and NaN comes out as the maximum.
    const std::vector<std::int16_t> expected = {32767, 32767, 16383, 0, -16383, -32767, -32767, 32767, 32766};
    const std::string bytes = written(samples, 16'000, folder / "x.wav");
    ASSERT_EQ(bytes.size(), 44 + 2 * samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(static_cast<std::int16_t>(u16(bytes, 44 + 2 * i)), expected[i]) << samples[i];
}

TEST(WAV, WriteReplacesTheFileWithOwnerOnlyPermissionsOrThrows) {
    TemporaryFolder folder;
    // The old file is readable by everyone, so the check below fails if its permissions are
    // carried over.
    Files::writeAtomically(folder / "x.wav", "old content", fs::perms::owner_read | fs::perms::owner_write |
                                                                fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(written({0.5f}, 16'000, folder / "x.wav").size(), 46u);
    EXPECT_EQ(fs::status(folder / "x.wav").permissions() & fs::perms::all, Files::ownerReadWrite);
    EXPECT_THROW(WAV::write(std::vector<float>{0.5f}, 16'000, folder / "missing" / "x.wav"), std::system_error);
}

TEST_F(HistoryTest, SaveAudioWritesTheEntrysRecordingUnderTheAudioFolder) {
    const auto name = store->saveAudio(std::vector<float>(100, 0.5f), "X");
    EXPECT_EQ(name, "audio/X.wav");
    EXPECT_EQ(fs::file_size(audio("X")), 244u);
    EXPECT_EQ(u32(Files::read(audio("X")).value(), 24), 16'000u);
    EXPECT_TRUE(store->recent(10).empty()); // the caller adds the entry

    // The same id replaces the recording: 10 samples give 44 + 20 bytes, with nothing left of the
    // longer one.
    EXPECT_EQ(store->saveAudio(std::vector<float>(10, 0.5f), "X"), "audio/X.wav");
    EXPECT_EQ(fs::file_size(audio("X")), 64u);

    fs::remove_all(folder / "History" / "audio"); // saving never makes the folder
    EXPECT_FALSE(store->saveAudio(std::vector<float>(10, 0.5f), "Y"));
}

TEST_F(HistoryTest, StatsCountEntriesFromTheDateWithWordsOfTheDeliveredText) {
    EXPECT_EQ(store->stats(at(1000)).count, 0);
    // One second before the start date; the next entry lies exactly on it and counts.
    auto early = entry("early", 999, "not counted");
    auto atStart = entry("start", 1000, "hello world", "raw words are not counted at all");
    atStart.durationSeconds = 1.5;
    auto later = entry("later", 5000, "你好 iPhone15");
    later.durationSeconds = 2.25;
    for (const auto& item : {early, atStart, later}) store->add(item);

    const auto stats = store->stats(at(1000));
    EXPECT_EQ(stats.count, 2);
    // Two words in the first text; in the second, two ideographs and iPhone15 as one run.
    EXPECT_EQ(stats.words, 5);
    EXPECT_DOUBLE_EQ(stats.seconds, 3.75);
}

TEST(WordCount, IdeographsKanaAndHangulCountAloneOtherRunsOnce) {
    // A run of letters and digits counts once and punctuation splits it, so 3.14 is two. In the
    // Linux case, two ideographs, one run and three ideographs make 6.
    const std::vector<std::pair<std::string, int>> cases = {
        {"", 0},
        {"   ", 0},
        {"hello world", 2},
        {"a b  c", 3},
        {"你好", 2},
        {"iPhone15很好用", 4},
        {"e-mail", 2},
        {"3.14", 2},
        {"안녕하세요", 5},
        {"カタカナ", 4},
        {"我用Linux写代码。", 6},
        {"naïve café", 2},     // letters with marks stay one word
        {"Привет, мир!", 2},   // letters of other scripts
        {"line\nbreak\ttab", 3},
        {"😀 ok 😀", 1},       // symbols separate and count nothing
        {"ab\xff\xfe" "cd", 2}, // bytes that are no UTF-8 separate like punctuation
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(WordCount::count(text), words) << text;
}
