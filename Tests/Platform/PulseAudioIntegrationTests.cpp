// Runs against a private PulseAudio server (scripts/test-env/with-pulseaudio.sh) with a null sink
// "corvane_test_speaker" and a pipe source "corvane_test_mic" (48 kHz float) fed through a FIFO.

#include "TarvishCore/Audio/AudioDevices.h"
#include "TarvishCore/Audio/AudioRecorder.h"
#include "TarvishCore/Audio/OtherAppsMuter.h"
#include "TarvishCore/Audio/OutputMuter.h"
#include "TarvishCore/Audio/Sounds.h"
#include "TarvishCore/Platform/AudioHardware.h"
#include "TarvishCore/Platform/AudioInput.h"
#include "TarvishCore/Platform/PlaybackStreams.h"
#include "TarvishCore/Platform/SoundOutput.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/SerialQueue.h"

#include "Support/ChildProcess.h"
#include "Support/Eventually.h"
#include "Support/LogTail.h"
#include "Support/ManualExecutor.h"
#include "Support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <numbers>
#include <thread>
#include <unistd.h>
#include "Support/BuildTree.h"

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;
using testing::eventually;
namespace fs = std::filesystem;

const std::string microphone = "corvane_test_mic";
const std::string speaker = "corvane_test_speaker";

fs::path scratch() { return std::getenv("CORVANE_TEST_AUDIO_DIR"); }


std::string run(const fs::path& program, const std::vector<std::string>& arguments) {
    testing::ChildProcess child(program, arguments);
    auto result = child.finish();
    EXPECT_EQ(result.exitCode, 0) << program << " " << ::testing::PrintToString(arguments);
    return result.output;
}

void pactl(const std::vector<std::string>& arguments) { run("/usr/bin/pactl", arguments); }

// Samples written into a pipe source's FIFO reach the server at once, however many they are.
void feed(const fs::path& fifo, const std::vector<float>& samples) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << fifo;
    Files::writeAll(fd, {reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float)}, fifo);
    ::close(fd);
}

std::vector<float> sine(double seconds, double frequency, float amplitude, double rate = 48000) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * i / rate));
    return samples;
}

