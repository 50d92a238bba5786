// The engine client against a scripted helper process, on a manual queue and virtual time: lazy start,
// order, retry on a new helper, failures, reply mapping, idle release and stopping.

#include "Support/ManualExecutor.h"
#include "Support/TemporaryFolder.h"
#include "Support/VirtualClock.h"
#include "TarvishCore/Engine/RemoteEngine.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include "Support/BuildTree.h"

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

const fs::path scriptedHelper{tarvish::testing::buildTree::scriptedHelper};

// The tests drive the engine by hand. script() decides how helper processes behave, make() builds
// an engine on the executors and clock below, and run() carries out what was queued. What happened
// is then read back from two files: requests() shows what helpers received, log() what the client
// reported.
class RemoteEngineTest : public ::testing::Test {
protected:
    // The variable must be set before a helper starts, since the child process inherits it and
    // finds both its script and its working folder through it.
    void SetUp() override {
        ::setenv("CORVANE_TEST_HELPER_SCRIPT", (folder / "script.json").c_str(), 1);
        // One empty behaviour gives default replies, and it repeats for later helpers.
        script({json::object()});
        Log::flushForTesting();
        // The log file outlives a single test, so its present length is kept and log() returns
        // just what is added afterwards.
        logStart = Files::read(Log::url()).value_or("").size();
    }
    void TearDown() override { engine.reset(); }

    // A helper reads the script once, at its start, so a rewrite changes only helpers started
    // later. Helper n takes entry min(n, size) - 1: with two entries, helpers 2 and 3 both use the
    // second. The temporary stream closes at the end of the statement, so the file is complete
    // before a helper can open it.
    void script(const std::vector<json>& instances) {
        std::ofstream(folder / "script.json") << json{{"instances", instances}}.dump();
    }
    // The reply limit runs in real time, unlike the idle and waiting times, which follow the
    // virtual clock. An engine made earlier in the same test is destroyed only after its successor
    // has been built, so tests that need the old one gone first call engine.reset().
    void make(const fs::path& executable = scriptedHelper, std::chrono::milliseconds replyLimit = 20s) {
        engine = std::make_unique<RemoteEngine>(executable, delivery,
                                                RemoteEngine::Context{clock, queue, background, replyLimit});
    }
    // Runs the queued exchanges and then the deliveries.
    void run() {
        // The sum runs both executors in a pass, and the loop ends after a pass in which neither
        // had work. A delivered callback that queues another exchange is therefore served too.
        while (queue.runUntilIdle() + delivery.runUntilIdle() > 0) {
        }
    }
    // Returns one "<instance> <op> <samples>" line per request, in the order the helpers read
    // them. A request whose helper dies on its control frame leaves no line, and a missing file
    // gives an empty list.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::istringstream in(Files::read(folder / "requests.log").value_or(""));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string log() const {
        Log::flushForTesting();
        // substr throws when logStart lies beyond the end of the text, so the offset must come
        // from this same file.
        return Files::read(Log::url()).value_or("").substr(logStart);
    }
    // Lists helper processes in the order they were started, taken from the log. Its size tells
    // how often a helper was started since logStart, which is how the tests detect a retry.
    std::vector<pid_t> startedHelpers() const {
        std::vector<pid_t> pids;
        const std::string text = log();
        // The pattern depends on the exact wording of the client's log line; if that wording
        // changes, the list comes back empty.
        const std::regex started("engine helper started \\(pid (\\d+)\\)");
        for (std::sregex_iterator match(text.begin(), text.end(), started), end; match != end; ++match)
            pids.push_back(std::stoi((*match)[1]));
        return pids;
    }
    // Signal 0 delivers nothing and only checks that the process can be found. An error other than
    // ESRCH, such as a missing permission, still means it exists. A process that has ended but has
    // not been reaped also counts as existing, so false proves both.
    static bool exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }
    // Waits at most 10 seconds of real time for what another process does.
    template <typename Condition>
    static bool eventually(Condition condition) {
        // Other processes do not follow the virtual clock, hence the steady clock here. The
        // condition is tried before the first sleep, so one that already holds costs no time.
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(5ms))
            if (condition()) return true;
        return false;
    }

    // Sends one recording and runs the executors until the answer has been delivered. A failure
    // stays inside the outcome and is thrown by its get(), so callers can inspect either result.
    RemoteEngine::Outcome<RemoteEngine::Transcription> transcribe(std::vector<float> samples,
                                                                  RemoteEngine::ProgressHandler progress = nullptr) {
        std::optional<RemoteEngine::Outcome<RemoteEngine::Transcription>> result;
        engine->transcribe(std::move(samples), false, 1.0, std::nullopt, std::nullopt, std::move(progress),
                           [&](auto outcome) { result = outcome; });
        run();
        // value() throws if the callback did not run, so a lost answer fails the test here.
        return result.value();
    }

    testing::TemporaryFolder folder;
    testing::VirtualClock clock;
    testing::ManualExecutor queue;
    testing::ManualExecutor delivery;
    testing::ManualExecutor background;
    // Declared after the clock and executors that it is given, so it is destroyed before them.
    std::unique_ptr<RemoteEngine> engine;
    std::size_t logStart = 0;
};

