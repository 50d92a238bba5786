/*
 * Drives the recorder with fake hardware, a fake input and a clock moved by hand, and checks
 * samples, levels, device choice and log lines. Samples come either from a stream the recorder
 * opens or from appendExternal(), and both end in one buffer that stop() returns. Levels are
 * posted to the main thread's executor, so a test sees none until it runs that executor.
 * Re-opening after a change of device happens on the recorder's own queue, so such tests wait with
 * eventually() before they look at the outcome.
 */
#include "TarvishCore/Audio/AudioRecorder.h"

#include "Support/FakeAudioHardware.h"
#include "Support/Eventually.h"
#include "Support/FakeAudioInput.h"
#include "Support/LogTail.h"
#include "Support/ManualExecutor.h"
#include "Support/VirtualClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using testing::eventually;

AudioDeviceRecord microphone(std::uint32_t id, std::string uid, double rate = 48000) {
    AudioDeviceRecord device;
    device.id = id;
    // The name is copied from device.uid because the parameter has already been moved from.
    device.uid = std::move(uid);
    device.name = device.uid;
    device.channels = 2;
    device.sampleRate = rate;
    return device;
}

class AudioRecorderTest : public ::testing::Test {
protected:
    // The default and the dock run at 48 kHz and the USB microphone at 16 kHz, which gives the
    // chunk length two rates to work with.
    AudioRecorderTest() {
        hardware.setDevices(AudioDirection::input,
                            {microphone(1, "mic.internal"), microphone(2, "mic.usb", 16000), microphone(3, "mic.dock")});
        hardware.setDefault(AudioDirection::input, "mic.internal");
    }

    // The UIDs in the order of opening. Attempts that were refused are listed too, so a fallback
    // shows up as two entries.
    std::vector<std::string> openedDevices() const {
        std::vector<std::string> uids;
        for (const auto& opening : input.openings()) uids.push_back(opening.uid);
        return uids;
    }

    testing::FakeAudioHardware hardware;
    testing::FakeAudioInput input{hardware};
    // Holds posted work until a test runs it, which lets a test count what was posted.
    testing::ManualExecutor mainThread;
    testing::VirtualClock clock;
    // Declared last because it refers to the four members above: they are built before it and
    // destroyed after it.
    AudioRecorder recorder{hardware, input, mainThread, clock};
};

TEST_F(AudioRecorderTest, StopRightAfterStartGivesAnEmptySilentRecording) {
    recorder.start(std::nullopt, false, false);
    // The fake stream delivers nothing until deliver() is called, so the recording is empty
    // although a stream was opened.
    EXPECT_TRUE(recorder.stop().empty());
    EXPECT_EQ(recorder.peak(), 0.0f);
    EXPECT_TRUE(AudioRecorder::isDigitalSilence(recorder.peak()));
    // Even a millionth of full scale is not digital silence; a very quiet microphone must not be
    // taken for a dead one.
    EXPECT_FALSE(AudioRecorder::isDigitalSilence(0.000001f));
}

TEST_F(AudioRecorderTest, SamplesAreKeptAsSixteenBitIntegers) {
    recorder.startExternal();
    // Values are clamped to full scale, multiplied by 32767 and cut toward zero: 0.5 gives 16383.5
    // and is kept as 16383, -0.25 gives -8191.75 and is kept as -8191. NAN ends up as full scale.
    recorder.appendExternal(std::vector<float>{0.5f, 1.5f, 1.0f, -1.5f, -0.25f, NAN});
    // The peak is taken before clamping, so it can exceed 1, and the NAN that follows does not
    // disturb it.
    EXPECT_EQ(recorder.peak(), 1.5f);
    EXPECT_THAT(recorder.stop(), ElementsAre(16383 / 32767.0f, 1.0f, 1.0f, -1.0f, -8191 / 32767.0f, 1.0f));
    EXPECT_EQ(recorder.peak(), 1.5f); // kept after stop
}

TEST_F(AudioRecorderTest, SamplesFromAnIndexCopyTheRestOfTheRecording) {
    recorder.startExternal();
    recorder.appendExternal(std::vector<float>{0.0f, 0.5f, -0.5f});
    EXPECT_EQ(recorder.samples(0).size(), 3u);
    EXPECT_THAT(recorder.samples(2), ElementsAre(-16383 / 32767.0f));
    // An index at or past the end gives an empty result, so a caller may ask again from where it
    // left off before anything new has arrived.
    EXPECT_TRUE(recorder.samples(3).empty());
    EXPECT_TRUE(recorder.samples(7).empty());
}