std::vector<float> rawFloats(const fs::path& file) {
    auto bytes = Files::read(file).value_or("");
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

float peakOf(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    float peak = 0;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// The best normalised correlation of `captured` against `reference` over small shifts.
double correlation(const std::vector<float>& captured, const std::vector<float>& reference) {
    double best = -1;
    for (int lag = -160; lag <= 160; ++lag) {
        double product = 0, capturedEnergy = 0, referenceEnergy = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            long long j = static_cast<long long>(i) + lag;
            if (j < 0 || j >= static_cast<long long>(captured.size())) continue;
            product += static_cast<double>(captured[j]) * reference[i];
            capturedEnergy += static_cast<double>(captured[j]) * captured[j];
            referenceEnergy += static_cast<double>(reference[i]) * reference[i];
        }
        if (capturedEnergy > 0 && referenceEnergy > 0)
            best = std::max(best, product / std::sqrt(capturedEnergy * referenceEnergy));
    }
    return best;
}

// The strength of one frequency in 16 kHz samples (Goertzel's filter), as an amplitude.
double toneOf(const std::vector<float>& samples, double frequency) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / 16000);
    double previous = 0, beforePrevious = 0;
    for (float sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return samples.empty() ? 0 : 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

// A second pipe source for the length of a test, fed at 16 kHz through its own FIFO.
class ExtraMicrophone {
public:
    explicit ExtraMicrophone(std::string name) : name(std::move(name)), fifo(scratch() / (this->name + ".fifo")) {
        module_ = run("/usr/bin/pactl", {"load-module", "module-pipe-source", "source_name=" + this->name,
                                         "file=" + fifo.string(), "format=float32le", "rate=16000", "channels=1",
                                         "source_properties=device.description=" + this->name});
        module_.erase(module_.find_last_not_of('\n') + 1);
    }
    ~ExtraMicrophone() { unload(); }
    void unload() {
        if (module_.empty()) return;
        pactl({"unload-module", module_});
        module_.clear();
    }

    const std::string name;
    const fs::path fifo;

private:
    std::string module_;
};

class PulseAudioTest : public ::testing::Test {
protected:
    ~PulseAudioTest() override {
        pactl({"set-default-source", microphone});
        pactl({"set-sink-mute", speaker, "0"});
        // A recording's own canceller goes after it, off the caller's thread: the next test starts
        // without it.
        EXPECT_TRUE(eventually([] { return !ownCancellerLoaded(); }));
    }

    static bool ownCancellerLoaded() {
        return run("/usr/bin/pactl", {"list", "short", "modules"}).find("source_name=corvane-") != std::string::npos;
    }

    // Waits until the recorder has captured at least `count` samples, then a little for stragglers.
    std::vector<float> recordUntil(AudioRecorder& recorder, std::size_t count) {
        EXPECT_TRUE(eventually([&] { return recorder.samples(0).size() >= count; })) << recorder.samples(0).size();
        std::this_thread::sleep_for(100ms);
        return recorder.stop();
    }

    AudioHardware& hardware = systemAudioHardware();
    testing::ManualExecutor mainThread;
    AudioRecorder recorder{hardware, systemAudioInput(), mainThread};
    const fs::path fifo = std::getenv("CORVANE_TEST_MIC_FIFO");
};

TEST_F(PulseAudioTest, ListsTheServersInputsWithTheirKinds) {
    EXPECT_THAT(AudioDevices::inputs(hardware),
                ::testing::ElementsAre(AudioDevices::Device{microphone, "Test Microphone", AudioDevices::Kind::other}));
    auto monitor = AudioDevices::deviceID(hardware, speaker + ".monitor");
    EXPECT_TRUE(monitor);
    EXPECT_NE(monitor, AudioDevices::deviceID(hardware, microphone));
    EXPECT_EQ(AudioDevices::resolve(hardware, "unplugged")->uid, microphone);
    EXPECT_EQ(AudioDevices::builtInInputUID(hardware), std::nullopt);
    EXPECT_EQ(AudioDevices::builtInOutputUID(hardware), std::nullopt);
    EXPECT_FALSE(AudioDevices::isBluetoothInput(hardware, std::nullopt));
    EXPECT_EQ(hardware.defaultDevice(AudioDirection::output), speaker);
    auto route = OutputMuter::currentRoute(hardware);
    EXPECT_FALSE(route.bluetooth);
}

TEST_F(PulseAudioTest, AnotherProgramRecordingIsNamedButThisOneIsNot) {
    EXPECT_EQ(AudioDevices::otherAppRecording(hardware, std::nullopt), (AudioDevices::Recording{}));
    recorder.start(std::nullopt, false, false);
    EXPECT_TRUE(eventually([&] { return AudioDevices::inputInUseElsewhere(hardware, microphone); }));
    EXPECT_EQ(AudioDevices::otherAppRecording(hardware, std::nullopt), (AudioDevices::Recording{}));
    recorder.stop();

    {
        // A level meter or a desktop recorder records what the speaker plays, not the user.
        testing::ChildProcess meter("/usr/bin/parec", {"--device=" + speaker + ".monitor", "--raw"});
        ASSERT_TRUE(eventually([&] { return !hardware.captureStreams().value_or(std::vector<CaptureStreamRecord>{}).empty(); }));
        EXPECT_EQ(AudioDevices::otherAppRecording(hardware, std::nullopt), (AudioDevices::Recording{}));
    }
    testing::ChildProcess other("/usr/bin/parec", {"--device=" + microphone, "--raw"});
    ASSERT_TRUE(eventually([&] { return AudioDevices::otherAppRecording(hardware, std::nullopt).inUse; }));
    EXPECT_EQ(AudioDevices::otherAppRecording(hardware, std::nullopt).app, "pacat");
}

TEST_F(PulseAudioTest, CapturedSpeechMatchesWhatTheMicrophoneWasFed) {
    testing::TemporaryFolder folder;
    run("/usr/bin/espeak-ng", {"-w", (folder / "speech.wav").string(), "Corvane records one dictation at a time"});
    // Speech, then silence that pushes the last of it through the server's resampler.
    run("/usr/bin/sox", {(folder / "speech.wav").string(), "-r", "48000", "-e", "floating-point", "-b", "32", "-c", "1",
                         "-t", "raw", (folder / "fed.raw").string(), "pad", "0", "0.1"});
    run("/usr/bin/sox", {(folder / "speech.wav").string(), "-r", "16000", "-e", "floating-point", "-b", "32", "-c", "1",
                         "-t", "raw", (folder / "reference.raw").string(), "pad", "0", "0.1"});
    const auto fed = rawFloats(folder / "fed.raw");
    const auto reference = rawFloats(folder / "reference.raw");
    ASSERT_GT(reference.size(), 16000u);

    testing::LogTail log;
    recorder.start(std::nullopt, false, false);
    feed(fifo, fed);
    auto captured = recordUntil(recorder, reference.size() - 160);
    EXPECT_NEAR(static_cast<double>(captured.size()), static_cast<double>(reference.size()), 80); // within 5 ms
    EXPECT_GT(correlation(captured, reference), 0.95);
    EXPECT_GT(recorder.peak(), 0.1f);
    EXPECT_THAT(log.messages(), Contains("mic: audio queue, 48000 Hz"));
}

TEST_F(PulseAudioTest, TheLevelFollowsTheLoudness) {
    std::vector<float> levels;
    recorder.setLevelHandler([&](float level) { levels.push_back(level); });
    recorder.start(microphone, false, false);
    feed(fifo, sine(1.0, 440, 0.05f)); // -29 dBFS in rms
    recordUntil(recorder, 15800);
    mainThread.runUntilIdle();
    ASSERT_FALSE(levels.empty());
    std::sort(levels.begin(), levels.end());
    EXPECT_NEAR(levels[levels.size() / 2], (20 * std::log10(0.05 / std::sqrt(2.0)) + 50) / 40, 0.02);
    EXPECT_NEAR(recorder.peak(), 0.05f, 0.005f);
}

TEST_F(PulseAudioTest, ASwitchOfTheDefaultInputMovesTheRecordingToIt) {
    ExtraMicrophone second("corvane_test_mic2");
    testing::LogTail log;
    recorder.start(std::nullopt, false, false);
    feed(fifo, sine(0.5, 440, 0.2f));
    ASSERT_TRUE(eventually([&] { return recorder.samples(0).size() >= 7900; }));

    pactl({"set-default-source", second.name});
    ASSERT_TRUE(eventually([&] { return AudioDevices::inputInUseElsewhere(hardware, second.name); }));
    feed(second.fifo, sine(0.5, 440, 0.6f, 16000));
    auto captured = recordUntil(recorder, 7900 + 8000);
    EXPECT_NEAR(peakOf(captured, 0, 7000), 0.2f, 0.02f);
    EXPECT_NEAR(peakOf(captured, captured.size() - 7000, captured.size()), 0.6f, 0.02f);
    EXPECT_THAT(log.messages(), Contains("mic: system input changed mid-recording, switching"));
}

TEST_F(PulseAudioTest, AChosenInputThatGoesAwayIsReplacedByTheDefault) {
    ExtraMicrophone second("corvane_test_mic2");
    testing::LogTail log;
    recorder.start(second.name, false, false);
    feed(second.fifo, sine(0.5, 440, 0.6f, 16000));
    ASSERT_TRUE(eventually([&] { return recorder.samples(0).size() >= 8000; }));

    second.unload();
    ASSERT_TRUE(eventually([&] { return AudioDevices::inputInUseElsewhere(hardware, microphone); }));
    feed(fifo, sine(0.5, 440, 0.2f));
    auto captured = recordUntil(recorder, 8000 + 7900);
    EXPECT_NEAR(peakOf(captured, 0, 7000), 0.6f, 0.02f);
    EXPECT_NEAR(peakOf(captured, captured.size() - 7000, captured.size()), 0.2f, 0.02f);
    EXPECT_THAT(log.messages(), IsSupersetOf({"mic: audio queue, 16000 Hz (chosen device)",
                                              "mic: input stopped mid-recording, reopening",
                                              "mic: chosen device is gone, using the system default",
                                              "mic: audio queue, 48000 Hz"}));
}

// An echo canceller that the server runs, as users set one up: on the microphone and the speaker.
TEST_F(PulseAudioTest, EchoCancellationRecordsThroughTheServersCanceller) {
    std::string module = run("/bin/sh", {"-c", "pactl load-module $CORVANE_TEST_ECHO_CANCEL"});
    module.erase(module.find_last_not_of('\n') + 1);
    auto canceller = [&] {
        const auto inputs = hardware.devices(AudioDirection::input);
        return std::find_if(inputs.begin(), inputs.end(), [](const auto& device) {
            return device.uid.find("echo-cancel") != std::string::npos && !device.monitor;
        }) != inputs.end();
    };
    ASSERT_TRUE(eventually(canceller));
    testing::LogTail log;
    recorder.start(std::nullopt, true, false);
    EXPECT_TRUE(recorder.isCancellingEcho());
    EXPECT_TRUE(eventually([&] {
        const auto inputs = hardware.devices(AudioDirection::input);
        return std::any_of(inputs.begin(), inputs.end(), [](const auto& device) {
            return device.uid.find("echo-cancel") != std::string::npos && !device.monitor && device.running;
        });
    }));
    feed(fifo, sine(0.5, 440, 0.3f));
    EXPECT_GE(recordUntil(recorder, 3900).size(), 3900u);
    EXPECT_THAT(log.messages(), Contains("mic format 1ch 48000 Hz, aec true"));
    pactl({"unload-module", module});
}

// With the server's canceller on another microphone, the recording still comes from the one chosen,
// through a canceller of its own.
TEST_F(PulseAudioTest, EchoCancellationRecordsTheChosenInput) {
    std::string module = run("/bin/sh", {"-c", "pactl load-module $CORVANE_TEST_ECHO_CANCEL"});
    module.erase(module.find_last_not_of('\n') + 1);
    ExtraMicrophone second("corvane_test_mic2");
    recorder.start(second.name, true, false);
    EXPECT_TRUE(recorder.isCancellingEcho());
    // The tone is fed once the recording's own canceller runs: before that, on a busy machine, the chosen
    // microphone can be read while the canceller's output does not reach the recording yet, and the tone
    // is lost. Only the chosen microphone is fed: the other one's FIFO has no reader while nothing records it.
    ASSERT_TRUE(eventually([&] {
        const auto inputs = hardware.devices(AudioDirection::input);
        return std::any_of(inputs.begin(), inputs.end(), [](const auto& device) {
            return device.uid.starts_with("corvane-") && device.uid.find("echo-cancel") != std::string::npos &&
                   !device.monitor && device.running;
        });
    }));
    feed(second.fifo, sine(1.0, 1000, 0.3f, 16000));
    const auto captured = recordUntil(recorder, 8000);
    // A take from any other input holds no trace of the tone. The canceller takes a steady tone down to
    // about a sixth of its level, so the bar sits well below the fed one.
    EXPECT_GT(toneOf(captured, 1000), 0.05);
    EXPECT_GT(toneOf(captured, 1000), 10 * toneOf(captured, 300));
    pactl({"unload-module", module});
}

// The take counts once the recording has started: by then the canceller it records through runs, so that
// a call's first words reach it. One held back (suspended, as by a busy server) is waited for within the
// bound; past it the recording starts all the same, and says so.
TEST_F(PulseAudioTest, TheRecordingStartsOnceItsEchoCancellerRunsOrSaysItDoesNot) {
    const char* server = std::getenv("CORVANE_TEST_AUDIO_SERVER");
    if (server && std::string_view(server) == "pipewire")
        GTEST_SKIP() << "PipeWire's service does not hold a suspended source back from a recording";
    ExtraMicrophone second("corvane_test_mic2");
    const std::string name = "corvane_test_mic2.echo-cancel";
    std::string module = run("/usr/bin/pactl", {"load-module", "module-echo-cancel", "source_master=" + second.name,
                                                "sink_master=" + speaker, "source_name=" + name,
                                                "sink_name=" + name + ".sink"});
    module.erase(module.find_last_not_of('\n') + 1);
    const auto running = [&] {
        const auto inputs = hardware.devices(AudioDirection::input);
        return std::any_of(inputs.begin(), inputs.end(), [&](const auto& device) {
            return device.uid == name && device.running;
        });
    };
    for (const bool resumed : {true, false}) {
        pactl({"suspend-source", name, "1"});
        std::jthread resume;
        if (resumed)
            resume = std::jthread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                pactl({"suspend-source", name, "0"});
            });
        recorder.start(second.name, true, false);
        ASSERT_TRUE(recorder.isCancellingEcho());
        if (resumed) {
            EXPECT_TRUE(running()) << "the recording waited for its canceller";
            EXPECT_FALSE(recorder.isCancellerLate());
        } else {
            EXPECT_TRUE(recorder.isCancellerLate());
        }
        recorder.stop();
    }
    pactl({"suspend-source", name, "0"});
    pactl({"unload-module", module});
}

