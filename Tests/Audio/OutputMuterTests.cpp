/*
 * Checks how OutputMuter silences the default output for a dictation and gives it back, against
 * fake audio hardware and a real record file in a temporary folder. mute() notes the earlier state
 * in that file and changes the device; restore() or the destructor undoes the change and removes
 * the file. When an earlier run left its file behind, repair() reads it and undoes only a silence
 * that is still there. The sample-rate tests at the end use a virtual clock and executors that are
 * drained by hand.
 */
#include "TarvishCore/Audio/OutputMuter.h"

#include "Support/FakeAudioHardware.h"
#include "Support/LogTail.h"
#include "Support/ManualExecutor.h"
#include "Support/TemporaryFolder.h"
#include "Support/VirtualClock.h"
#include "TarvishCore/Support/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

// Gives an output that has a mute control, currently off, and unequal channel levels, so a test
// can tell a restored balance from a flat volume.
AudioDeviceRecord speaker(std::uint32_t id, std::string uid) {
    AudioDeviceRecord device;
    device.id = id;
    device.uid = std::move(uid);
    // Read from the member, since the parameter uid has been moved from by now.
    device.name = device.uid;
    device.channels = 2;
    device.sampleRate = 48000;
    device.muted = false;
    device.volume = 0.4f;
    device.channelVolumes = {0.4f, 0.2f}; // balanced to the left
    return device;
}

class OutputMuterTest : public ::testing::Test {
protected:
    // The body runs after the members are initialised, so muter already exists when these outputs
    // appear and has to look up the default later, in mute().
    OutputMuterTest() {
        hardware.setDevices(AudioDirection::output, {speaker(1, "speakers"), speaker(2, "headphones")});
        hardware.setDefault(AudioDirection::output, "speakers");
    }

    AudioDeviceRecord output(std::uint32_t id) const { return *hardware.device(AudioDirection::output, id); }
    void userChanges(std::uint32_t id, const std::function<void(AudioDeviceRecord&)>& edit) {
        hardware.change(AudioDirection::output, id, edit);
    }
    std::optional<nlohmann::json> record() const {
        auto text = Files::read(recordFile);
        if (!text) return std::nullopt;
        return nlohmann::json::parse(*text);
    }

    // The order matters: members are destroyed in reverse, so muter goes first and its destructor
    // can still reach the hardware and the record file.
    testing::TemporaryFolder folder;
    const fs::path recordFile = folder / "support" / "muted-output.json";
    testing::FakeAudioHardware hardware;
    OutputMuter muter{hardware, recordFile};
};

