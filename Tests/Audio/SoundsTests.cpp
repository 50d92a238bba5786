/*
 * Checks which file Sounds plays for a kind and theme, and how long play() tells its caller to
 * wait. play() loads the sound in the caller's thread and returns the wait; starting the sound is
 * left to the server executor, which tests drain by hand. A sleeping Bluetooth output gets a
 * cached copy with 300 ms of silence in front, the other routes here the sound itself. The wait is
 * the length of the file played plus 0.03 s for the built-in route, or 0.35 s for either headset.
 */
#include "TarvishCore/Audio/Sounds.h"

#include "Support/ManualExecutor.h"
#include "Support/RecordingSoundOutput.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Audio/WaveFile.h"
#include "TarvishCore/Support/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarvish {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

const OutputMuter::Route builtIn{false, 0.01, false};
const OutputMuter::Route sleepingHeadset{true, 0.15, false};
const OutputMuter::Route runningHeadset{true, 0.1, true};

class SoundsTest : public ::testing::Test {
protected:
    // Writes a mono sound whose samples are all 0.25, so added silence is easy to tell apart. At
    // 8000 frames a second 0.2 s makes 1600 frames.
    void addSound(const std::string& name, double seconds, std::uint32_t rate = 8000) {
        WaveFile::Audio audio{rate, 1, std::vector<float>(static_cast<std::size_t>(seconds * rate), 0.25f)};
        Files::createPrivateDirectory(resources / "Sounds");
        Files::writeAtomically(resources / "Sounds" / (name + ".wav"), WaveFile::encode(audio));
    }

    testing::TemporaryFolder folder;
    const fs::path resources = folder / "Resources";
    const fs::path cache = folder / "cache" / "Corvane";
    testing::RecordingSoundOutput output;
    testing::ManualExecutor server;
    // Built before a test adds its files, so the lookup has to happen in play().
    Sounds sounds{output, resources, cache, server};
};

TEST_F(SoundsTest, ABuiltInOutputPlaysTheSoundItselfAndWaitsForItsLength) {
    addSound("droplet-start", 0.2);
    EXPECT_NEAR(sounds.play(Sounds::Kind::start, SoundTheme::droplet, builtIn), 0.23, 1e-9);
    EXPECT_THAT(output.events, ElementsAre("load droplet-start.wav", "volume droplet-start.wav 0.6"))
        << "the audio server is asked on the worker, never on the caller's thread";
    server.runUntilIdle();
    EXPECT_THAT(output.events, ElementsAre("load droplet-start.wav", "volume droplet-start.wav 0.6",
                                           "stop droplet-start.wav", "play droplet-start.wav"));
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(SoundsTest, ASleepingBluetoothOutputPlaysACopyWithSilenceInFront) {
    addSound("marimba-stop", 0.5);
    // 0.3 s of silence + 0.5 s of sound + 0.35 s for the route = 1.15 s.
    EXPECT_NEAR(sounds.play(Sounds::Kind::stop, SoundTheme::marimba, sleepingHeadset), 1.15, 1e-9);
    const fs::path copy = cache / "corvane-marimba-stop-lead300.wav";
    EXPECT_EQ(output.events.front(), "load corvane-marimba-stop-lead300.wav");
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    auto padded = WaveFile::decode(*Files::read(copy));
    ASSERT_TRUE(padded);
    // 300 ms at 8000 frames a second are 2400 silent frames, then come the 4000 of the sound; the
    // next two checks look at both sides of the seam.
    EXPECT_EQ(padded->frames(), 2400u + 4000u);
    EXPECT_EQ(padded->samples[2399], 0.0f);
    EXPECT_EQ(padded->samples[2400], 0.25f);
}

TEST_F(SoundsTest, ARunningBluetoothOutputPlaysTheSoundItselfWithTheBluetoothMargin) {
    addSound("glass-cancel", 0.25);
    EXPECT_NEAR(sounds.play(Sounds::Kind::cancel, SoundTheme::glass, runningHeadset), 0.25 + 0.1 + 0.25, 1e-9);
    EXPECT_EQ(output.events.front(), "load glass-cancel.wav");
}

TEST_F(SoundsTest, EachSoundIsLoadedOnceAndRestartsWhenPlayedAgain) {
    addSound("droplet-stop", 0.2);
    sounds.play(Sounds::Kind::stop, SoundTheme::droplet, builtIn);
    server.runUntilIdle();
    // Forgets the first load and volume, so the list shows that the second play() repeats neither.
    output.events.clear();
    sounds.play(Sounds::Kind::stop, SoundTheme::droplet, builtIn);
    server.runUntilIdle();
    EXPECT_THAT(output.events, ElementsAre("stop droplet-stop.wav", "play droplet-stop.wav"));
}

TEST_F(SoundsTest, AnExistingCopyIsReusedWhateverItHolds) {
    addSound("droplet-start", 0.2);
    Files::createPrivateDirectory(cache);
    Files::writeAtomically(cache / "corvane-droplet-start-lead300.wav",
                           WaveFile::encode({8000, 1, std::vector<float>(800, 0.5f)}));
    // The copy lasts 0.1 s where a new one would last 0.3 + 0.2 = 0.5 s, so a wait of 0.45 s
    // proves it was not rebuilt.
    EXPECT_NEAR(sounds.play(Sounds::Kind::start, SoundTheme::droplet, sleepingHeadset), 0.35 + 0.1, 1e-9);
}

TEST_F(SoundsTest, AMissingOrUnreadableSoundCountsAsAShortSoundAndIsTriedAgain) {
    // A sound that cannot be read counts as 0.35 s long, to which the route's own 0.03 s or 0.35 s
    // is added.
    EXPECT_NEAR(sounds.play(Sounds::Kind::start, SoundTheme::droplet, builtIn), 0.03 + 0.35, 1e-9);
    Files::createPrivateDirectory(resources / "Sounds");
    Files::writeAtomically(resources / "Sounds" / "droplet-start.wav", "not a sound");
    EXPECT_NEAR(sounds.play(Sounds::Kind::start, SoundTheme::droplet, sleepingHeadset), 0.35 + 0.35, 1e-9);
    EXPECT_FALSE(fs::exists(cache / "corvane-droplet-start-lead300.wav"));
    EXPECT_THAT(output.events, IsEmpty());

    addSound("droplet-start", 0.2);
    EXPECT_NEAR(sounds.play(Sounds::Kind::start, SoundTheme::droplet, builtIn), 0.23, 1e-9);
}

TEST_F(SoundsTest, ACopyThatCannotBeWrittenPlaysNothingAndIsTriedAgain) {
    addSound("droplet-start", 0.2);
    Files::createPrivateDirectory(folder / "cache");
    Files::writeAtomically(cache, "a file where the cache folder belongs");
    EXPECT_NEAR(sounds.play(Sounds::Kind::start, SoundTheme::droplet, sleepingHeadset), 0.35 + 0.35, 1e-9);
    EXPECT_THAT(output.events, IsEmpty());
    fs::remove(cache);
    EXPECT_NEAR(sounds.play(Sounds::Kind::start, SoundTheme::droplet, sleepingHeadset), 0.35 + 0.5, 1e-9);
}

} // namespace
} // namespace tarvish