// A recording's own canceller is unloaded as the recording ends, while its microphone still delivers:
// the server outlives many of them (PipeWire's PulseAudio service could crash on such an unload), and
// none is left behind.
TEST_F(PulseAudioTest, CancellersLoadedForRecordingsGoWithThemAndLeaveTheServerRunning) {
    std::string module = run("/bin/sh", {"-c", "pactl load-module $CORVANE_TEST_ECHO_CANCEL"});
    module.erase(module.find_last_not_of('\n') + 1);
    ExtraMicrophone second("corvane_test_mic2");
    for (int take = 0; take < 25; ++take) {
        recorder.start(second.name, true, false);
        ASSERT_TRUE(recorder.isCancellingEcho()) << "take " << take;
        feed(second.fifo, sine(0.3, 1000, 0.3f, 16000)); // less than the FIFO holds: never waits on a reader
        recordUntil(recorder, 1600);
    }
    EXPECT_TRUE(eventually([] { return !ownCancellerLoaded(); }));
    pactl({"unload-module", module});
}

// A canceller that an earlier run loaded for a recording and could not unload (it ended first) is removed
// at the next start; one of this process, still in use, stays.
TEST_F(PulseAudioTest, CancellersLeftByAnEarlierRunAreRemoved) {
    ExtraMicrophone second("corvane_test_mic2");
    auto load = [&](const std::string& name) {
        std::string module = run("/usr/bin/pactl", {"load-module", "module-echo-cancel", "source_master=" + second.name,
                                                    "sink_master=" + speaker, "source_name=" + name,
                                                    "sink_name=" + name + ".sink"});
        module.erase(module.find_last_not_of('\n') + 1);
        return module;
    };
    load("corvane-999999999-1.echo-cancel"); // no such process
    const std::string ours = load("corvane-" + std::to_string(::getpid()) + "-900.echo-cancel");
    testing::LogTail log;
    systemAudioInput().removeLeftoverCancellers();
    const std::string modules = run("/usr/bin/pactl", {"list", "short", "modules"});
    EXPECT_THAT(modules, Not(HasSubstr("corvane-999999999-1")));
    EXPECT_THAT(modules, HasSubstr("corvane-" + std::to_string(::getpid()) + "-900"));
    EXPECT_THAT(log.messages(), Contains("mic: removing the echo canceller corvane-999999999-1.echo-cancel left by an earlier run"));
    pactl({"unload-module", ours});
}

