/*
 * Checks the log file's rotation and appending, the timestamp format and the trimming of a log
 * folder, all against real files in a temporary folder. Rotation and trimming are driven by tables
 * of cases placed on and just past each limit, so that a comparison that is off by one fails. The
 * trim cases get their file ages by setting modification times against a `now` that is also passed
 * to the call, so the clock's progress does not matter.
 */
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/LogFile.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <optional>
#include <set>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void writeFile(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// A marker instead of an empty string, so that an unreadable file cannot pass for an empty one.
std::string contentOf(const fs::path& path) { return Files::read(path).value_or("<missing>"); }

struct RotationCase {
    std::uintmax_t sizeBefore;
    bool rotates;
};

class LogFileRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(LogFileRotation, RotatesOnlyAFileLargerThanTheLimit) {
    testing::TemporaryFolder folder;
    LogFile log(folder / "corvane.log");
    writeFile(log.file(), "");
    // Growing the file this way fills it with zero bytes, so the size is exact and the appended
    // line is easily told from what came before.
    fs::resize_file(log.file(), GetParam().sizeBefore);
    writeFile(log.backup(), "older backup\n");

    log.append("next line\n");

    if (GetParam().rotates) {
        // The backup now has the old log's size, which shows that the log took the place of the
        // older backup.
        EXPECT_EQ(fs::file_size(log.backup()), GetParam().sizeBefore);
        EXPECT_EQ(contentOf(log.file()), "next line\n");
    } else {
        // "next line\n" is 10 bytes long.
        EXPECT_EQ(fs::file_size(log.file()), GetParam().sizeBefore + 10);
        EXPECT_EQ(contentOf(log.file()).substr(GetParam().sizeBefore), "next line\n");
        EXPECT_EQ(contentOf(log.backup()), "older backup\n");
    }
}

// The size before the append decides: 2,000,000 bytes do not rotate although the new line takes
// the file to 2,000,010, while 2,000,001 bytes do.
INSTANTIATE_TEST_SUITE_P(AtTheLimit, LogFileRotation,
                         ::testing::Values(RotationCase{2'000'000, false}, RotationCase{2'000'001, true}));

TEST(LogFile, BackupSitsBesideTheLogWithTheNumberBeforeTheExtension) {
    EXPECT_EQ(LogFile::backupFor("/state/Corvane/corvane.log"), fs::path("/state/Corvane/corvane.1.log"));
}

TEST(LogFile, CreatesAMissingFileAndAppendsLaterLines) {
    testing::TemporaryFolder folder;
    LogFile log(folder / "corvane.log");
    log.append("first\n");
    log.append("second\n");
    EXPECT_EQ(contentOf(log.file()), "first\nsecond\n");
    EXPECT_FALSE(fs::exists(log.backup()));
}

TEST(LogFile, DropsLinesWhileItsFolderIsMissingAndWritesAgainOnceItIsBack) {
    testing::TemporaryFolder folder;
    LogFile log(folder / "Corvane" / "corvane.log");
    log.append("lost\n");
    EXPECT_FALSE(fs::exists(folder / "Corvane"));

    fs::create_directory(folder / "Corvane");
    // The same LogFile object recovers by itself, and the line dropped earlier is not kept for
    // later: the file holds only "kept".
    log.append("kept\n");
    EXPECT_EQ(contentOf(log.file()), "kept\n");
}

TEST(LogTime, IsUtcWithMilliseconds) {
    using namespace std::chrono;
    // A local zone far from UTC, so that local time cannot pass for UTC.
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    // In POSIX notation CST-8 is eight hours ahead of UTC, so local time would read 16:05:09. The
    // extra 999 us must be cut off, not rounded up to .043.
    const auto time = sys_days{2026y / March / 1} + 8h + 5min + 9s + 42ms + 999us;
    EXPECT_EQ(Log::formatTime(time), "2026-03-01T08:05:09.042Z");
    EXPECT_EQ(Log::formatTime(sys_days{1999y / December / 31} + 23h + 59min + 59s + 999ms),
              "1999-12-31T23:59:59.999Z");
}

