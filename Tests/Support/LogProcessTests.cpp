// The process-wide log, in this executable pointed at a temporary folder, and the log as two processes
// write it at once.

#include "Support/ChildProcess.h"
#include "Support/LogWriterMessage.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/LogFile.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include "Support/BuildTree.h"

namespace tarvish {
namespace {

namespace fs = std::filesystem;

// A file that cannot be read gives no lines, just like an empty one, so callers must check the
// count. A last line without its newline is returned like the others.
std::vector<std::string> linesOf(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream content(Files::read(file).value_or(""));
    for (std::string line; std::getline(content, line);) lines.push_back(line);
    return lines;
}

// "<time> <message>", or nothing when the line does not have that form.
std::optional<std::pair<std::string, std::string>> splitLine(const std::string& line) {
    // Static, so the pattern is compiled once. regex_match must cover the whole line, so anything
    // before the stamp makes it fail; the message itself may be empty.
    static const std::regex form(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (.*))");
    std::smatch match;
    if (!std::regex_match(line, match, form)) return std::nullopt;
    return std::pair{match[1].str(), match[2].str()};
}

TEST(Log, WritesLinesOfTwoThreadsInSubmissionOrderStampedAtTheCall) {
    // Lower bound for the first stamp. It comes from the same formatter as the expected stamps, so
    // the two compare as text.
    const std::string before = Log::formatTime(std::chrono::system_clock::now());
    constexpr int rounds = 200;
    std::mutex mutex;
    std::condition_variable turnChanged;
    int turn = 0;
    // The threads take turns, so the submission order is known: 0, 1, 0, 1, ...
    auto takeTurns = [&](int self) {
        for (int round = 0; round < rounds; ++round) {
            std::unique_lock lock(mutex);
            // The predicate covers both spurious wake-ups and a notification sent before this
            // thread began to wait.
            turnChanged.wait(lock, [&] { return turn == self; });
            // The mutex is still held here, so the two threads' calls cannot overlap and the order
            // of the turns is the order of submission.
            Log::info("ordering thread " + std::to_string(self) + " round " + std::to_string(round));
            turn = 1 - self;
            turnChanged.notify_all();
        }
    };
    std::thread first(takeTurns, 0);
    std::thread second(takeTurns, 1);
    first.join();
    second.join();
    // Lines may still be queued after the threads have ended; without the flush the file could be
    // read too early.
    Log::flushForTesting();
    const std::string after = Log::formatTime(std::chrono::system_clock::now());

    std::vector<std::string> messages;
    std::string previousTime = before;
    for (const std::string& line : linesOf(Log::url())) {
        auto parts = splitLine(line);
        ASSERT_TRUE(parts) << line;
        // The log belongs to the whole process, so lines of other tests may be in it. They are
        // skipped before the time check because they can be older than `before`.
        if (parts->second.rfind("ordering ", 0) != 0) continue;
        // The stamps follow the calls: ISO times in UTC sort as text.
        EXPECT_LE(previousTime, parts->first);
        previousTime = parts->first;
        messages.push_back(parts->second);
    }
    EXPECT_LE(previousTime, after);
    ASSERT_EQ(messages.size(), 2u * rounds);
    // Even positions belong to thread 0 and odd ones to thread 1: index 5 must be thread 1, round
    // 2.
    for (int index = 0; index < 2 * rounds; ++index)
        EXPECT_EQ(messages[index], "ordering thread " + std::to_string(index % 2) + " round " +
                                       std::to_string(index / 2));
}

TEST(Log, TrimsItsOwnFolderWhenNoFolderIsGiven) {
    // Makes sure that the log file and its folder exist before the test puts a file beside it and
    // changes its date.
    Log::info("trim test");
    Log::flushForTesting();
    const fs::path folder = Log::url().parent_path();
    const fs::path stale = folder / "stale.txt";
    { std::ofstream(stale) << "old"; }
    const auto now = std::chrono::system_clock::now();
    const auto longAgo = std::chrono::file_clock::from_sys(now - std::chrono::hours(24 * 31));
    // The stream that wrote the file was closed at the end of its braces, so no late write can
    // refresh the time set here.
    fs::last_write_time(stale, longAgo);
    // The log file gets the same old date, so its survival below shows that age alone does not
    // remove it.
    fs::last_write_time(Log::url(), longAgo);

    EXPECT_EQ(Log::trimDirectory(std::nullopt, 10'000'000, 30, now), 1);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(Log::url()));
}

const fs::path logWriter = tarvish::testing::buildTree::logWriter;

// A child process gets a fresh state folder, so its first line has to create everything. Inside
// this namespace `testing::` means tarvish::testing, not the GoogleTest namespace.
TEST(LogInANewProcess, FirstLineCreatesThePrivateFolderAndTheFile) {
    testing::TemporaryFolder state;
    testing::ChildProcess writer(logWriter, {"first", "1"}, {{"XDG_STATE_HOME", state.path()}});
    ASSERT_EQ(writer.finish().exitCode, 0);

    const fs::path folder = state / "Corvane";
    // The mask keeps the nine permission bits; a single bit for group or others fails the
    // comparison.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    const auto lines = linesOf(folder / "corvane.log");
    ASSERT_EQ(lines.size(), 1u);
    auto parts = splitLine(lines[0]);
    ASSERT_TRUE(parts) << lines[0];
    // Index 0 gives a fill of 1 + 0 characters, so the expected message is "first 0000 a".
    EXPECT_EQ(parts->second, testing::logWriterMessage("first", 0));
}

// A line has at most 3000 fill characters and 33 more for stamp, tag, index, spaces and newline,
// so the 1000 lines take at most about 3 MB. Raising the count brings the file closer to rotation.
TEST(LogInTwoProcesses, AppendsWholeLinesOfBothToTheOneFile) {
    // Below the rotation size together, so that every line stays in the one file.
    constexpr int count = 500;
    testing::TemporaryFolder state;
    const std::map<std::string, std::string> environment{{"XDG_STATE_HOME", state.path()}};
    testing::ChildProcess writerA(logWriter, {"A", std::to_string(count)}, environment);
    testing::ChildProcess writerB(logWriter, {"B", std::to_string(count)}, environment);
    // Both writers are started before either input is closed, so that their writing overlaps
    // instead of one finishing during the other's start.
    writerA.closeInput();
    writerB.closeInput();
    ASSERT_EQ(writerA.finish().exitCode, 0);
    ASSERT_EQ(writerB.finish().exitCode, 0);

    const fs::path file = state / "Corvane" / "corvane.log";
    EXPECT_FALSE(fs::exists(LogFile::backupFor(file)));
    std::map<std::string, int> nextIndex{{"A", 0}, {"B", 0}};
    for (const std::string& line : linesOf(file)) {
        auto parts = splitLine(line);
        ASSERT_TRUE(parts) << line.substr(0, 80);
        const std::string tag = parts->second.substr(0, 1);
        // Checked before the map is indexed, since operator[] would add an unknown tag with index
        // 0 instead of failing.
        ASSERT_TRUE(nextIndex.count(tag)) << line.substr(0, 80);
        // Each process writes its own lines in order, so each line is the next one of its writer.
        ASSERT_EQ(parts->second, testing::logWriterMessage(tag, nextIndex[tag])) << line.substr(0, 80);
        ++nextIndex[tag];
    }
    // The loop notices a gap only when a later line of the same writer follows; the totals also
    // catch lines missing at the end.
    EXPECT_EQ(nextIndex["A"], count);
    EXPECT_EQ(nextIndex["B"], count);
}

} // namespace
} // namespace tarvish
