// The pairing tone through a real sound server (scripts/test-env/with-pulseaudio.sh): what the
// sink's monitor hears decodes back to the code, on the device the player chose.
#include "Support/ChildProcess.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Pairing/PairingTone.h"
#include "TarvishCore/Pairing/PairingTonePlayer.h"
#include "TarvishCore/Platform/AudioOutputQueue.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using tarvish::testing::ChildProcess;
using tarvish::testing::TemporaryFolder;

// What a sink plays, as 48 kHz mono samples, recorded from its monitor from construction to finish().
class MonitorRecording {
public:
    explicit MonitorRecording(const std::string& sink)
        : parec_("/bin/sh", {"-c", "exec parec --device=" + sink +
                                       ".monitor --format=float32le --rate=48000 --channels=1 --raw --latency-msec=20 > " +
                                       (folder_ / "monitor.raw").string()}) {
        // A monitor delivers silence when nothing plays: once bytes arrive, it records.
        for (int wait = 0; wait < 500 && fileSize() == 0; ++wait) std::this_thread::sleep_for(10ms);
        EXPECT_GT(fileSize(), 0u) << "parec records nothing";
    }

    std::vector<float> finish(std::chrono::milliseconds after) {
        std::this_thread::sleep_for(after);
        // parec writes out what it holds when interrupted.
        parec_.signal(SIGINT);
        parec_.finish();
        const std::string bytes = Files::read(folder_ / "monitor.raw").value_or("");
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }

private:
    std::uintmax_t fileSize() {
        std::error_code error;
        const auto size = std::filesystem::file_size(folder_ / "monitor.raw", error);
        return error ? 0 : size;
    }

    TemporaryFolder folder_;
    ChildProcess parec_;
};

float peak(const std::vector<float>& samples) {
    float loudest = 0;
    for (float sample : samples) loudest = std::max(loudest, std::fabs(sample));
    return loudest;
}

TEST(PulseAudioOutput, TheToneOnTheChosenDeviceDecodesToItsCode) {
    MonitorRecording elsewhere("corvane_test_speaker");
    PairingTonePlayer player(0xC0DE1234, 0.3f, [] { return std::optional<std::string>("corvane_speaker"); });
    {
        MonitorRecording speaker("corvane_speaker");
        player.start();
        const auto heard = speaker.finish(2600ms); // two loops and a little
        EXPECT_EQ(PairingTone::decode(heard), 0xC0DE1234u);
        EXPECT_GT(peak(heard), 0.29f);
        EXPECT_LE(peak(heard), 0.3f + 1e-3f);
    }
    player.stop();
    EXPECT_EQ(peak(elsewhere.finish(0ms)), 0.0f) << "the default sink stays silent";

    // Stopped at once: the sink is silent afterwards.
    MonitorRecording afterwards("corvane_speaker");
    EXPECT_EQ(peak(afterwards.finish(300ms)), 0.0f);
}

TEST(PulseAudioOutput, AnUnknownDeviceLeavesTheDefaultOutput) {
    auto queue = AudioOutputQueue::create("corvane.test", {48000, 4800, 3}, [](std::span<float> buffer) {
        for (float& sample : buffer) sample = 0.25f;
    });
    ASSERT_TRUE(queue);
    EXPECT_FALSE(queue->setDevice("no_such_sink"));
    MonitorRecording defaultSink("corvane_test_speaker");
    ASSERT_TRUE(queue->start());
    const auto heard = defaultSink.finish(300ms);
    queue->stop();
    queue->stop();
    EXPECT_NEAR(peak(heard), 0.25f, 1e-6);
}

TEST(PulseAudioOutput, WithoutASoundServerThereIsNoSpeaker) {
    const std::string server = std::getenv("PULSE_SERVER");
    ::setenv("PULSE_SERVER", "unix:/nonexistent/corvane-pulse", 1);
    EXPECT_EQ(AudioOutputQueue::create("corvane.test", {48000, 4800, 3}, [](std::span<float>) {}), nullptr);
    PairingTonePlayer player(1, 0.3f, nullptr);
    EXPECT_THROW(player.start(), PairingError);
    EXPECT_FALSE(player.playing());
    ::setenv("PULSE_SERVER", server.c_str(), 1);
}

} // namespace
} // namespace tarvish
