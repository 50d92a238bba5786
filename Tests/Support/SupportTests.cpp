/*
 * Tests the support code: queues and worker threads, real and virtual timers, files and folders,
 * dates, identifiers, text encodings, URLs and the environment of child programs. Tests with
 * threads wait for the queue with an empty sync() before they read what its tasks wrote. File
 * tests work in temporary folders, and the cache folder of the whole process is redirected before
 * the first test runs.
 */
#include "Support/ManualExecutor.h"
#include "Support/TemporaryFolder.h"
#include "Support/VirtualClock.h"
#include "TarvishCore/Support/Base64.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/InternetDate.h"
#include "TarvishCore/Support/OwnEnvironment.h"
#include "TarvishCore/Support/ScratchFolder.h"
#include "TarvishCore/Support/SerialQueue.h"
#include "TarvishCore/Support/URL.h"
#include "TarvishCore/Support/UTF16.h"
#include "TarvishCore/Support/UUID.h"
#include "TarvishCore/Support/UnixTime.h"
#include "TarvishCore/Support/WorkerTeam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <future>
#include <regex>
#include <sys/stat.h>
#include <thread>

using namespace tarvish;
using namespace std::chrono_literals;

TEST(SerialQueue, RunsTasksOneAtATimeInSubmissionOrder) {
    // These outlive the queue, which is destroyed at the end of the inner block, so no task can
    // touch a variable that is gone. `order` and `overlapped` need no lock as long as the tasks
    // really run one at a time.
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    {
        SerialQueue queue("corvane.test");
        for (int i = 0; i < 200; ++i) {
            queue.post([&, i] {
                // fetch_add returns the value before the addition, so anything but 0 means that
                // another task was still between its two counter steps.
                if (running.fetch_add(1) != 0) overlapped = true;
                order.push_back(i);
                running.fetch_sub(1);
            });
        }
        // The empty task is queued behind the 200 others, so when sync() returns they have all run
        // and `order` can be read here.
        queue.sync([] {});
        EXPECT_EQ(order.size(), 200u);
    }
    EXPECT_FALSE(overlapped);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(SerialQueue, DestructionRunsWhatWasSubmittedAndSyncRethrows) {
    int ran = 0;
    {
        SerialQueue queue("corvane.test");
        for (int i = 0; i < 50; ++i) queue.post([&] { ++ran; });
        // The exception reaches the caller of sync() and the queue keeps working: the 50 tasks
        // before it and the one after it make 51.
        EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
        queue.post([&] { ++ran; });
    }
    EXPECT_EQ(ran, 51);
}

TEST(WorkerTeam, RunsEveryPieceOnceOnItsMembersAndCanBeReused) {
    for (int members : {1, 4}) {
        WorkerTeam team(members);
        for (int job = 0; job < 50; ++job) {
            // 97 pieces do not divide evenly among 4 members (4 times 24 is 96), so a split that
            // loses the remainder would show. One counter per piece catches pieces that are
            // skipped or run twice.
            std::vector<std::atomic<int>> runs(97);
            std::vector<std::atomic<int>> byMember(static_cast<std::size_t>(members));
            team.forEach(97, [&](int index, int member) {
                runs[static_cast<std::size_t>(index)]++;
                byMember[static_cast<std::size_t>(member)]++;
            });
            for (const auto& count : runs) ASSERT_EQ(count, 1);
            // How the pieces are shared out is left open; only the sum over the members has to be
            // 97. The index into byMember also relies on member numbers running from 0 to members
            // - 1.
            int total = 0;
            for (const auto& count : byMember) total += count;
            ASSERT_EQ(total, 97);
        }
        // With no pieces the call has to return without running the function.
        team.forEach(0, [](int, int) { FAIL() << "no piece to run"; });
    }
}

TEST(WorkerTeam, RethrowsAFailedPieceAfterTheOthersStopped) {
    WorkerTeam team(3);
    std::atomic<int> running{0}, after{0};
    EXPECT_THROW(team.forEach(1000,
                              [&](int index, int) {
                                  running++;
                                  if (index == 5) {
                                      // Counted out before the throw, because the line at the end
                                      // of the piece is not reached. Otherwise the counter would
                                      // stay at 1 and the check below would fail for the wrong
                                      // reason.
                                      running--;
                                      throw std::runtime_error("piece failed");
                                  }
                                  // Keeps the other members busy for a while, so that some are
                                  // likely to be inside a piece when number 5 fails.
                                  std::this_thread::sleep_for(100us);
                                  running--;
                              }),
                 std::runtime_error);
    // Zero shows that forEach() did not return while a piece was still running, which matters
    // because the pieces refer to locals of the caller. The next call shows that the team can be
    // used after a failure.
    EXPECT_EQ(running, 0);
    team.forEach(10, [&](int, int) { after++; });
    EXPECT_EQ(after, 10);
}

TEST(SystemClock, TimersFireOnTheirExecutorUntilCancelled) {
    SerialQueue queue("corvane.timer");
    std::promise<void> fired;
    auto once = SystemClock::shared().schedule(5ms, false, queue, [&] { fired.set_value(); });
    // Five seconds is only an upper limit for a slow machine; the wait ends as soon as the timer
    // fires.
    EXPECT_EQ(fired.get_future().wait_for(5s), std::future_status::ready);

    std::atomic<int> ticks{0};
    auto repeating = SystemClock::shared().schedule(2ms, true, queue, [&] { ++ticks; });
    while (ticks.load() < 3) std::this_thread::sleep_for(1ms);
    // Dropping the handle cancels the timer. A tick may already be on the queue or running at that
    // moment, so the sync() lets it finish before the count is taken as final.
    repeating.reset();
    queue.sync([] {});
    const int afterCancel = ticks.load();
    // Ten periods of the 2 ms timer, enough for a timer that is still alive to show itself.
    std::this_thread::sleep_for(20ms);
    queue.sync([] {});
    EXPECT_EQ(ticks.load(), afterCancel);

    std::atomic<bool> cancelledRan{false};
    auto cancelled = SystemClock::shared().schedule(1ms, false, queue, [&] { cancelledRan = true; });
    cancelled->cancel();
    std::this_thread::sleep_for(20ms);
    queue.sync([] {});
    EXPECT_FALSE(cancelledRan);
}

TEST(VirtualClock, AdvancesTimeAndPostsDueActionsInOrder) {
    tarvish::testing::VirtualClock clock;
    tarvish::testing::ManualExecutor executor;
    const auto start = clock.now();
    std::vector<std::string> fired;
    auto repeating = clock.schedule(10s, true, executor, [&] { fired.push_back("tick"); });
    auto once = clock.schedule(15s, false, executor, [&] { fired.push_back("once"); });
    auto dropped = clock.schedule(5s, false, executor, [&] { fired.push_back("dropped"); });
    // Destroying the handle cancels this one, so nothing is due at 5 s.
    dropped.reset();

    clock.advance(9s);
    EXPECT_EQ(executor.runUntilIdle(), 0u);
    // One step from 9 s to 30 s passes several due times: ticks at 10, 20 and 30 s and the single
    // action at 15 s. They must be posted in order of time, not timer by timer.
    clock.advance(21s);
    EXPECT_EQ(clock.now() - start, 30s);
    executor.runUntilIdle();
    EXPECT_EQ(fired, (std::vector<std::string>{"tick", "once", "tick", "tick"}));

    // A timer cancelled after its action was posted does not run it.
    clock.advance(10s);
    repeating->cancel();
    // The task posted at 40 s still runs and is counted, but it finds its timer cancelled and
    // skips the action, so `fired` stays at 4.
    EXPECT_EQ(executor.runUntilIdle(), 1u);
    EXPECT_EQ(fired.size(), 4u);
    EXPECT_EQ(clock.activeTimers(), 0u);
}

TEST(Files, AtomicWriteReplacesContentWithOwnerOnlyFile) {
    tarvish::testing::TemporaryFolder folder;
    const auto file = folder / "state.json";
    Files::writeAtomically(file, "first");
    Files::writeAtomically(file, "second");
    EXPECT_EQ(Files::read(file), "second");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    // A missing parent folder is an error and is not created on the way. Reading is milder: a
    // missing file and a folder both give nothing.
    EXPECT_THROW(Files::writeAtomically(folder / "missing" / "x", "y"), std::system_error);
    EXPECT_FALSE(Files::read(folder / "missing.json"));
    EXPECT_FALSE(Files::read(folder.path()));
}

TEST(Files, PrivateDirectoryIsCreatedWithParentsAndMode0700) {
    tarvish::testing::TemporaryFolder folder;
    const auto nested = folder / "a" / "b";
    Files::createPrivateDirectory(nested);
    struct stat info {};
    ASSERT_EQ(::stat(nested.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Opens the folder to everyone first, so that the second call has something to narrow.
    std::filesystem::permissions(nested, std::filesystem::perms::all);
    Files::createPrivateDirectory(nested); // an existing folder is narrowed again
    ASSERT_EQ(::stat(nested.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Files, AReplacementTakesThePlaceOnlyWhenCommitted) {
    tarvish::testing::TemporaryFolder folder;
    const auto file = folder / "backup.zip";
    Files::writeAtomically(file, "old");
    {
        Files::Replacement dropped(file);
        Files::writeAll(dropped.descriptor(), "half", dropped.temporaryPath());
    }
    EXPECT_EQ(Files::read(file), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    Files::Replacement kept(file);
    Files::writeAll(kept.descriptor(), "new", kept.temporaryPath());
    // The name is taken, so the commit is refused and reports that by its result, not by an
    // exception.
    EXPECT_FALSE(kept.commitIfAbsent());
    EXPECT_EQ(Files::read(file), "old");

    Files::Replacement added(folder / "fresh.wav");
    Files::writeAll(added.descriptor(), "new", added.temporaryPath());
    EXPECT_TRUE(added.commitIfAbsent());
    EXPECT_EQ(Files::read(folder / "fresh.wav"), "new");
    // `kept` and `added` are both still alive here, so a count of two, backup.zip and fresh.wav,
    // shows that neither has a temporary file left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(InternetDate, CutsToWholeSecondsUnlessMillisecondsAreAsked) {
    using namespace std::chrono;
    // 999 ms is the case that tells cutting from rounding: rounded, the seconds would read 10 and
    // not 09.
    const auto time = sys_days{2026y / March / 1} + 8h + 5min + 9s + 999ms;
    EXPECT_EQ(InternetDate::format(time), "2026-03-01T08:05:09Z");
    EXPECT_EQ(InternetDate::format(time, true), "2026-03-01T08:05:09.999Z");
}

// Dates from a damaged or crafted file: converting one past the clock's range would be undefined.
TEST(UnixTime, DatesBeyondTheKeptSpanAreClampedToItsEnds) {
    using namespace std::chrono;
    // The span reaches about 146 years to either side of 1970, hence the years 2116 and 1823.
    const auto latest = UnixTime::date(UnixTime::maxSeconds), earliest = UnixTime::date(-UnixTime::maxSeconds);
    EXPECT_EQ(year_month_day(floor<days>(latest)).year(), 2116y);
    EXPECT_EQ(year_month_day(floor<days>(earliest)).year(), 1823y);
    const struct Case {
        double stored;
        system_clock::time_point read;
    } cases[] = {
        {1'700'000'000.5, system_clock::time_point(1'700'000'000'500ms)},
        {1e300, latest},
        {HUGE_VAL, latest},
        {-1e19, earliest},
        {-HUGE_VAL, earliest},
        {std::nan(""), system_clock::time_point()},
    };
    // A half second survives as 500 ms, values too large and the infinities land on the nearer
    // end, and NaN, which has no nearer end, reads as the epoch.
    for (const Case& c : cases) EXPECT_EQ(UnixTime::date(c.stored), c.read) << c.stored;
}

TEST(UUID, RandomVersionFourInCanonicalUpperCase) {
    // The third group starts with the version, 4, and the fourth with 8, 9, A or B, the standard
    // variant. Lower-case digits do not match.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    const std::string first = randomUUIDString();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_NE(first, randomUUIDString());
}

// This process's cache folder is a temporary one, set before anything reads the standard folders.
const tarvish::testing::TemporaryFolder caches;
// Objects of one source file are initialised in the order of their definition, so the folder
// exists before its path goes into the environment. The result is kept for the test below to
// assert.
const bool cachesInPlace = ::setenv("XDG_CACHE_HOME", caches.path().c_str(), 1) == 0;

TEST(ScratchFolder, IsAFreshPrivateFolderInTheCacheFolderRemovedWithItsContent) {
    ASSERT_TRUE(cachesInPlace);
    std::filesystem::path kept;
    {
        // The same prefix twice must still give two different folders.
        ScratchFolder first("corvane-export-");
        ScratchFolder second("corvane-export-");
        EXPECT_NE(first.path(), second.path());
        EXPECT_EQ(first.path().parent_path(), caches / "Corvane");
        EXPECT_EQ(first.path().filename().string().rfind("corvane-export-", 0), 0u);
        // The shared parent is checked as well as the scratch folder: each must be open to its
        // owner alone.
        for (const auto& folder : {caches / "Corvane", first.path()}) {
            struct stat info {};
            ASSERT_EQ(::stat(folder.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
        }
        std::filesystem::create_directories(first / "audio");
        Files::writeAtomically(first / "audio" / "A.wav", "x");
        // The path is copied because the object that knows it ends with this block.
        kept = first.path();
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
    // Only the scratch folders go; their parent stays, and is empty as long as nothing else in
    // this process leaves files there.
    EXPECT_TRUE(std::filesystem::is_empty(caches / "Corvane"));
}

TEST(Base64, RoundTripsAndRefusesMalformedText) {
    // Lengths 0 to 3 cover each form of padding: none, two signs, one sign and none again. The
    // last string holds a zero byte, so its length has to be given.
    for (std::string bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                              std::string("\0\xff\x10 binary", 10)})
        EXPECT_EQ(Base64::decode(Base64::encode(bytes)), bytes);
    EXPECT_EQ(Base64::encode("Corvane"), "Q29ydmFuZQ==");
    // Three characters are not a full group of four, and in the next text the star is outside the
    // alphabet.
    EXPECT_FALSE(Base64::decode("abc"));
    EXPECT_FALSE(Base64::decode("a*c="));
}

TEST(Base64, URLSafeFormSwapsTheTwoSymbolsAndDropsPadding) {
    // 0xfb 0xff encodes to "+/8=" in the standard alphabet.
    EXPECT_EQ(Base64::encodeURLSafe("\xfb\xff"), "-_8");
    // Seven bytes leave one over after two groups of three, so the standard form ends in two
    // padding signs, which are missing here.
    EXPECT_EQ(Base64::encodeURLSafe("Corvane"), "Q29ydmFuZQ");
    EXPECT_EQ(Base64::encodeURLSafe(""), "");
}

TEST(URL, ParsesComponentsAndKeepsTheTextAsWritten) {
    auto url = URL::parse("HTTPS://user:pw@relay.example:8443/v1/messages?x=1#f");
    ASSERT_TRUE(url);
    // The scheme keeps its capitals; a caller that compares it has to allow for that.
    EXPECT_EQ(url->scheme(), "HTTPS");
    EXPECT_EQ(url->host(), "relay.example");
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->password(), "pw");
    EXPECT_EQ(url->query(), "x=1");
    EXPECT_EQ(url->fragment(), "f");
    EXPECT_EQ(url->path(), "/v1/messages");
    EXPECT_EQ(url->text(), "HTTPS://user:pw@relay.example:8443/v1/messages?x=1#f");
    // In turn: empty text, no scheme, an empty scheme, a leading space and a space inside the
    // host.
    for (const char* bad : {"", "relay.example/v1", "://x", " https://x", "https://exa mple.com"})
        EXPECT_FALSE(URL::parse(bad)) << bad;
}

TEST(UTF16, MeasuresAndCutsInUnitsWithoutSplittingACharacter) {
    const std::string text = "a😀b世"; // units: a 1, 😀 2, b 1, 世 1
    EXPECT_EQ(UTF16::length(text), 5);
    EXPECT_EQ(UTF16::characterCount(text), 4);
    // Two units would end in the middle of the emoji's surrogate pair, so the whole character is
    // left out and the result is one unit shorter than allowed.
    EXPECT_EQ(UTF16::prefix(text, 2), "a");
    EXPECT_EQ(UTF16::prefix(text, 3), "a😀");
    EXPECT_EQ(UTF16::suffix(text, 4), "😀b世");
    // The same from the other end: the third unit from the back is the second half of the emoji,
    // so only the two characters after it are kept.
    EXPECT_EQ(UTF16::suffix(text, 3), "b世");
    EXPECT_EQ(UTF16::suffix(text, 0), "");
}

// A variable set for the process's own libraries is not handed to the user's programs: they get the
// session's value, or none when the session had none.
TEST(OwnEnvironment, TheUsersProgramsGetTheSessionsValues) {
    ::setenv("CORVANE_TEST_SESSION_SET", "session", 1);
    ::unsetenv("CORVANE_TEST_SESSION_UNSET");
    OwnEnvironment::set("CORVANE_TEST_SESSION_SET", "own");
    OwnEnvironment::set("CORVANE_TEST_SESSION_UNSET", "own");
    // A second set() must not take the first "own" for the session's value; what is remembered
    // stays "session".
    OwnEnvironment::set("CORVANE_TEST_SESSION_SET", "own again");
    EXPECT_STREQ(std::getenv("CORVANE_TEST_SESSION_SET"), "own again");
    EXPECT_STREQ(std::getenv("CORVANE_TEST_SESSION_UNSET"), "own");
    std::vector<std::string> given;
    const auto environment = OwnEnvironment::forUserPrograms();
    // Checked before the loop, which stops only at the null pointer that ends the list.
    ASSERT_EQ(environment.back(), nullptr);
    for (char* const* entry = environment.data(); *entry; ++entry)
        if (std::string_view(*entry).starts_with("CORVANE_TEST_SESSION_")) given.emplace_back(*entry);
    // The variable the session did not have is absent altogether, not present with an empty value.
    EXPECT_EQ(given, std::vector<std::string>{"CORVANE_TEST_SESSION_SET=session"});
    EXPECT_NE(std::getenv("HOME"), nullptr);
    EXPECT_GE(environment.size(), 2u); // the rest is passed on
}
