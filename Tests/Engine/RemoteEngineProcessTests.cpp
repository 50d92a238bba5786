// The engine client as the application runs it (its own queues, the system clock) with the real
// helper program: loading, transcription with progress, voice requests, a helper killed in the middle
// of a request, and a stop while a long recording is being written.

#include "Engine/HelperConnection.h"
#include "Support/FakeVoiceIsolator.h"
#include "TarvishCore/Engine/RemoteEngine.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <future>
#include <regex>
#include <sstream>
#include "Support/BuildTree.h"

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

template <typename Value>
Value await(std::future<Value>& future) {
    if (future.wait_for(120s) != std::future_status::ready) throw std::runtime_error("no answer in time");
    return future.get();
}

class RemoteEngineProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // The helper inherits the environment: its model store is the test's.
        ::setenv("XDG_DATA_HOME", folders.data.path().c_str(), 1);
        logStart = testing::logSize();
    }
    void TearDown() override { engine.reset(); }

    void make(const fs::path& helper) { engine = std::make_unique<RemoteEngine>(helper, delivery); }
    RemoteEngine::Transcription transcribe(std::vector<float> samples, std::optional<std::string> device = std::nullopt,
                                           RemoteEngine::ProgressHandler progress = nullptr) {
        std::promise<RemoteEngine::Outcome<RemoteEngine::Transcription>> done;
        auto result = done.get_future();
        engine->transcribe(std::move(samples), false, 1.0, std::move(device), std::nullopt, std::move(progress),
                           [&](auto outcome) { done.set_value(outcome); });
        return await(result).get();
    }
    std::vector<pid_t> startedHelpers() const {
        std::vector<pid_t> pids;
        const std::string text = testing::logSince(logStart);
        const std::regex started("engine helper started \\(pid (\\d+)\\)");
        for (std::sregex_iterator match(text.begin(), text.end(), started), end; match != end; ++match)
            pids.push_back(std::stoi((*match)[1]));
        return pids;
    }
    void enrolDevice() const {
        auto profile = VoiceProfile::make(testing::FakeVoiceIsolator::axis(0), testing::FakeVoiceIsolator::axis(1), 30);
        profile.save(folders.models.voiceProfileURL("mic"));
    }

    testing::HelperFolders folders;
    SerialQueue delivery{"test.delivery"};
    std::unique_ptr<RemoteEngine> engine;
    std::size_t logStart = 0;
};

TEST_F(RemoteEngineProcess, LoadsAndTranscribesThroughTheRealHelper) {
    folders.installSenseVoice();
    make(testing::productEngine);
    std::promise<RemoteEngine::Readiness> loaded;
    auto ready = loaded.get_future();
    engine->waitLoaded(false, 60, [&](RemoteEngine::Readiness readiness) { loaded.set_value(readiness); });
    EXPECT_EQ(await(ready), (RemoteEngine::Readiness{true, false}));
    EXPECT_TRUE(engine->isRunning());
    const auto result = transcribe(testing::recording("hello"));
    EXPECT_EQ(result.primary.text, "hello");
    EXPECT_FALSE(result.secondary);
    EXPECT_FALSE(result.isolation);
    EXPECT_EQ(startedHelpers().size(), 1u);
    EXPECT_TRUE(engine->stop());
    EXPECT_FALSE(engine->isRunning());
}

// Both recognizers through the real helper, with a transcription asked for while the secondary loads.
TEST_F(RemoteEngineProcess, WaitsForBothRecognizersWhileOtherRequestsGoOn) {
    folders.installSenseVoice();
    folders.installWhisper();
    make(testing::productEngine);
    std::promise<RemoteEngine::Readiness> loaded;
    auto ready = loaded.get_future();
    engine->waitLoaded(true, 60, [&](RemoteEngine::Readiness readiness) { loaded.set_value(readiness); });
    EXPECT_EQ(transcribe(testing::recording("hello")).primary.text, "hello");
    EXPECT_EQ(await(ready), (RemoteEngine::Readiness{true, true}));
    EXPECT_EQ(startedHelpers().size(), 1u);
}

