// The second recognizer's budget, on a helper served in this process over pipes, with a Whisper
// recognizer whose transcription finishes only when the test says so.

#include "Engine/HelperConnection.h"
#include "tarvish-engine/EngineHelper.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <unistd.h>

namespace tarvish {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class StalledWhisper final : public WhisperRecognizer {
public:
    StalledWhisper() : WhisperRecognizer(testing::tinyWhisper, std::nullopt) {}
    std::shared_future<Transcript> transcribe(std::vector<float>) const override { return transcript_; }
    void finish() { done_.set_value(Transcript{"late", "en", "whisper", 1}); }

private:
    std::promise<Transcript> done_;
    std::shared_future<Transcript> transcript_ = done_.get_future().share();
};

struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    int ends[2] = {-1, -1};
};

TEST(SecondaryBudget, TheReplyGoesWithoutASecondTranscriptThatIsNotReadyInTime) {
    testing::HelperFolders folders;
    folders.installSenseVoice();
    folders.installWhisper();
    const auto whisper = std::make_shared<StalledWhisper>();
    auto loaders = EngineHost::defaultLoaders();
    loaders.whisper = [whisper](const ModelManager&) { return whisper; };
    EngineHost host(folders.models, loaders);
    Pipe requests, replies;
    EngineHelper helper(requests.ends[0], replies.ends[1], folders.models, host, 200ms);

    const auto transcribe = [&] {
        const auto audio = testing::recording("hello");
        auto sent = std::async(std::launch::async, [&] {
            EngineIPC::writeFrame(EngineIPC::sampleBytes(audio), requests.ends[1]);
        });
        auto handled = std::async(std::launch::async, [&] {
            helper.handle({{"op", "transcribe"}, {"whisper", true}, {"grace", 60}});
        });
        const bool answered = handled.wait_for(60s) == std::future_status::ready;
        if (!answered) whisper->finish(); // lets the stuck request end
        EXPECT_TRUE(answered) << "the reply waited for the second recognizer";
        handled.get();
        sent.get();
        const auto frame = EngineIPC::readFrame(replies.ends[0], std::chrono::steady_clock::now() + 10s);
        return frame ? json::parse(*frame) : json();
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