// Without a canceller, a wish for one on the stream changes nothing: the filter module pairs one only
// with a program that plays as well.
TEST_F(PulseAudioTest, EchoCancellationThatTheServerCannotGiveStillRecords) {
    testing::LogTail log;
    recorder.start(std::nullopt, true, false);
    EXPECT_FALSE(recorder.isCancellingEcho());
    feed(fifo, sine(0.25, 440, 0.3f));
    EXPECT_GE(recordUntil(recorder, 3900).size(), 3900u);
    EXPECT_THAT(log.messages(), IsSupersetOf({"voice processing unavailable: the audio server runs no echo canceller "
                                              "(module-echo-cancel)",
                                              "mic format 1ch 48000 Hz, aec false"}));
}

TEST_F(PulseAudioTest, VolumeLevelsBeyondWhatTheServerTakesAreRefused) {
    const auto levels = [&] {
        const auto outputs = hardware.devices(AudioDirection::output);
        const auto found = std::find_if(outputs.begin(), outputs.end(), [](const auto& d) { return d.uid == speaker; });
        return found == outputs.end() ? std::optional<AudioDeviceRecord>() : *found;
    };
    const auto device = levels();
    ASSERT_TRUE(device);
    for (const float level : {70000.0f, -0.5f, NAN, INFINITY})
        EXPECT_FALSE(hardware.setVolume(device->id, {level})) << level;
    EXPECT_EQ(levels()->channelVolumes, device->channelVolumes);
    EXPECT_TRUE(hardware.setVolume(device->id, {0.5f}));
    EXPECT_TRUE(hardware.setVolume(device->id, device->channelVolumes));
}