TEST_F(AudioRecorderTest, ANewStartEmptiesTheRecordingAndThePeak) {
    recorder.startExternal();
    recorder.appendExternal(std::vector<float>{0.9f});
    // Starts again without a stop() in between, so the start itself must clear the buffer and the
    // peak.
    recorder.start(std::nullopt, false, false);
    EXPECT_TRUE(recorder.samples(0).empty());
    EXPECT_EQ(recorder.peak(), 0.0f);
}

TEST_F(AudioRecorderTest, LevelIsLinearInDecibelsBetweenMinus50AndMinus10) {
    std::vector<float> levels;
    recorder.setLevelHandler([&](float level) { levels.push_back(level); });
    recorder.startExternal();
    // The level is (dB + 50) / 40, held between 0 and 1. A chunk of 0.01 is at -40 dB and gives 10
    // / 40 = 0.25; 1.0 is at 0 dB, above the range, and gives 1. All zeros and an empty chunk both
    // give 0, with no logarithm of zero leaking out.
    const std::vector<std::vector<float>> chunks = {std::vector<float>(160, 0.0f), std::vector<float>(160, 0.01f),
                                                    std::vector<float>(160, 1.0f), {}};
    for (const auto& chunk : chunks) {
        recorder.appendExternal(chunk);
        // Steps past the 33 ms limit on reports, so that each chunk gets its own level.
        clock.advance(40ms);
    }
    // The handler runs here and not inside appendExternal(); without this call the list would
    // still be empty.
    mainThread.runUntilIdle();
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_FLOAT_EQ(levels[0], 0.0f);
    EXPECT_NEAR(levels[1], 0.25f, 1e-5);
    EXPECT_FLOAT_EQ(levels[2], 1.0f);
    EXPECT_FLOAT_EQ(levels[3], 0.0f);
}

TEST_F(AudioRecorderTest, LevelIsReportedAtMostEvery33Milliseconds) {
    int levels = 0;
    recorder.setLevelHandler([&](float) { ++levels; });
    recorder.startExternal();
    const std::vector<float> chunk(160, 0.1f);
    recorder.appendExternal(chunk);
    clock.advance(10ms);
    recorder.appendExternal(chunk);
    clock.advance(23ms); // 33 ms after the first: not more than 33 ms
    recorder.appendExternal(chunk);
    clock.advance(1ms);
    recorder.appendExternal(chunk);
    // The chunks arrive at 0, 10, 33 and 34 ms. The first and the last are reported, and the two
    // skipped ones do not restart the interval.
    EXPECT_EQ(mainThread.runUntilIdle(), 2u);
    EXPECT_EQ(levels, 2);
}

TEST_F(AudioRecorderTest, WithoutALevelHandlerNothingIsPosted) {
    recorder.startExternal();
    recorder.appendExternal(std::vector<float>(160, 0.1f));
    EXPECT_EQ(mainThread.pending(), 0u);
}

TEST_F(AudioRecorderTest, ExternalSamplesComeBackExactlyAsAppended) {
    recorder.start(std::nullopt, false, false);
    recorder.startExternal(); // ends the device capture
    EXPECT_EQ(input.openStreams(), 0u);
    recorder.appendExternal(std::vector<float>{0.1f, 0.2f});
    recorder.appendExternal(std::vector<float>{-0.3f});
    // Exact up to the 16-bit step: 0.1 is stored as 3276 and read back as 3276 / 32767.
    EXPECT_THAT(recorder.stop(), ElementsAre(static_cast<std::int16_t>(0.1f * 32767) / 32767.0f,
                                             static_cast<std::int16_t>(0.2f * 32767) / 32767.0f,
                                             static_cast<std::int16_t>(-0.3f * 32767) / 32767.0f));
}

TEST_F(AudioRecorderTest, TheDefaultInputIsRecordedInChunksOfAbout32Milliseconds) {
    testing::LogTail log;
    recorder.start(std::nullopt, false, false);
    ASSERT_EQ(input.openings().size(), 1u);
    EXPECT_EQ(input.openings()[0].uid, "mic.internal");
    // 1,536 frames at 48 kHz are 32 ms.
    EXPECT_DOUBLE_EQ(input.openings()[0].chunkSeconds, 1536 / 48000.0);
    EXPECT_FALSE(input.openings()[0].echoCancel);
    input.deliver({0.25f, 0.5f});
    EXPECT_EQ(recorder.stop().size(), 2u);
    // The stream may be closed after stop() has come back, so its end is waited for.
    EXPECT_TRUE(eventually([&] { return input.openStreams() == 0; }));
    EXPECT_THAT(log.messages(), ElementsAre("mic: audio queue, 48000 Hz"));

    // At 16 kHz the floor of 1,024 frames makes the chunks longer.
    recorder.start("mic.usb", false, false);
    // 32 ms at 16 kHz would be 512 frames, so the floor applies and a chunk lasts 64 ms.
    EXPECT_DOUBLE_EQ(input.openings()[1].chunkSeconds, 1024 / 16000.0);
    recorder.stop();
    EXPECT_THAT(log.messages(), ElementsAre("mic: audio queue, 48000 Hz", "mic: audio queue, 16000 Hz (chosen device)"));
}

