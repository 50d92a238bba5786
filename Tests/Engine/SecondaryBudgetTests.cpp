// The second recognizer's budget, on a helper served in this process over pipes, with a Whisper
// recognizer whose transcription finishes only when the test says so.

#include "Engine/HelperConnection.h"
#include "tarvish-engine/EngineHelper.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <unistd.h>

namespace tarvish {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class StalledWhisper final : public WhisperRecognizer {
public:
    StalledWhisper() : WhisperRecognizer(testing::tinyWhisper, std::nullopt) {}
    std::shared_future<Transcript> transcribe(std::vector<float>, std::stop_token) const override { return transcript_; }
    void finish() { done_.set_value(Transcript{"late", "en", "whisper", 1}); }

private:
    std::promise<Transcript> done_;
    std::shared_future<Transcript> transcript_ = done_.get_future().share();
};

// Decodes on the recognizer's own queue; each window of a held recording (every sample 0.25) decodes only
// when the test lets one through, and any other window at once.
class HeldWhisper final : public WhisperRecognizer {
public:
    static constexpr float heldSample = 0.25f;
    HeldWhisper() : WhisperRecognizer(testing::tinyWhisper, std::nullopt) {}
    void letThrough(int windows) {
        std::lock_guard lock(mutex_);
        passes_ += windows;
        passed_.notify_all();
    }

protected:
    SherpaRecognizer::Result decode(std::span<const float> window) const override {
        if (window.front() != heldSample) return {"other", "en"};
        std::unique_lock lock(mutex_);
        passed_.wait(lock, [&] { return passes_ > 0; });
        --passes_;
        return {"held", "en"};
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable passed_;
    mutable int passes_ = 0;
};

struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    int ends[2] = {-1, -1};
};

// A helper with the tiny SenseVoice model and `whisper` as its second recognizer, served over pipes.
struct BudgetedHelper {
    BudgetedHelper(std::shared_ptr<WhisperRecognizer> whisper, std::chrono::milliseconds budget)
        : host(folders.models, [&] {
              auto loaders = EngineHost::defaultLoaders();
              loaders.whisper = [whisper](const ModelManager&) { return whisper; };
              return loaders;
          }()),
          helper(requests.ends[0], replies.ends[1], folders.models, host, budget) {}

    // Sends one recording; `handle` runs the request (and may wait for it).
    json transcribe(const std::vector<float>& audio, const std::function<void(const std::function<void()>&)>& handle) {
        auto sent = std::async(std::launch::async, [&] { EngineIPC::writeFrame(EngineIPC::sampleBytes(audio), requests.ends[1]); });
        handle([&] { helper.handle({{"op", "transcribe"}, {"whisper", true}, {"grace", 60}}); });
        sent.get();
        const auto frame = EngineIPC::readFrame(replies.ends[0], std::chrono::steady_clock::now() + 10s);
        return frame ? json::parse(*frame) : json();
    }
    json transcribe(const std::vector<float>& audio) {
        return transcribe(audio, [](const std::function<void()>& request) { request(); });
    }

    struct Installed : testing::HelperFolders {
        Installed() {
            installSenseVoice();
            installWhisper();
        }
    } folders;
    EngineHost host;
    Pipe requests, replies;
    EngineHelper helper;
};

TEST(SecondaryBudget, ADecodeOverItsBudgetDoesNotHoldUpTheNextRequests) {
    const auto whisper = std::make_shared<HeldWhisper>();
    BudgetedHelper engine(whisper, 2s);
    // Two windows, of which the first is still decoding when the budget runs out.
    const auto held = engine.transcribe(std::vector<float>(30 * 16000, HeldWhisper::heldSample));
    EXPECT_TRUE(held["b"].is_null());
    whisper->letThrough(1);
    const auto next = engine.transcribe(testing::recording("hello"));
    EXPECT_EQ(EngineIPC::decode(next["a"]).value_or(Transcript{}).text, "hello");
    EXPECT_EQ(EngineIPC::decode(next["b"]).value_or(Transcript{}).text, "other") << "held behind the abandoned decode";
    whisper->letThrough(1); // the rest, where the decode was not abandoned
}

TEST(SecondaryBudget, TheReplyGoesWithoutASecondTranscriptThatIsNotReadyInTime) {
    const auto whisper = std::make_shared<StalledWhisper>();
    BudgetedHelper engine(whisper, 200ms);
    const auto transcribe = [&] {
        return engine.transcribe(testing::recording("hello"), [&](const std::function<void()>& request) {
            auto handled = std::async(std::launch::async, request);
            const bool answered = handled.wait_for(60s) == std::future_status::ready;
            if (!answered) whisper->finish(); // lets the stuck request end
            EXPECT_TRUE(answered) << "the reply waited for the second recognizer";
            handled.get();
        });
    };

    const auto late = transcribe();
    EXPECT_EQ(EngineIPC::decode(late["a"]).value_or(Transcript{}).text, "hello");
    EXPECT_TRUE(late["b"].is_null());

    whisper->finish();
    const auto ready = transcribe(); // a second transcript that is ready is still used
    EXPECT_EQ(EngineIPC::decode(ready["b"]).value_or(Transcript{}).text, "late");
}

} // namespace
} // namespace tarvish