// One entry of a folder to trim: a regular file, or a folder when `size` is absent.
struct Entry {
    std::string name;
    std::optional<std::uintmax_t> size;
    std::chrono::seconds age;
};

struct TrimCase {
    // Becomes part of the GoogleTest name, so it must be unique and hold only letters and digits.
    std::string description;
    std::vector<Entry> entries;
    std::int64_t maxBytes;
    int removed;
    std::set<std::string> remaining;
};

class LogTrim : public ::testing::TestWithParam<TrimCase> {};

constexpr std::chrono::seconds days(int count) { return std::chrono::hours(24 * count); }

TEST_P(LogTrim, RemovesWhatIsTooOldThenOldestFirstWhatIsTooMuch) {
    testing::TemporaryFolder folder;
    // Whole seconds, so that the file times hold `now - age` exactly.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    for (const Entry& entry : GetParam().entries) {
        const fs::path path = folder / entry.name;
        if (entry.size) {
            writeFile(path, "");
            fs::resize_file(path, *entry.size);
        } else {
            fs::create_directory(path);
        }
        // Set last, because creating and resizing the file would renew its time.
        fs::last_write_time(path, std::chrono::file_clock::from_sys(now - entry.age));
    }

    // The age limit is 30 days in each case, which is why the ages in the table lie around that
    // number.
    EXPECT_EQ(Log::trimDirectory(folder.path(), GetParam().maxBytes, 30, now), GetParam().removed);

    std::set<std::string> remaining;
    // The iterator also lists names that begin with a dot, so a hidden file left behind would fail
    // the comparison.
    for (const auto& entry : fs::directory_iterator(folder.path())) remaining.insert(entry.path().filename());
    EXPECT_EQ(remaining, GetParam().remaining);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogTrim,
    ::testing::Values(
        TrimCase{"OnlyTheOlderFileGoesWhenTheTotalIsTooLarge",
                 {{"corvane.log", 6'000'000, days(1)}, {"older.log", 3'000'000, days(3)},
                  {"newer.log", 2'000'000, days(2)}},
                 10'000'000, 1, {"corvane.log", "newer.log"}},
        TrimCase{"OldFilesGoEvenUnderTheSizeLimitButFoldersStay",
                 {{"old.log", 10, days(31)}, {".hidden-old", 10, days(40)}, {"young.log", 10, days(29)},
                  {"Archive", std::nullopt, days(400)}},
                 10'000'000, 2, {"young.log", "Archive"}},
        TrimCase{"AFileExactlyAtTheAgeLimitStays",
                 {{"at-limit.log", 10, days(30)}, {"past-limit.log", 10, days(30) + std::chrono::seconds(1)}},
                 10'000'000, 1, {"at-limit.log"}},
        TrimCase{"ATotalExactlyAtTheSizeLimitStays",
                 {{"a.log", 5'000'000, days(2)}, {"b.log", 5'000'000, days(1)}}, 10'000'000, 0,
                 {"a.log", "b.log"}},
        TrimCase{"RemovalBySizeStopsOnceTheTotalFits",
                 {{"a.log", 4'000'000, days(10)}, {"b.log", 3'000'000, days(5)}, {"c.log", 3'000'000, days(1)}},
                 7'000'000, 1, {"b.log", "c.log"}},
        TrimCase{"TheLogAndItsBackupAreSparedButCount",
                 {{"corvane.log", 6'000'000, days(100)}, {"corvane.1.log", 5'000'000, days(100)},
                  {"other.log", 1, std::chrono::seconds(0)}},
                 10'000'000, 1, {"corvane.log", "corvane.1.log"}}),
    [](const auto& info) { return info.param.description; });

TEST(LogTrim, AMissingFolderRemovesNothing) {
    testing::TemporaryFolder folder;
    // Zero limits are the strictest, yet an absent folder must give a count of 0 rather than an
    // exception.
    EXPECT_EQ(Log::trimDirectory(folder / "absent", 0, 0, std::chrono::system_clock::now()), 0);
}

} // namespace
} // namespace tarvish