class PlaybackTest : public PulseAudioTest {
protected:
    // Another program playing endlessly into the test speaker.
    std::unique_ptr<testing::ChildProcess> player(const std::string& application, const std::string& role = "") {
        const auto before = streams.list()->size();
        std::vector<std::string> arguments{"--playback", "--raw", "--property=application.name=" + application};
        if (!role.empty()) arguments.push_back("--property=media.role=" + role);
        arguments.push_back("/dev/zero");
        auto child = std::make_unique<testing::ChildProcess>("/usr/bin/pacat", arguments);
        EXPECT_TRUE(eventually([&] { return streams.list()->size() > before; }));
        return child;
    }
    // Ends a player and waits until its stream is gone.
    void quit(std::unique_ptr<testing::ChildProcess>& player, const std::string& application) {
        player.reset();
        EXPECT_TRUE(eventually([&] { return !streamOf(application); })) << application;
    }
    // What the server's stream memory says for the kinds of stream that are muted now.
    std::vector<std::string> rememberedAsMuted() {
        std::vector<std::string> keys;
        for (const auto& [key, muted] : streams.rememberedMutes().value_or(std::map<std::string, bool>{}))
            if (muted) keys.push_back(key);
        return keys;
    }
    std::optional<PlaybackStreamRecord> find(const std::function<bool(const PlaybackStreamRecord&)>& matches) {
        const auto all = streams.list().value_or(std::vector<PlaybackStreamRecord>{});
        auto found = std::find_if(all.begin(), all.end(), matches);
        if (found == all.end()) return std::nullopt;
        return *found;
    }
    std::optional<PlaybackStreamRecord> streamOf(const std::string& application) {
        return find([&](const auto& stream) { return stream.application == application; });
    }
    std::optional<PlaybackStreamRecord> ownStream() {
        return find([](const auto& stream) { return stream.pid == ::getpid(); });
    }