TEST_F(RemoteEngineProcess, CarriesTheVoiceRequestsAndProgress) {
    folders.installSenseVoice();
    folders.installIsolation({{"stage", "extracted"}, {"keepSeconds", 1}});
    make(testing::testIsolatorEngine);
    std::promise<RemoteEngine::Outcome<double>> enrolled;
    auto seconds = enrolled.get_future();
    engine->enroll(std::vector<float>(8 * 16000, 0.2f), "mic", "USB", [&](auto outcome) { enrolled.set_value(outcome); });
    EXPECT_DOUBLE_EQ(await(seconds).get(), 8.0);
    std::promise<bool> learned;
    auto made = learned.get_future();
    engine->learn(std::vector<float>(8 * 16000, 0.2f), "mic", "USB", [&](bool result) { learned.set_value(result); });
    EXPECT_FALSE(await(made)); // the device has a profile now

    std::vector<std::string> stages; // filled on the client's queue, read after the result
    engine->isolationStart("s", "mic");
    const auto result = transcribe(testing::recording("hello"), "mic", [&](const SpeechClient::Progress& progress) {
        if (progress.stage != "part" && progress.stage != "load") stages.push_back(progress.stage + (progress.removed ? "+" : ""));
    });
    ASSERT_EQ(stages.size(), 3u);
    std::sort(stages.begin(), stages.begin() + 2);
    EXPECT_EQ(stages, (std::vector<std::string>{"asr", "voice+", "reasr+"}));
    ASSERT_TRUE(result.isolation);
    EXPECT_EQ(result.isolation->stage, VoiceIsolation::Decision::Stage::extracted);
}

// Twenty minutes, more than one frame holds, with speech only at its two ends: both ends are in the
// text, and the progress of its parts runs through the whole recording.
TEST_F(RemoteEngineProcess, ARecordingLongerThanAFrameIsRecognisedInParts) {
    folders.installSenseVoice();
    make(testing::productEngine);
    const auto hello = testing::recording("hello");
    auto recording = testing::joined({hello, testing::silence(20 * 60), hello});
    ASSERT_GT(recording.size(), EngineIPC::frameSamples);
    const double length = static_cast<double>(recording.size()) / testing::sampleRate;
    std::vector<double> reached; // filled on the client's queue, read after the result
    const auto result = transcribe(std::move(recording), std::nullopt, [&](const SpeechClient::Progress& progress) {
        if (progress.stage == "part") reached.push_back(progress.recognized);
        if (progress.stage == "part") EXPECT_DOUBLE_EQ(progress.total, length);
    });
    EXPECT_EQ(result.primary.text, "hello hello");
    ASSERT_GE(reached.size(), 2u);
    EXPECT_EQ(reached.front(), 0);
    EXPECT_TRUE(std::is_sorted(reached.begin(), reached.end()));
    EXPECT_DOUBLE_EQ(reached.back(), length);
    EXPECT_EQ(startedHelpers().size(), 1u) << "the first helper answered";
}

// A helper stopped before the request of a short dictation: it is replaced once the bound of five
// seconds of audio has passed, long before the reply limit, and the next request goes to the new one.
TEST_F(RemoteEngineProcess, AStoppedHelperIsReplacedWithinTheBoundOfItsAudio) {
    folders.installSenseVoice();
    make(testing::productEngine);
    std::promise<RemoteEngine::Readiness> loaded;
    auto ready = loaded.get_future();
    engine->waitLoaded(false, 60, [&](RemoteEngine::Readiness readiness) { loaded.set_value(readiness); });
    ASSERT_TRUE(await(ready).sense);
    const auto first = startedHelpers();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(::kill(first[0], SIGSTOP), 0);

    const auto hello = testing::recording("hello");
    const auto dictation = testing::joined({hello, testing::silence(5.0 - static_cast<double>(hello.size()) / testing::sampleRate)});
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(transcribe(dictation).primary.text, "hello");
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_GE(waited, RemoteEngine::answerBound(5, false));
    EXPECT_LT(waited, RemoteEngine::replyLimit / 4) << "not held up to the reply limit";
    EXPECT_EQ(startedHelpers().size(), 2u);
    EXPECT_NE(testing::logSince(logStart).find("engine helper request failed (attempt 1)"), std::string::npos);
    EXPECT_EQ(transcribe(testing::recording("hello")).primary.text, "hello");
    EXPECT_EQ(startedHelpers().size(), 2u);
    for (auto deadline = std::chrono::steady_clock::now() + 10s; ::kill(first[0], 0) == 0;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stopped helper was ended and reaped";
        std::this_thread::sleep_for(10ms);
    }
}