TEST_F(AudioRecorderTest, WithoutAUsableInputStartFails) {
    hardware.setDefault(AudioDirection::input, std::nullopt);
    EXPECT_THROW(recorder.start(std::nullopt, false, false), RecorderError);
    // Falling back from an unplugged device does not help either, since there is no default.
    EXPECT_THROW(recorder.start("mic.unplugged", false, false), RecorderError);

    auto monitor = microphone(9, "speakers.monitor");
    monitor.monitor = true;
    hardware.setDevices(AudioDirection::input, {monitor});
    hardware.setDefault(AudioDirection::input, "speakers.monitor"); // a server without a microphone
    EXPECT_THROW(recorder.start(std::nullopt, false, false), RecorderError);
    // The path with echo cancellation must refuse a monitor as well.
    EXPECT_THROW(recorder.start(std::nullopt, true, false), RecorderError);
    hardware.setDevices(AudioDirection::input, {microphone(1, "mic.internal")});

    hardware.setDefault(AudioDirection::input, "mic.internal");
    // The device is found and is the default, but a sample rate of zero makes it unusable.
    hardware.change(AudioDirection::input, 1, [](auto& device) { device.sampleRate = 0; });
    EXPECT_THROW(recorder.start(std::nullopt, false, false), RecorderError);
    try {
        recorder.start(std::nullopt, false, false);
    } catch (const RecorderError& error) {
        EXPECT_EQ(error.which, RecorderError::Case::noInput);
        EXPECT_EQ(error.description(), "没有找到可用的麦克风");
    }
    EXPECT_TRUE(recorder.samples(0).empty());
    // A start that fails must not leave a watch on the default input behind.
    EXPECT_EQ(hardware.watchCount(), 0u);
}

TEST_F(AudioRecorderTest, AChosenDeviceThatCannotBeOpenedFallsBackToTheDefault) {
    testing::LogTail log;
    // The device is still listed and fails only when it is opened, unlike one that is unplugged
    // and not found at all.
    input.refuse("mic.dock");
    recorder.start("mic.dock", false, false);
    EXPECT_THAT(openedDevices(), ElementsAre("mic.dock", "mic.internal"));
    EXPECT_THAT(log.messages(),
                ElementsAre("mic: could not select the chosen device (No such entity), using the system default",
                            "mic: audio queue, 48000 Hz"));
    recorder.stop();
}

TEST_F(AudioRecorderTest, FollowsTheDefaultInputAndJoinsWhatBothDevicesDelivered) {
    testing::LogTail log;
    recorder.start(std::nullopt, false, false);
    input.deliver({0.1f});
    hardware.switchDefaultInput("mic.dock");
    // The switch runs on the recorder's queue; delivering before the second stream is open would
    // not test the new device.
    ASSERT_TRUE(eventually([&] { return openedDevices().size() == 2; }));
    EXPECT_EQ(input.openStreams(), 1u);
    input.deliver({0.2f});
    EXPECT_EQ(recorder.stop().size(), 2u);
    EXPECT_THAT(openedDevices(), ElementsAre("mic.internal", "mic.dock"));
    EXPECT_THAT(log.messages(), IsSupersetOf({"mic: system input changed mid-recording, switching"}));

    // Once stopped, neither a change of the default nor a stream's end opens anything. The watch ends on
    // the recorder's queue, after stop has come back.
    EXPECT_TRUE(eventually([&] { return hardware.watchCount() == 0; }));
    hardware.switchDefaultInput("mic.internal");
    input.endNewestStream();
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a wrong
    // re-open time to show itself.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(openedDevices().size(), 2u);
}

TEST_F(AudioRecorderTest, AChosenDeviceThatGoesAwayIsReplacedByTheDefaultUntilTheEnd) {
    testing::LogTail log;
    recorder.start("mic.dock", false, false);
    EXPECT_EQ(hardware.watchCount(), 0u); // a chosen device is not switched when the default changes
    input.deliver({0.1f});

    // The dock leaves the list before its stream ends, so that the re-open looks for it in vain
    // and takes the default.
    hardware.setDevices(AudioDirection::input, {microphone(1, "mic.internal"), microphone(2, "mic.usb", 16000)});
    // With no watch on the default, the end of the stream is what sets off the re-open.
    input.endNewestStream();
    ASSERT_TRUE(eventually([&] { return openedDevices().size() == 2; }));
    EXPECT_EQ(openedDevices().back(), "mic.internal");
    input.deliver({0.2f});
    EXPECT_EQ(recorder.stop().size(), 2u);
    EXPECT_THAT(log.messages(), ElementsAre("mic: audio queue, 48000 Hz (chosen device)",
                                            "mic: input stopped mid-recording, reopening",
                                            "mic: chosen device is gone, using the system default",
                                            "mic: audio queue, 48000 Hz"));
}