TEST_F(RemoteEngineTest, StartsTheHelperOnTheFirstRequestAndKeepsTheOrderOfTheCalls) {
    make();
    // Building the engine starts no process; the first exchange that runs does.
    EXPECT_FALSE(engine->isRunning());
    EXPECT_TRUE(startedHelpers().empty());
    engine->warmUp(true, false);
    engine->isolationStart("s", "mic");
    // An empty feed is dropped: the expected requests below hold a single isoFeed, the one with
    // 800 samples.
    engine->isolationFeed("s", {});
    engine->isolationFeed("s", std::vector<float>(800, 0.1f));
    std::optional<RemoteEngine::Outcome<RemoteEngine::Transcription>> result;
    engine->transcribe(std::vector<float>(16000, 0.2f), true, 1.0, "mic", "s", nullptr,
                       [&](auto outcome) { result = outcome; });
    // Queued after the transcription, so it must also reach the helper after it; overtaking would
    // cancel the session that the transcription names.
    engine->isolationCancel("s");
    EXPECT_FALSE(result); // delivered only through the delivery executor
    run();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->get().primary.text, "scripted");
    // The helper counts samples as audio bytes divided by 4, so 800 floats arrive as 3,200 bytes
    // and are logged as 800. warmUp appears as "load".
    EXPECT_EQ(requests(), (std::vector<std::string>{"1 load 0", "1 isoStart 0", "1 isoFeed 800", "1 transcribe 16000",
                                                    "1 isoCancel 0"}));
    EXPECT_EQ(startedHelpers().size(), 1u);
    EXPECT_TRUE(engine->isRunning());
}

