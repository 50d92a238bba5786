/*
 * Covers three parts that rest on each other: reading and writing voice profiles as JSON, the
 * errors shown to the user, and the timestamp format. The load test starts from one valid object,
 * spoils one thing at a time and expects no profile back. The save test goes from a made profile
 * to disk and back, so it also depends on the creation time surviving the text format. Tests that
 * touch the disk work in a temporary folder of their own.
 */
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Isolation/IsolationError.h"
#include "TarvishCore/Isolation/VoiceProfile.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/ISO8601.h"

#include <gtest/gtest.h>

#include <cmath>

#include <fstream>
#include <sys/stat.h>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Holds none of the optional keys. The lengths are parameters so that a test can make either
// embedding one value too short or too long.
json stored(std::size_t cam = 192, std::size_t ps4 = 192) {
    return {{"version", 1},
            {"cam", std::vector<float>(cam, 0.5f)},
            {"ps4", std::vector<float>(ps4, 0.25f)},
            {"enrolledSeconds", 12.5},
            {"created", "2024-05-01T10:20:30Z"}};
}

TEST(VoiceProfile, LoadsOnlyCompleteProfilesWithTwoEmbeddingsOf192Values) {
    testing::TemporaryFolder folder;
    const auto loads = [&](const json& object) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the load below opens the same path.
        std::ofstream(folder / "p.json") << object.dump();
        return VoiceProfile::load(folder / "p.json");
    };
    EXPECT_TRUE(loads(stored()));
    EXPECT_FALSE(loads(stored(191, 192)));
    EXPECT_FALSE(loads(stored(192, 193)));
    json withoutDate = stored();
    withoutDate.erase("created");
    EXPECT_FALSE(loads(withoutDate));
    json fraction = stored();
    fraction["created"] = "2024-05-01T10:20:30.5Z";
    EXPECT_FALSE(loads(fraction));
    json numberDate = stored();
    numberDate["created"] = 1700000000;
    EXPECT_FALSE(loads(numberDate));
    // Optional keys may be left out or null, but a value of another type spoils the file.
    for (const auto& [key, bad] : {std::pair{"deviceUID", json(5)}, {"deviceName", json(true)}, {"learned", json("yes")}}) {
        json object = stored();
        object[key] = nullptr;
        EXPECT_TRUE(loads(object)) << key;
        object[key] = bad;
        EXPECT_FALSE(loads(object)) << key;
    }
    json tooLarge = stored();
    // 1e300 is valid JSON and a finite double, so the refusal has to come from narrowing it to
    // float, which ends near 3.4e38.
    tooLarge["cam"][3] = 1e300; // no float holds it
    EXPECT_FALSE(loads(tooLarge));
    json version2 = stored();
    version2["version"] = 2;
    version2["unknown"] = true;
    // A higher version and an unknown key do not spoil the file, and the version read is kept.
    EXPECT_EQ(loads(version2)->version, 2);
    EXPECT_FALSE(VoiceProfile::load(folder / "missing.json"));
    std::ofstream(folder / "p.json") << "not json";
    EXPECT_FALSE(VoiceProfile::load(folder / "p.json"));
}

TEST(VoiceProfile, SavesOwnerOnlyAndReadsBackEqual) {
    testing::TemporaryFolder folder;
    const fs::path file = folder / "a/b/VoiceProfiles/p.json";
    const auto profile = VoiceProfile::make(std::vector<float>(192, 0.1f), std::vector<float>(192, 0.2f), 7.25);
    // The text format has no fractions, so a creation time with any would make the comparison
    // after loading fail.
    EXPECT_EQ(profile.created, ISO8601::wholeSeconds(profile.created));
    EXPECT_EQ(profile.version, 1);
    profile.save(file);
    const auto text = Files::read(file).value();
    for (const char* absent : {"deviceUID", "deviceName", "learned"}) EXPECT_EQ(text.find(absent), std::string::npos);
    EXPECT_EQ(VoiceProfile::load(file), profile);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask drops the file type bits that stat reports alongside the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // JSON cannot hold a value that is not a number: such a voice print is refused, not written as null.
    auto broken = profile;
    broken.ps4[7] = std::nanf("");
    EXPECT_THROW(broken.save(file), std::invalid_argument);
    // The refused save must leave the earlier file intact.
    EXPECT_EQ(VoiceProfile::load(file), profile);

    auto learned = profile;
    learned.learned = false;
    EXPECT_NE(learned, profile); // absent is not false
    learned.deviceUID = "mic";
    learned.deviceName = "USB";
    learned.save(file);
    EXPECT_EQ(VoiceProfile::load(file), learned);
}

TEST(IsolationError, DescribesItselfForTheUser) {
    EXPECT_STREQ(IsolationError::modelsMissing().what(), "声纹模型还没下载");
    EXPECT_STREQ(IsolationError::enrollmentTooShort().what(), "录到的说话声太少，请再录一次");
    EXPECT_EQ(IsolationError::enrollmentTooShort().kind(), IsolationError::Kind::enrollmentTooShort);
}

TEST(ISO8601, WritesAndReadsWholeSecondsInUTC) {
    // The extra 900 ms show that formatting cuts the fraction off: the result ends in :30, not
    // :31.
    const auto time = std::chrono::system_clock::from_time_t(1'714'558'830) + std::chrono::milliseconds(900);
    EXPECT_EQ(ISO8601::format(time), "2024-05-01T10:20:30Z");
    EXPECT_EQ(ISO8601::parse("2024-05-01T10:20:30Z"), ISO8601::wholeSeconds(time));
    // February 31 has the right shape but is no date. The years 9999 and 1 are dates, but lie
    // outside a 64-bit clock counting nanoseconds from 1970, which ends in 2262.
    for (const char* text : {"2024-05-01T10:20:30.0Z", "2024-05-01T10:20:30+00:00", "2024-02-31T10:20:30Z",
                             "2024-05-01 10:20:30Z", "2024-5-01T10:20:30Z", "", "9999-12-31T23:59:59Z",
                             "0001-01-01T00:00:00Z"})
        EXPECT_FALSE(ISO8601::parse(text)) << text;
}

} // namespace
} // namespace tarvish