    PlaybackStreams& streams = systemPlaybackStreams();
    testing::TemporaryFolder folder;
    const fs::path record = folder / "Corvane" / "muted-streams.json";
};

TEST_F(PlaybackTest, OtherProgramsAreMutedWhileOwnSoundsPlayAndOnlyTheyAreGivenBack) {
    auto music = player("Music");
    auto alreadyMuted = player("Muted By The User");
    streams.setMuted(streamOf("Muted By The User")->id, true);
    auto own = systemSoundOutput().load(std::filesystem::path(tarvish::testing::buildTree::resources) / "Sounds/glass-start.wav");
    ASSERT_TRUE(own);

    OtherAppsMuter muter(streams, record);
    ASSERT_TRUE(muter.mute());
    EXPECT_TRUE(streamOf("Music")->muted);
    EXPECT_TRUE(fs::exists(record));
    own->play();
    ASSERT_TRUE(eventually([&] { return ownStream().has_value(); }));
    EXPECT_FALSE(ownStream()->muted);
    auto later = player("Started While Dictating");
    EXPECT_TRUE(eventually([&] { return streamOf("Started While Dictating")->muted; }));

    muter.restore();
    EXPECT_FALSE(streamOf("Music")->muted);
    EXPECT_FALSE(streamOf("Started While Dictating")->muted);
    EXPECT_TRUE(streamOf("Muted By The User")->muted);
    EXPECT_FALSE(fs::exists(record));
}

// The server remembers a mute for the stream's application or media role; a stream that ends while
// muted must not leave that memory muted, or the application (or every event sound, our own included)
// would start muted from then on.
TEST_F(PlaybackTest, NoApplicationOrRoleStaysRememberedAsMutedAfterADictation) {
    auto music = player("Music");
    auto chat = player("Chat", "event");
    ASSERT_TRUE(streams.rememberedMutes()) << "the server keeps no stream memory";
    const auto mutedBefore = rememberedAsMuted(); // by the user, in earlier tests

    OtherAppsMuter muter(streams, record);
    ASSERT_TRUE(muter.mute());
    quit(music, "Music");
    quit(chat, "Chat");
    // Started again while dictating: the server's memory mutes it, and it is given back as well.
    auto musicAgain = player("Music");
    EXPECT_TRUE(eventually([&] { return streamOf("Music")->muted; }));
    muter.restore();
    EXPECT_FALSE(streamOf("Music")->muted);
    EXPECT_EQ(rememberedAsMuted(), mutedBefore);

    auto chatAgain = player("Chat", "event");
    EXPECT_FALSE(streamOf("Chat")->muted);
    auto own = systemSoundOutput().load(std::filesystem::path(tarvish::testing::buildTree::resources) / "Sounds/glass-start.wav");
    own->play();
    ASSERT_TRUE(eventually([&] { return ownStream().has_value(); }));
    EXPECT_FALSE(ownStream()->muted);
}