TEST_F(RemoteEngineTest, AHelperThatDiesInTheMiddleOfARequestIsReplacedAndTheRequestSentOnceMore) {
    // The first helper dies before it reads the audio, so the client's write meets a closed pipe.
    script({{{"crashOn", "transcribe"}}, json::object()});
    make();
    // 400,000 samples are 1,600,000 bytes, far more than a pipe buffers by default, so the write
    // cannot finish before the helper is gone.
    const auto result = transcribe(std::vector<float>(400'000, 0.25f));
    EXPECT_EQ(result.get().primary.text, "scripted");
    // The first helper is killed before it records the request, so only the second one's line is
    // there, with the full recording sent again.
    EXPECT_EQ(requests(), (std::vector<std::string>{"2 transcribe 400000"}));
    const auto pids = startedHelpers();
    // Stops the test here unless there are two pids, because both are indexed below.
    ASSERT_EQ(pids.size(), 2u);
    const std::string text = log();
    EXPECT_NE(text.find("engine helper request failed (attempt 1): "), std::string::npos);
    EXPECT_NE(text.find("engine helper stopped (pid " + std::to_string(pids[0]) + ")"), std::string::npos);
    EXPECT_EQ(text.find("attempt 2"), std::string::npos);
    // The failure must be logged before the replacement starts. Both searches are known to find
    // something: the first was checked above, and the second pid was itself read from the log.
    EXPECT_LT(text.find("attempt 1"), text.find("pid " + std::to_string(pids[1])));
}

TEST_F(RemoteEngineTest, CountsOversizedFramesHungHelpersAndEndedOutputAsFailures) {
    struct Case {
        json first;
        std::string failure;
    };
    // Each text must follow directly after "(attempt 1): " in the log. For the oversized frame the
    // helper writes just the four bytes of the length and no payload, so the client has to refuse
    // it on the length alone.
    const Case cases[] = {
        {{{"oversizedOn", "transcribe"}}, "frameTooLarge"},
        {{{"hangOn", "transcribe"}}, "read frame: Connection timed out"},
        {{{"crashOn", "transcribe"}}, ""},
    };
    for (const Case& test : cases) {
        fs::remove(folder / "requests.log");
        // Helpers claim the first free instance number by creating these files. If they stayed,
        // the second case would start with instance 3, which takes the last, well-behaved entry,
        // and no failure would occur.
        for (int instance = 1; instance <= 8; ++instance) fs::remove(folder / ("instance-" + std::to_string(instance)));
        script({test.first, json::object()});
        // Long enough for the second helper to start and answer in a sanitizer build on a busy machine.
        make(scriptedHelper, 2s);
        // Moves the offset so that the search and the count of helpers below cover this case
        // alone.
        logStart = Files::read(Log::url()).value_or("").size();
        EXPECT_EQ(transcribe({0.5f}).get().primary.text, "scripted") << test.first;
        EXPECT_NE(log().find("(attempt 1): " + test.failure), std::string::npos) << log();
        EXPECT_EQ(startedHelpers().size(), 2u);
        engine.reset();
    }
}

TEST_F(RemoteEngineTest, TwoFailedAttemptsReachTheCallerAndLeaveNoHelper) {
    // The single entry repeats, so the replacement helper crashes as well and the second attempt
    // fails too.
    script({{{"crashOn", "transcribe"}, {"mem", 700}}});
    make();
    const auto result = transcribe({0.5f});
    EXPECT_THROW(result.get(), EngineIPC::IPCError);
    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(engine->stopIfIdle(0)); // no helper left
    const std::string text = log();
    EXPECT_NE(text.find("(attempt 1)"), std::string::npos);
    EXPECT_NE(text.find("(attempt 2)"), std::string::npos);

    // Here no process can be started at all, and the caller gets the system's error code instead
    // of an IPCError.
    make(folder / "absent-helper");
    const auto missing = transcribe({0.5f});
    try {
        missing.get();
        ADD_FAILURE() << "a missing helper cannot transcribe";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    // learn() has no outcome to carry an error and reports a failure as false. The optional tells
    // that answer apart from a callback that did not run.
    std::optional<bool> learned;
    engine->learn({0.5f}, "mic", "USB", [&](bool made) { learned = made; });
    run();
    EXPECT_EQ(learned, false);
}

TEST_F(RemoteEngineTest, MapsTheRepliesOfTheHelper) {
    // This behaviour leaves out or mistypes fields on purpose. "a" has no engine and is mapped to
    // "?", while "b" keeps "whisper". Of the four progress frames, the one whose stage is the
    // number 3 is skipped, and a "removed" that is not a boolean counts as false, which leaves
    // "voice+", "asr" and "reasr+".
    script({{{"replies",
               {{"transcribe", {{"a", {{"text", "hi"}}}, {"b", {{"text", "hey"}, {"engine", "whisper"}}},
                                {"iso", {{"stage", "extracted"}, {"minSimilarity", 0.3}, {"otherSeconds", 2.5}, {"seconds", 1}}}}},
                {"enroll", {{"ok", true}}},
                {"learn", {{"error", "录到的说话声太少，请再录一次"}, {"made", true}}}}},
              {"progress", json::array({{{"progress", "voice"}, {"removed", true}}, {{"progress", "asr"}, {"removed", "x"}},
                                        {{"progress", 3}}, {{"progress", "reasr"}, {"removed", true}}})}}});
    make();
    std::vector<std::string> stages;
    const auto result = transcribe({0.5f}, [&](const SpeechClient::Progress& progress) {
        stages.push_back(progress.stage + (progress.removed ? "+" : ""));
    });
    EXPECT_EQ(stages, (std::vector<std::string>{"voice+", "asr", "reasr+"}));
    const auto& transcription = result.get();
    EXPECT_EQ(transcription.primary.text, "hi");
    EXPECT_EQ(transcription.primary.engine, "?");
    EXPECT_EQ(transcription.secondary->engine, "whisper");
    EXPECT_EQ(transcription.isolation->stage, VoiceIsolation::Decision::Stage::extracted);

    std::optional<RemoteEngine::Outcome<double>> enrolled;
    engine->enroll({0.5f}, "mic", "USB", [&](auto outcome) { enrolled = outcome; });
    std::optional<bool> learned;
    // The reply holds both an error and "made": the error text goes to the log, and the callback
    // still receives true.
    engine->learn({0.5f}, "mic", "USB", [&](bool made) { learned = made; });
    run();
    EXPECT_EQ(enrolled->get(), 0.0); // no "seconds"
    EXPECT_EQ(learned, true);
    EXPECT_NE(log().find("voice learning: 录到的说话声太少，请再录一次"), std::string::npos);
}

TEST_F(RemoteEngineTest, HelperErrorsAndUnusableRepliesFailTheRequest) {
    // Runs one transcription on a new engine and helper with the given behaviour and returns the
    // text of its failure. An exception of another type is not caught and fails the test.
    const auto failureOf = [&](const json& behaviour) -> std::string {
        engine.reset();
        for (int instance = 1; instance <= 4; ++instance) fs::remove(folder / ("instance-" + std::to_string(instance)));
        script({behaviour});
        make();
        try {
            transcribe({0.5f}).get();
        } catch (const EngineIPC::IPCError& error) {
            EXPECT_EQ(error.kind(), EngineIPC::IPCError::Kind::helperFailed);
            return error.text();
        }
        return "no failure";
    };
    EXPECT_EQ(failureOf({{"replies", {{"transcribe", {{"error", "语音模型加载失败"}}}}}}), "语音模型加载失败");
    // The reply is valid JSON but lacks "a", the first transcript. A payload that is not JSON ends
    // with the same message in the next check.
    EXPECT_EQ(failureOf({{"replies", {{"transcribe", {{"b", nullptr}}}}}}), "no result");
    EXPECT_EQ(failureOf({{"raw", {{"transcribe", "[not an object"}}}}), "no result");
    // Three calls and three starts: a retry after an unusable reply would have raised the count.
    EXPECT_EQ(startedHelpers().size(), 3u); // an answer that says no is not a failed helper

    std::optional<RemoteEngine::Outcome<double>> enrolled;
    engine.reset();
    script({{{"replies", {{"enroll", {{"error", "声纹模型还没下载"}}}}}}});
    make();
    engine->enroll({0.5f}, "mic", "USB", [&](auto outcome) { enrolled = outcome; });
    run();
    EXPECT_THROW(enrolled->get(), EngineIPC::IPCError);
}

TEST_F(RemoteEngineTest, ReleasesAnIdleHelperByTheMemoryPolicy) {
    struct Case {
        std::int64_t mem;
        double limit;
        std::chrono::seconds idle;
        bool stopped;
        bool heavyLine;
    };
    // A helper goes once its idle time reaches the limit: 60 s of 60 is enough, 29 of 30 is not. A
    // heavy one goes after 30 s even under a longer limit: 600 MB is released at 45 s of 180 but
    // kept at 29 s, while 500 MB is kept at 45 s. The log line belongs to that early release, so
    // 900 MB stopped by a limit of 20 or 30 s does not write it.
    const Case cases[] = {
        {600, 180, 45s, true, true},   {400, 180, 45s, false, false}, {900, 20, 25s, true, false},
        {500, 180, 45s, false, false}, {900, 30, 29s, false, false},  {900, 30, 30s, true, false},
        {100, 60, 60s, true, false},   {600, 180, 29s, false, false},
    };
    for (const Case& test : cases) {
        // With one entry it does not matter that instance numbers keep rising from case to case.
        // The client learns the figure from the "mem" field of the reply.
        script({{{"mem", test.mem}}});
        make();
        logStart = Files::read(Log::url()).value_or("").size();
        EXPECT_EQ(transcribe({0.5f}).get().primary.text, "scripted");
        // The transcription takes no virtual time, so the helper has been idle for exactly this
        // long.
        clock.advance(test.idle);
        EXPECT_EQ(engine->stopIfIdle(test.limit), test.stopped) << test.mem << " MB, " << test.limit << " s";
        EXPECT_EQ(log().find("engine helper holds " + std::to_string(test.mem) + " MB: released after 30s unused") !=
                      std::string::npos,
                  test.heavyLine)
            << test.mem;
        engine.reset();
    }
}

TEST_F(RemoteEngineTest, NeverReleasesAHelperDuringADictation) {
    make();
    EXPECT_FALSE(engine->stopIfIdle(0)); // no helper
    transcribe({0.5f});
    engine->setInUse(true);
    EXPECT_TRUE(engine->inUse());
    // An hour is far beyond the 60 s limit, so it is the use mark that keeps the helper.
    clock.advance(1h);
    EXPECT_FALSE(engine->stopIfIdle(60));
    engine->setInUse(false); // a use of its own
    clock.advance(59s);
    EXPECT_FALSE(engine->stopIfIdle(60));
    // Fire-and-forget feeds and cancels do not count as uses; a transcription counts when it ends.
    engine->isolationFeed("s", {0.5f});
    engine->isolationCancel("s");
    run();
    // 59 s and 1 s make 60 s since setInUse(false). Had the feed or the cancel counted as a use,
    // the idle time would be 1 s and the helper would stay.
    clock.advance(1s);
    EXPECT_TRUE(engine->stopIfIdle(60));
}

TEST_F(RemoteEngineTest, StopSendsQuitAndTerminatesAHelperStillRunningOneSecondLater) {
    make();
    transcribe({0.5f});
    const pid_t polite = startedHelpers().at(0);
    EXPECT_TRUE(engine->stop());
    // The first stop already gave up the helper, so there is nothing left to stop.
    EXPECT_FALSE(engine->stop());
    EXPECT_FALSE(engine->isRunning());
    // The helper reads "quit" (a moment later, in its own process) and ends by itself.
    EXPECT_TRUE(eventually([&] { return requests().back() == "1 quit 0"; }));
    // Reaping happens in background work that falls due one second after the stop; until it runs,
    // the ended process would still count as existing.
    clock.advance(1s);
    background.runUntilIdle();
    EXPECT_FALSE(exists(polite)); // it had quit and has been reaped

    script({{{"stubborn", true}}});
    for (int instance = 1; instance <= 2; ++instance) fs::remove(folder / ("instance-" + std::to_string(instance)));
    // The same engine starts a new helper after a stop. With the instance files removed, that
    // helper is number 1 again.
    transcribe({0.5f});
    const pid_t stubborn = startedHelpers().at(1);
    EXPECT_TRUE(engine->stop());
    // The helper ignores "quit" and gets its full second: it is alive at 999 ms and terminated at
    // 1,000 ms.
    clock.advance(999ms);
    background.runUntilIdle();
    EXPECT_TRUE(exists(stubborn));
    clock.advance(1ms);
    background.runUntilIdle();
    EXPECT_FALSE(exists(stubborn));
    const std::string text = log();
    EXPECT_NE(text.find("engine helper stopped (pid " + std::to_string(polite) + ")"), std::string::npos);
    EXPECT_NE(text.find("engine helper stopped (pid " + std::to_string(stubborn) + ")"), std::string::npos);
}

// A stop while a long recording is being transcribed must not kill the helper before it answers: the
// request would be sent again to a new helper.
TEST_F(RemoteEngineTest, AHelperStoppedInTheMiddleOfARequestIsLeftToAnswerIt) {
    script({{{"slowAudio", 3}}});
    make();
    std::optional<RemoteEngine::Outcome<RemoteEngine::Transcription>> result;
    engine->transcribe({0.5f}, false, 1.0, std::nullopt, std::nullopt, nullptr, [&](auto outcome) { result = outcome; });
    // The exchange blocks for about 3 s of real time, so it runs on a thread of its own while this
    // one stops the engine. Callbacks stay on the delivery executor, which only this thread runs.
    std::thread exchanging([&] { queue.runUntilIdle(); });
    ASSERT_TRUE(eventually([&] { return !startedHelpers().empty(); }));
    const pid_t helper = startedHelpers().front();
    std::this_thread::sleep_for(500ms); // the request is sent just after the start is logged
    EXPECT_TRUE(engine->stop());
    // Two virtual seconds exceed the one-second grace of an idle helper, yet hardly any real time
    // passes, so the helper is still busy with the request.
    for (int second = 0; second < 2; ++second) { // the helper answers after 3 s
        clock.advance(1s);
        background.runUntilIdle();
        EXPECT_TRUE(exists(helper));
    }
    // The exchange must have ended before its callback can be waiting on the delivery executor.
    exchanging.join();
    delivery.runUntilIdle();
    EXPECT_EQ(result.value().get().primary.text, "scripted");
    EXPECT_EQ(startedHelpers().size(), 1u);
    EXPECT_TRUE(eventually([&] { return requests() == std::vector<std::string>{"1 transcribe 1", "1 quit 0"}; }));
    // With the answer given, the helper has no more excuse to linger: one further second is enough
    // for it to be gone and reaped.
    clock.advance(1s);
    background.runUntilIdle();
    EXPECT_FALSE(exists(helper));
}

TEST_F(RemoteEngineTest, WaitLoadedWaitsOnTheHelperUntilReadyOrTheDeadline) {
    make();
    std::optional<RemoteEngine::Readiness> ready;
    // The first argument says whether the secondary recognizer is needed too, the second how many
    // seconds to wait. With 0 the load is still requested, but readiness is reported as false
    // without asking.
    engine->waitLoaded(true, 0, [&](RemoteEngine::Readiness readiness) { ready = readiness; });
    run();
    EXPECT_EQ(ready, (RemoteEngine::Readiness{false, false}));
    EXPECT_EQ(requests(), (std::vector<std::string>{"1 load 0"})); // no wait

    ready.reset();
    // The scripted reply has "sense" true and "whisper" false. As the secondary is not required
    // here, the first wait already settles it.
    engine->waitLoaded(false, 60, [&](RemoteEngine::Readiness readiness) { ready = readiness; });
    run();
    EXPECT_EQ(ready, (RemoteEngine::Readiness{true, false}));

    // The secondary recognizer never becomes ready: the answer comes at the deadline, not before.
    ready.reset();
    engine->waitLoaded(true, 900, [&](RemoteEngine::Readiness readiness) { ready = readiness; });
    run();
    for (int second = 1; second < 900; ++second) {
        clock.advance(1s);
        run();
        // Stops at the first early answer, which would otherwise fail in each remaining round.
        ASSERT_FALSE(ready) << second;
    }
    clock.advance(1s);
    run();
    EXPECT_EQ(ready, (RemoteEngine::Readiness{true, false}));
    const auto lines = requests();
    // The second call asked once. The third asked at once and then in each of the 899 rounds,
    // which makes 900; at the 900th second the deadline answers instead.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "1 wait 0"), 1 + 900);
}

// The helper's wait ends when the load does; no time has to pass on the client's side, where a poll of
// "status" would come only a second later.
TEST_F(RemoteEngineTest, WaitLoadedAnswersAsSoonAsTheHelpersWaitEnds) {
    // "status" says not ready while the default reply to "wait" says ready, so the expected {true,
    // false} can only come from the wait.
    script({{{"replies", {{"status", {{"sense", false}, {"whisper", false}}}}}}});
    make();
    std::optional<RemoteEngine::Readiness> ready;
    engine->waitLoaded(false, 60, [&](RemoteEngine::Readiness readiness) { ready = readiness; });
    run();
    EXPECT_EQ(ready, (RemoteEngine::Readiness{true, false}));
    EXPECT_EQ(requests(), (std::vector<std::string>{"1 load 0", "1 wait 0"}));
}

// On its own queue and the system clock: the client's end stops its timers before the queue drains, so
// a wait that falls due while the last exchange still runs is never sent.
TEST_F(RemoteEngineTest, ItsEndStopsWaitingBeforeItsQueueDrains) {
    // "wait" keeps answering not ready, so the client goes on asking, and the slow audio keeps its
    // queue busy past the moment the next question is due.
    script({{{"replies", {{"wait", {{"sense", false}, {"whisper", false}}}}}, {"slowAudio", 3}}});
    auto own = std::make_unique<RemoteEngine>(scriptedHelper, delivery);
    const auto polls = [&] {
        const auto lines = requests();
        return std::count(lines.begin(), lines.end(), "1 wait 0");
    };
    own->waitLoaded(false, 60, [](RemoteEngine::Readiness) {});
    ASSERT_TRUE(eventually([&] { return polls() == 1; }));
    own->transcribe(std::vector<float>(1600, 0.1f), false, 0, std::nullopt, std::nullopt, nullptr, [](auto) {});
    own.reset(); // the transcription takes 3 s; the next poll was due after 1 s
    // Checked once, without waiting: the engine's end has already drained its queue, so nothing
    // more can be sent.
    EXPECT_EQ(polls(), 1);
}

TEST(RemoteEngineBundled, IsBesideTheRunningExecutable) {
    // On Linux this link resolves to the running test binary, so the expected path does not depend
    // on the current directory.
    EXPECT_EQ(RemoteEngine::bundled(), fs::read_symlink("/proc/self/exe").parent_path() / "corvane-engine");
}

} // namespace
} // namespace tarvish
