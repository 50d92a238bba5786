/*
 * Runs the pairing tone player against an output driven by hand, so no sound device is needed. A
 * test gives the output's factory to the player, sets which devices exist or which step fails, and
 * calls pull() to take the next samples as a sound server would. What comes out is compared with
 * the player's own loop: 4800 silent samples and one message of 53760, together 58560.
 */
#include "Support/ManualAudioOutput.h"
#include "TarvishCore/Pairing/PairingTone.h"
#include "TarvishCore/Pairing/PairingTonePlayer.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

using tarvish::testing::ManualAudioOutput;

std::vector<float> concatenated(const std::vector<std::vector<float>>& buffers) {
    std::vector<float> all;
    for (const auto& buffer : buffers) all.insert(all.end(), buffer.begin(), buffer.end());
    return all;
}

TEST(PairingTonePlayer, TheLoopIsSilenceThenOneMessage) {
    ManualAudioOutput output;
    PairingTonePlayer player(0x12345678, 0.3f, nullptr, output.factory());
    const auto& loop = player.samples();
    ASSERT_EQ(loop.size(), 58560u);
    EXPECT_TRUE(std::all_of(loop.begin(), loop.begin() + 4800, [](float sample) { return sample == 0.0f; }));
    EXPECT_EQ(std::vector<float>(loop.begin() + 4800, loop.end()), PairingTone::encode(0x12345678, 0.3f));
    EXPECT_EQ(output.created, 0) << "nothing is opened before start()";
}

TEST(PairingTonePlayer, PlaysTheLoopOverAndOverOnTheBuiltInOutput) {
    ManualAudioOutput output;
    output.devices = {"alsa_output.pci-0000_00_1f.3.analog-stereo"};
    // The name the lookup returns is also in output.devices, and both are needed: a name the
    // output does not list leaves the default device.
    PairingTonePlayer player(0xDEADBEEF, 0.3f, [] { return std::optional<std::string>("alsa_output.pci-0000_00_1f.3.analog-stereo"); },
                             output.factory());
    player.start();
    ASSERT_TRUE(player.playing());
    EXPECT_EQ(output.label, "corvane.pairing-tone");
    EXPECT_EQ(output.format.sampleRate, 48000);
    EXPECT_EQ(output.format.bufferFrames, 4800u);
    EXPECT_EQ(output.format.bufferCount, 3u);
    EXPECT_EQ(output.device, "alsa_output.pci-0000_00_1f.3.analog-stereo");

    // Three buffers filled at the start, then buffers of any size, wrapping from the end to the start.
    std::vector<std::vector<float>> buffers = output.startBuffers;
    ASSERT_EQ(buffers.size(), 3u);
    // The start took 3 * 4800 = 14400 samples, so the place is 20533 when 60000 are asked for.
    // That is more than a whole loop, so this one request has to wrap. The last request is exactly
    // one loop long and ends where it began, at 21973.
    for (std::size_t frames : {1000u, 4800u, 333u, 60000u, 58560u}) buffers.push_back(output.pull(frames));
    const auto played = concatenated(buffers);
    const auto& loop = player.samples();
    for (std::size_t index = 0; index < played.size(); ++index)
        ASSERT_EQ(played[index], loop[index % loop.size()]) << index;
    EXPECT_EQ(PairingTone::decode(played), 0xDEADBEEFu);
}

TEST(PairingTonePlayer, StopIsAtOnceAndKeepsThePlaceInTheLoop) {
    ManualAudioOutput output;
    PairingTonePlayer player(7, 0.3f, nullptr, output.factory());
    player.stop();
    EXPECT_EQ(output.stopped, 0) << "stop before start does nothing";

    player.start();
    EXPECT_EQ(output.device, std::nullopt) << "no built-in output: the default one";
    const auto first = output.pull(1000);
    player.stop();
    player.stop();
    EXPECT_EQ(output.stopped, 1);
    EXPECT_FALSE(player.playing());
    EXPECT_TRUE(output.pull(10).empty());

    player.start();
    const auto& loop = player.samples();
    // The first start took 14400 samples and the pull 1000, so the second start goes on at 15400,
    // inside the message. Starting over would give loop[0], a zero of the leading silence.
    EXPECT_EQ(output.startBuffers[0][0], loop[3 * 4800 + 1000]);
}

TEST(PairingTonePlayer, AnOutputThatCannotBeOpenedOrStartedIsNoSpeaker) {
    // With canCreate false no output is made; with it true the output is made but its start fails.
    // Both must end in the same error and leave the player not playing.
    for (bool canCreate : {false, true}) {
        ManualAudioOutput output;
        output.canCreate = canCreate;
        output.canStart = false;
        PairingTonePlayer player(7, 0.3f, nullptr, output.factory());
        try {
            player.start();
            FAIL() << "started without a speaker";
        } catch (const PairingError& error) {
            EXPECT_EQ(error.reason, PairingError::Reason::noSpeaker);
            EXPECT_STREQ(error.what(), "无法用这台电脑的扬声器播放配对声音");
        }
        EXPECT_FALSE(player.playing());
    }
}

TEST(PairingTonePlayer, AnUnknownBuiltInDeviceLeavesTheDefaultOutput) {
    ManualAudioOutput output;
    PairingTonePlayer player(7, 0.3f, [] { return std::optional<std::string>("gone"); }, output.factory());
    player.start();
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(output.device, std::nullopt);
}

} // namespace
} // namespace tarvish