TEST_F(AudioRecorderTest, AFailedReopenKeepsWhatWasRecorded) {
    testing::LogTail log;
    recorder.start(std::nullopt, false, false);
    input.deliver({0.1f, 0.2f});
    // The default goes first, so that the re-open set off by the stream's end finds no input.
    hardware.setDefault(AudioDirection::input, std::nullopt);
    input.endNewestStream();
    // The three messages are the first opening, the stop of the input and the failed re-open.
    ASSERT_TRUE(eventually([&] { return log.messages().size() == 3; }));
    EXPECT_EQ(log.messages().back(), "mic: reopen failed: 没有找到可用的麦克风");
    EXPECT_EQ(input.openStreams(), 0u);
    EXPECT_EQ(recorder.stop().size(), 2u);
}

// The main thread stops the recorder: it must not wait while a re-open of the microphone waits on a slow
// audio server. The stream that re-open brings is closed once it is there, and nothing of it is kept.
TEST_F(AudioRecorderTest, StopComesBackAtOnceWhileAReopenWaitsOnTheServer) {
    testing::LogTail log;
    recorder.start(std::nullopt, false, false);
    input.deliver({0.1f, 0.2f});
    // Set after start(), so that only the re-open is slow.
    hardware.answerAfter(500ms);
    input.endNewestStream();
    ASSERT_TRUE(eventually([&] { return log.messages().size() == 2; })) << "the re-open is under way";
    EXPECT_EQ(recorder.stop().size(), 2u);
    // Had stop() waited for the re-open, the second opening would already be counted here.
    EXPECT_EQ(input.openings().size(), 1u) << "stop came back while the re-open still waited";
    // The late stream does open after all, and the recorder then has to close it, since nobody
    // will call stop() again.
    ASSERT_TRUE(eventually([&] { return input.openings().size() == 2; }));
    EXPECT_TRUE(eventually([&] { return input.openStreams() == 0; }));
    EXPECT_TRUE(recorder.samples(0).empty());
}

TEST_F(AudioRecorderTest, EchoCancellationRecordsTheInputAsItIsWithoutFollowingIt) {
    testing::LogTail log;
    recorder.start("mic.unplugged", true, false); // not found: silently the default
    ASSERT_EQ(input.openings().size(), 1u);
    EXPECT_EQ(input.openings()[0].uid, "mic.internal");
    EXPECT_TRUE(input.openings()[0].echoCancel);
    // This path asks for 1,024 frames at any event here, about 21 ms at 48 kHz, and not the 1,536
    // of the plain path.
    EXPECT_DOUBLE_EQ(input.openings()[0].chunkSeconds, 1024 / 48000.0);
    EXPECT_EQ(hardware.watchCount(), 0u);
    input.endNewestStream();
    std::this_thread::sleep_for(20ms);
    // With echo cancellation the end of the stream does not lead to a re-open, in contrast to the
    // plain path.
    EXPECT_EQ(input.openings().size(), 1u);
    EXPECT_TRUE(recorder.isCancellingEcho());
    recorder.stop();
    EXPECT_THAT(log.messages(), ElementsAre("mic format 2ch 48000 Hz, aec true"));
}

TEST_F(AudioRecorderTest, EchoCancellationThatTheServerCannotDoStillRecords) {
    testing::LogTail log;
    input.setEchoCancellationProblem("no echo-cancelling filter");
    recorder.start(std::nullopt, true, false);
    // The stream is opened without the filter, and isCancellingEcho() reports what was achieved
    // and not what was asked for.
    EXPECT_FALSE(input.openings().at(0).echoCancel);
    input.deliver({0.3f});
    EXPECT_EQ(recorder.stop().size(), 1u);
    EXPECT_FALSE(recorder.isCancellingEcho());
    EXPECT_THAT(log.messages(), ElementsAre("voice processing unavailable: no echo-cancelling filter",
                                            "mic format 2ch 48000 Hz, aec false"));

    input.refuse("mic.internal");
    // The refused device is itself the default, so the input's own error reaches the caller in
    // place of a RecorderError.
    EXPECT_THROW(recorder.start(std::nullopt, false, true), AudioInputError);
}

} // namespace
} // namespace tarvish
