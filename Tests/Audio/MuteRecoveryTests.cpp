/*
 * Leaves an output and another app's stream muted, as a crash would, then checks that one repair
 * call undoes both and deletes both records. The muters and the repair get their paths from the
 * same two functions, and the repair finds the records only while these agree.
 */
#include "TarvishCore/Audio/MuteRecovery.h"

#include "Support/FakeAudioHardware.h"
#include "Support/FakePlaybackStreams.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Audio/OtherAppsMuter.h"
#include "TarvishCore/Audio/OutputMuter.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

namespace fs = std::filesystem;

// The records the muters keep are the ones the start-up repair reads.
TEST(MuteRecovery, RepairsWhatTheMutersLeftInTheSupportFolder) {
    testing::TemporaryFolder folder;
    StandardFolders folders{folder.path(), folder / "config", folder / "data", folder / "state", folder / "cache"};
    EXPECT_EQ(MuteRecovery::streamsRecord(folders), folder / "data" / "Corvane" / "muted-streams.json");

    testing::FakeAudioHardware hardware;
    AudioDeviceRecord speakers;
    speakers.id = 1;
    speakers.uid = "speakers";
    speakers.muted = false;
    hardware.setDevices(AudioDirection::output, {speakers});
    hardware.setDefault(AudioDirection::output, "speakers");
    testing::FakePlaybackStreams streams;
    const auto music = streams.add(4100, "Music");

    // Muters that are never destroyed, as in a crash.
    auto* output = new OutputMuter(hardware, MuteRecovery::outputRecord(folders));
    auto* others = new OtherAppsMuter(streams, MuteRecovery::streamsRecord(folders));
    output->mute();
    others->mute();
    // Makes sure both really are muted, as the checks after the repair would otherwise pass
    // without any repair.
    ASSERT_TRUE(streams.isMuted(music));
    ASSERT_EQ(hardware.device(AudioDirection::output, 1)->muted, true);

    MuteRecovery::repairEarlierRun(hardware, streams, folders);
    EXPECT_FALSE(streams.isMuted(music));
    EXPECT_EQ(hardware.device(AudioDirection::output, 1)->muted, false);
    EXPECT_FALSE(fs::exists(MuteRecovery::outputRecord(folders)));
    EXPECT_FALSE(fs::exists(MuteRecovery::streamsRecord(folders)));
}

} // namespace
} // namespace tarvish