TEST_F(OutputMuterTest, MutesOnceAndPutsBackWhatItChanged) {
    testing::LogTail log;
    muter.mute();
    EXPECT_EQ(output(1).muted, true);
    EXPECT_EQ(record(), (nlohmann::json{{"output", "speakers"}, {"mute", false}}));
    EXPECT_EQ(fs::status(recordFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(recordFile.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // The second mute() must change nothing: had it saved the state again, it would have recorded
    // the output as muted and restore() would leave it silent.
    muter.mute();
    muter.restore();
    EXPECT_EQ(output(1).muted, false);
    EXPECT_EQ(output(1).volume, 0.4f);
    EXPECT_FALSE(fs::exists(recordFile));
    EXPECT_EQ(hardware.watchCount(), 0u);
    EXPECT_THAT(log.messages(), ElementsAre("muted the output while dictating", "unmuted the output"));
}

TEST_F(OutputMuterTest, DestroyingTheMuterPutsBackWhatItChanged) {
    {
        OutputMuter quitting{hardware, recordFile};
        quitting.mute();
        EXPECT_EQ(output(1).muted, true);
    }
    EXPECT_EQ(output(1).muted, false);
    EXPECT_FALSE(fs::exists(recordFile));
}

TEST_F(OutputMuterTest, RestoreWithoutMuteDoesNothing) {
    testing::LogTail log;
    muter.restore();
    EXPECT_THAT(log.messages(), IsEmpty());
}

TEST_F(OutputMuterTest, AnOutputTheUserHadMutedStaysMuted) {
    userChanges(1, [](auto& device) { device.muted = true; });
    muter.mute();
    muter.restore();
    EXPECT_EQ(output(1).muted, true);
    EXPECT_FALSE(fs::exists(recordFile));
}

TEST_F(OutputMuterTest, WithoutAMuteControlTheVolumeGoesToZeroAndBack) {
    testing::LogTail log;
    userChanges(1, [](auto& device) { device.muted.reset(); });
    muter.mute();
    EXPECT_EQ(output(1).volume, 0.0f);
    // Levels are compared as doubles, so the file must keep enough digits to read back as 0.4f
    // widened, which differs from 0.4.
    EXPECT_EQ(record(), (nlohmann::json{{"output", "speakers"}, {"volume", 0.4f}, {"channels", {0.4f, 0.2f}}}));
    // The saved level wins over a volume set meanwhile, so 0.7 becomes 0.4 again; an output
    // silenced by its mute control keeps its new volume.
    userChanges(1, [](auto& device) { device.volume = 0.7f; });
    muter.restore();
    EXPECT_EQ(output(1).volume, 0.4f);
    EXPECT_EQ(output(1).channelVolumes, (std::vector{0.4f, 0.2f}));
    EXPECT_THAT(log.messages(),
                ElementsAre("output has no mute control: volume 0 while dictating", "gave back the output volume"));
}

// The output's channels changed while it was silent (another profile, another device behind the name).
TEST_F(OutputMuterTest, AVolumeSavedForOtherChannelsComesBackAsTheirAverage) {
    userChanges(1, [](auto& device) {
        device.muted.reset();
        // These levels are exact in binary, so their average (0.5 + 0.25) / 2 = 0.375 can be
        // compared without a tolerance.
        device.channelVolumes = {0.5f, 0.25f};
    });
    muter.mute();
    userChanges(1, [](auto& device) { device.channels = 6; });
    testing::LogTail log;
    muter.restore();
    EXPECT_EQ(output(1).channelVolumes, std::vector<float>(6, 0.375f));
    EXPECT_THAT(log.messages(),
                ElementsAre("gave back the output volume as the average of its 2 saved channels (the output now has 6)"));

    muter.mute();
    // Refusing starts after the second mute() has done its work, so the failure falls on restore()
    // alone.
    hardware.refuseWrites(true);
    muter.restore();
    EXPECT_EQ(log.messages().back(), "could not give back the output volume: the audio server refused the levels");
}

TEST_F(OutputMuterTest, AnOutputThatIsAlreadySilentOrRefusesIsLeftAlone) {
    testing::LogTail log;
    userChanges(1, [](auto& device) {
        device.muted.reset();
        device.volume = 0.0f;
    });
    muter.mute();
    muter.restore();
    // The volume is audible again, so this time the refused write is what stops mute().
    userChanges(1, [](auto& device) { device.volume = 0.4f; });
    hardware.refuseWrites(true);
    muter.mute();
    muter.restore();
    EXPECT_EQ(output(1).volume, 0.4f);
    EXPECT_FALSE(fs::exists(recordFile));
    EXPECT_THAT(log.messages(), IsEmpty());
}

TEST_F(OutputMuterTest, UnmutingDuringTheDictationIsUndoneAndTheNewVolumeStays) {
    testing::LogTail log;
    muter.mute();
    userChanges(1, [](auto& device) {
        device.muted = false;
        device.volume = 0.8f;
    });
    // The notification is what makes the muter look again; it then finds the output unmuted and
    // mutes it.
    hardware.notifyOutputChanged(1);
    EXPECT_EQ(output(1).muted, true);
    muter.restore();
    EXPECT_EQ(output(1).muted, false);
    EXPECT_EQ(output(1).volume, 0.8f);
    EXPECT_THAT(log.messages(),
                ElementsAre("muted the output while dictating",
                            "output unmuted while dictating (volume key?): muted again, the new volume applies afterwards",
                            "unmuted the output"));
}

TEST_F(OutputMuterTest, RestoreActsOnTheMutedDeviceAfterTheDefaultChanged) {
    muter.mute();
    hardware.setDefault(AudioDirection::output, "headphones");
    userChanges(2, [](auto& device) { device.muted = false; });
    hardware.notifyOutputChanged(2); // another device: ignored
    EXPECT_EQ(output(2).muted, false);
    // Has to undo the mute on the device that was muted, not on the current default, or the
    // speakers would stay silent.
    muter.restore();
    EXPECT_EQ(output(1).muted, false);
    EXPECT_EQ(output(2).muted, false);
}

TEST_F(OutputMuterTest, WhatCannotBeRecordedIsNotMuted) {
    testing::LogTail log;
    // The record's parent will be this plain file, so its folder cannot be made and the write must
    // fail.
    Files::writeAtomically(folder / "file", "not a folder");
    OutputMuter unrecorded{hardware, folder / "file" / "muted-output.json"};
    unrecorded.mute();
    EXPECT_EQ(output(1).muted, false);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_THAT(log.messages()[0], ::testing::StartsWith("output mute not recorded, leaving the output as it is: "));
}

TEST_F(OutputMuterTest, RepairUndoesOnlyTheSilenceAnEarlierRunLeft) {
    struct Case {
        nlohmann::json record;
        std::function<void(AudioDeviceRecord&)> before;
        std::optional<bool> muted;
        std::optional<float> volume;
    };
    // A device is touched only if it still shows the recorded kind of silence: muted for a mute
    // record, volume 0 for a volume record. With a channel list of the wrong length the average
    // counts, (0.5 + 0.25 + 0.75) / 3 = 0.5, not the saved 0.75. A volume out of range, such as
    // 1e30 or -1, is not written and the output stays at 0.
    const std::vector<Case> cases = {
        {{{"output", "speakers"}, {"mute", false}}, [](auto& d) { d.muted = true; }, false, 0.4f},
        {{{"output", "speakers"}, {"mute", false}}, [](auto&) {}, false, 0.4f}, // unmuted since
        {{{"output", "speakers"}, {"volume", 0.4}}, [](auto& d) { d.volume = 0.0f; }, false, 0.4f},
        {{{"output", "speakers"}, {"volume", 0.4}}, [](auto& d) { d.volume = 0.9f; }, false, 0.9f}, // changed since
        {{{"output", "gone"}, {"mute", false}}, [](auto& d) { d.muted = true; }, true, 0.4f},
        {"not a record", [](auto& d) { d.muted = true; }, true, 0.4f},
        {{{"output", "speakers"}, {"volume", 0.75}, {"channels", {0.5, 0.25, 0.75}}}, [](auto& d) { d.volume = 0.0f; },
         false, 0.5f}, // saved for three channels: their average
        {{{"output", "speakers"}, {"volume", 1e30}}, [](auto& d) { d.volume = 0.0f; }, false, 0.0f},
        {{{"output", "speakers"}, {"volume", -1}}, [](auto& d) { d.volume = 0.0f; }, false, 0.0f},
        {{{"output", "speakers"}, {"volume", 0.4}, {"channels", {1e30, 0.2}}}, [](auto& d) { d.volume = 0.0f; }, false,
         0.4f}, // a damaged channel list: the loudest level
    };
    for (const auto& test : cases) {
        hardware.setDevices(AudioDirection::output, {speaker(1, "speakers")});
        userChanges(1, test.before);
        Files::createPrivateDirectory(recordFile.parent_path());
        Files::writeAtomically(recordFile, test.record.dump());
        OutputMuter::repair(hardware, recordFile);
        EXPECT_EQ(output(1).muted, test.muted) << test.record;
        EXPECT_EQ(output(1).volume, test.volume) << test.record;
        EXPECT_FALSE(fs::exists(recordFile));
    }
}

TEST_F(OutputMuterTest, RepairWaitsForAnUnreachableServer) {
    Files::createPrivateDirectory(recordFile.parent_path());
    Files::writeAtomically(recordFile, R"({"output":"speakers","mute":false})");
    // Having no outputs at all is taken as a server that cannot be reached, so the record is kept.
    // In the table above another output was present, so the missing one counted as gone.
    hardware.setDevices(AudioDirection::output, {});
    OutputMuter::repair(hardware, recordFile);
    EXPECT_TRUE(fs::exists(recordFile));
}

TEST_F(OutputMuterTest, CurrentRouteDescribesTheDefaultOutput) {
    userChanges(2, [](auto& device) {
        device.bus = "bluetooth";
        device.latency = 0.15;
        device.running = true;
    });
    hardware.setDefault(AudioDirection::output, "headphones");
    auto route = OutputMuter::currentRoute(hardware);
    EXPECT_TRUE(route.bluetooth);
    EXPECT_DOUBLE_EQ(route.latency, 0.15);
    EXPECT_TRUE(route.running);

    hardware.setDefault(AudioDirection::output, std::nullopt);
    route = OutputMuter::currentRoute(hardware);
    EXPECT_FALSE(route.bluetooth);
    EXPECT_EQ(route.latency, 0);
    EXPECT_FALSE(route.running);
}

// Adds a clock and two executors that stand still until a test moves them, so no real time passes.
// The usual order is to advance the clock, drain poll for the check, then drain mainThread for the
// result.
class OutputRateTest : public OutputMuterTest {
protected:
    testing::VirtualClock clock;
    testing::ManualExecutor poll;
    testing::ManualExecutor mainThread;
    std::vector<bool> results;
    std::vector<double> rates;

    void wait(std::function<bool(double)> accept, double timeout) {
        OutputMuter::whenOutputRate(
            hardware,
            [this, accept](double rate) {
                rates.push_back(rate);
                return accept(rate);
            },
            timeout, [this](bool timedOut) { results.push_back(timedOut); }, clock, poll, mainThread);
    }
};

TEST_F(OutputRateTest, AcceptedAtOnceWithoutPolling) {
    wait([](double rate) { return rate >= 44100; }, 8);
    // The first check happens inside the call, and 48000 passes, so no timer is needed.
    EXPECT_EQ(clock.activeTimers(), 0u);
    EXPECT_THAT(results, IsEmpty()); // only on the main thread
    mainThread.runUntilIdle();
    EXPECT_THAT(results, ElementsAre(false));
}

TEST_F(OutputRateTest, PollsEvery50MillisecondsUntilTheTimeRunsOut) {
    userChanges(1, [](auto& device) { device.sampleRate = 16000; });
    wait([](double rate) { return rate >= 44100; }, 8);
    // 200 steps are 10 seconds, two more than the timeout, to show that the checks stop by
    // themselves after 8 / 0.05 = 160 ticks and the one at the start.
    for (int step = 0; step < 200; ++step) {
        clock.advance(50ms);
        poll.runUntilIdle();
    }
    mainThread.runUntilIdle();
    EXPECT_THAT(results, ElementsAre(true));
    EXPECT_EQ(rates.size(), 161u); // at 0, 0.05, ..., 8.0 s
    EXPECT_EQ(clock.activeTimers(), 0u);
}

TEST_F(OutputRateTest, ARateThatPassesLaterEndsTheWait) {
    userChanges(1, [](auto& device) { device.sampleRate = 16000; });
    wait([](double rate) { return rate >= 44100; }, 8);
    clock.advance(50ms);
    poll.runUntilIdle();
    userChanges(1, [](auto& device) { device.sampleRate = 44100; });
    clock.advance(50ms);
    poll.runUntilIdle();
    mainThread.runUntilIdle();
    EXPECT_THAT(results, ElementsAre(false));
    EXPECT_THAT(rates, ElementsAre(16000, 16000, 44100));
}

TEST_F(OutputRateTest, WithoutADefaultOutputTheTestSees48000) {
    hardware.setDefault(AudioDirection::output, std::nullopt);
    wait([](double) { return true; }, 8);
    EXPECT_THAT(rates, ElementsAre(48000));
}

} // namespace
} // namespace tarvish