TEST_F(RemoteEngineProcess, AHelperKilledInTheMiddleOfARequestGetsExactlyOneRetry) {
    folders.installSenseVoice();
    folders.installIsolation({{"delaySeconds", 0.5}, {"busyMarker", "busy"}});
    enrolDevice();
    make(testing::testIsolatorEngine);
    std::promise<RemoteEngine::Outcome<RemoteEngine::Transcription>> done;
    auto result = done.get_future();
    engine->transcribe(testing::recording("hello"), false, 1.0, "mic", std::nullopt, nullptr,
                       [&](auto outcome) { done.set_value(outcome); });
    const fs::path busy = folders.models.isolationDir() / "busy";
    for (auto deadline = std::chrono::steady_clock::now() + 30s; !fs::exists(busy);) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(5ms);
    }
    fs::remove(busy);
    const auto pids = startedHelpers();
    ASSERT_EQ(pids.size(), 1u);
    ::kill(pids[0], SIGKILL);
    const auto transcription = await(result).get();
    EXPECT_EQ(transcription.primary.text, "hello");
    EXPECT_TRUE(transcription.isolation);
    EXPECT_EQ(startedHelpers().size(), 2u);
    const std::string text = testing::logSince(logStart);
    EXPECT_NE(text.find("engine helper request failed (attempt 1): helperUnavailable"), std::string::npos);
    EXPECT_EQ(text.find("(attempt 2)"), std::string::npos);
    EXPECT_NE(text.find("engine helper stopped (pid " + std::to_string(pids[0]) + ")"), std::string::npos);
}

TEST_F(RemoteEngineProcess, QuitNeverLandsInsideTheFramesOfARequest) {
    testing::TemporaryFolder scripts;
    ::setenv("CORVANE_TEST_HELPER_SCRIPT", (scripts / "script.json").c_str(), 1);
    std::ofstream(scripts / "script.json") << json{{"instances", json::array({{{"slowAudio", 0.3}}})}}.dump();
    make(tarvish::testing::buildTree::scriptedHelper);
    std::promise<RemoteEngine::Outcome<RemoteEngine::Transcription>> done;
    auto result = done.get_future();
    constexpr std::size_t samples = 4'000'000; // 16 MB: the write waits for the slow reader
    engine->transcribe(std::vector<float>(samples, 0.1f), false, 1.0, std::nullopt, std::nullopt, nullptr,
                       [&](auto outcome) { done.set_value(outcome); });
    for (auto deadline = std::chrono::steady_clock::now() + 30s; startedHelpers().empty();) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(engine->stop()); // from another thread, while the audio frame is being written
    EXPECT_EQ(await(result).get().primary.text, "scripted");
    EXPECT_EQ(startedHelpers().size(), 1u); // the request was finished, then the helper was told to quit
    // Every request arrived whole: the audio frame held all its samples, and "quit" came after it.
    std::vector<std::string> lines;
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
        lines.clear();
        std::istringstream in(Files::read(scripts / "requests.log").value_or(""));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        if (std::find(lines.begin(), lines.end(), "1 quit 0") != lines.end()) break;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1 quit 0"), lines.end());
    for (const auto& line : lines)
        EXPECT_TRUE(line.find("transcribe") == std::string::npos || line == "1 transcribe 4000000") << line;
}

// A helper stopped (as SIGSTOP leaves it) in the middle of a recognition: the client's end neither waits
// for its answer nor starts another helper for the request queued behind it, and every caller hears.
TEST_F(RemoteEngineProcess, ItsEndDoesNotWaitForAStoppedHelper) {
    testing::TemporaryFolder scripts;
    ::setenv("CORVANE_TEST_HELPER_SCRIPT", (scripts / "script.json").c_str(), 1);
    std::ofstream(scripts / "script.json") << json{{"instances", json::array({{{"hangOn", "transcribe"}}})}}.dump();
    make(tarvish::testing::buildTree::scriptedHelper);
    std::promise<bool> first, second;
    auto firstFailed = first.get_future(), secondFailed = second.get_future();
    engine->transcribe({0.5f}, false, 1.0, std::nullopt, std::nullopt, nullptr,
                       [&](auto outcome) { first.set_value(outcome.failure != nullptr); });
    engine->transcribe({0.5f}, false, 1.0, std::nullopt, std::nullopt, nullptr,
                       [&](auto outcome) { second.set_value(outcome.failure != nullptr); });
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         Files::read(scripts / "requests.log").value_or("").find("1 transcribe 1") == std::string::npos;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(5ms);
    }
    const auto pids = startedHelpers();
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_EQ(::kill(pids[0], SIGSTOP), 0);

    const auto began = std::chrono::steady_clock::now();
    engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_TRUE(await(firstFailed));
    EXPECT_TRUE(await(secondFailed));
    EXPECT_EQ(startedHelpers().size(), 1u);
    EXPECT_NE(::kill(pids[0], 0), 0) << "the stopped helper was ended and reaped";
}

} // namespace
} // namespace tarvish