TEST_F(PlaybackTest, WhatACrashLeftMutedIsGivenBackAtTheNextStart) {
    auto music = player("Music");
    auto video = player("Video");
    const auto mutedBefore = rememberedAsMuted();
    testing::ChildProcess crashing(tarvish::testing::buildTree::audioCrash, {"others", record.string()});
    auto result = crashing.finish();
    EXPECT_EQ(result.output, "muted\n");
    EXPECT_EQ(result.exitCode, -1); // killed
    EXPECT_TRUE(streamOf("Music")->muted);
    quit(video, "Video"); // ended while muted: only the server's memory holds its mute

    OtherAppsMuter::repair(streams, record);
    EXPECT_FALSE(streamOf("Music")->muted);
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(rememberedAsMuted(), mutedBefore);
    auto videoAgain = player("Video");
    EXPECT_FALSE(streamOf("Video")->muted);
}

TEST_F(PlaybackTest, TheOutputStaysMutedUntilRestoredAndACrashIsRepaired) {
    testing::LogTail log;
    auto speakerMuted = [&] {
        for (const auto& device : hardware.devices(AudioDirection::output))
            if (device.uid == speaker) return device.muted == true;
        return false;
    };
    const fs::path outputRecord = folder / "Corvane" / "muted-output.json";
    {
        OutputMuter muter(hardware, outputRecord);
        muter.mute();
        EXPECT_TRUE(speakerMuted());
        pactl({"set-sink-mute", speaker, "0"}); // the user's volume key
        EXPECT_TRUE(eventually([&] {
            return speakerMuted() && log.messages().size() >= 2;
        }));
        muter.restore();
        EXPECT_FALSE(speakerMuted());
    }
    EXPECT_THAT(log.messages(),
                ::testing::ElementsAre("muted the output while dictating",
                                       "output unmuted while dictating (volume key?): muted again, the new volume applies afterwards",
                                       "unmuted the output"));

    testing::ChildProcess crashing(tarvish::testing::buildTree::audioCrash, {"output", outputRecord.string()});
    EXPECT_EQ(crashing.finish().output, "muted\n");
    EXPECT_TRUE(speakerMuted());
    OutputMuter::repair(hardware, outputRecord);
    EXPECT_FALSE(speakerMuted());
}

TEST_F(PlaybackTest, DictationSoundsPlayOnTheDefaultOutputAndEndThere) {
    testing::TemporaryFolder cache;
    SerialQueue server("corvane.test.sounds");
    Sounds sounds(systemSoundOutput(), tarvish::testing::buildTree::resources, cache.path(), server);
    const auto route = OutputMuter::currentRoute(hardware);
    const double delay = sounds.play(Sounds::Kind::start, SoundTheme::droplet, route);
    EXPECT_NEAR(delay, route.latency + 0.02 + 0.14, 0.001);
    ASSERT_TRUE(eventually([&] { return ownStream().has_value(); }));
    EXPECT_EQ(ownStream()->application, "Corvane");
    // Once heard, the stream goes, so the output can rest.
    EXPECT_TRUE(eventually([&] { return !ownStream(); }));
    EXPECT_TRUE(fs::is_empty(cache.path()));
}

TEST_F(PlaybackTest, TheOutputRateIsReportedOnTheMainThread) {
    SerialQueue poll("corvane.test.output-rate");
    std::optional<bool> timedOut;
    OutputMuter::whenOutputRate(
        hardware, [](double rate) { return rate >= 44100; }, 8, [&](bool late) { timedOut = late; },
        SystemClock::shared(), poll, mainThread);
    mainThread.runUntilIdle();
    EXPECT_EQ(timedOut, false);
}

} // namespace
} // namespace tarvish
