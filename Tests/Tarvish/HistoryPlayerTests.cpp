// The player of kept recordings: its rules over a recording stand-in on virtual time, kept recordings
// played through a private audio server with the countdown on real time (a long one to its end), and a
// play with no audio server to reach.

#include "Support/ManualExecutor.h"
#include "Support/TemporaryFolder.h"
#include "Support/VirtualClock.h"
#include "Tarvish/MainWindow/HistoryPlayer.h"
#include "TarvishCore/Audio/WaveFile.h"
#include "TarvishCore/Platform/PlaybackStreams.h"
#include "TarvishCore/Platform/SoundOutput.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace tarvish;
using namespace tarvish::testing;
using namespace std::chrono_literals;

namespace {

// A 16 kHz mono recording of `seconds`, as the history keeps them.
std::filesystem::path recording(const std::filesystem::path& folder, const std::string& name, double seconds) {
    WaveFile::Audio audio{16000, 1, std::vector<float>(static_cast<std::size_t>(seconds * 16000), 0.1f)};
    const auto file = folder / (name + ".wav");
    Files::writeAtomically(file, WaveFile::encode(audio));
    return file;
}

// Sounds that play nothing; each remembers its end and failure notices for the test to send.
struct StandInOutput final : SoundOutput {
    struct Sound final : PlayableSound {
        Sound(double s, StandInOutput& o) : seconds(s), output(o) {}
        double duration() const override { return seconds; }
        void setVolume(float) override {}
        void play() override {}
        void stop() override { ++output.stops; }
        void setOnFinished(std::function<void()> f) override { output.ends.push_back(std::move(f)); }
        void setOnFailed(std::function<void()> f) override { output.failures.push_back(std::move(f)); }
        double seconds;
        StandInOutput& output;
    };
    std::unique_ptr<PlayableSound> load(const std::filesystem::path& file) override {
        if (!std::filesystem::exists(file)) return nullptr;
        return std::make_unique<Sound>(2.0, *this);
    }
    int stops = 0;
    std::vector<std::function<void()>> ends;
    std::vector<std::function<void()>> failures;
};

struct Rules {
    TemporaryFolder folder;
    StandInOutput output;
    VirtualClock clock;
    ManualExecutor main;
    HistoryPlayer player{output, clock, main};
};

TEST(HistoryPlayer, TogglingSwitchesBetweenEntriesAndStopsTheOneThatPlays) {
    Rules rules;
    const auto a = recording(rules.folder.path(), "A", 2);
    const auto b = recording(rules.folder.path(), "B", 2);
    rules.player.toggle("A", a);
    EXPECT_EQ(rules.player.playingID(), "A");
    EXPECT_DOUBLE_EQ(rules.player.remaining(), 2.0);
    rules.player.toggle("B", b);
    EXPECT_EQ(rules.output.stops, 1);
    EXPECT_EQ(rules.player.playingID(), "B");

    rules.clock.advance(250ms);
    rules.main.runUntilIdle();
    EXPECT_NEAR(rules.player.remaining(), 1.75, 1e-9);
    rules.player.toggle("B", b);
    EXPECT_EQ(rules.player.playingID(), std::nullopt);
    EXPECT_NEAR(rules.player.remaining(), 1.75, 1e-9) << "the last value stays";
}

// The end of a play and its failure (a stream the server gave up) both stop the playback, a failure
// marking the row; only the player on show counts.
TEST(HistoryPlayer, OnlyTheCurrentPlayersEndOrFailureStopsThePlayback) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failure" : "end");
        Rules rules;
        const auto& notices = fails ? rules.output.failures : rules.output.ends;
        const auto a = recording(rules.folder.path(), "A", 2);
        const auto b = recording(rules.folder.path(), "B", 2);
        rules.player.toggle("A", a);
        auto oldNotice = notices[0];
        rules.player.toggle("B", b);
        oldNotice();
        rules.main.runUntilIdle();
        EXPECT_EQ(rules.player.playingID(), "B") << "a late notice of A leaves B playing";
        notices[1]();
        rules.main.runUntilIdle();
        EXPECT_EQ(rules.player.playingID(), std::nullopt);
        EXPECT_EQ(rules.player.unplayableID(), fails ? std::optional<std::string>("B") : std::nullopt);
    }
}

TEST(HistoryPlayer, AnEntryThatCouldNotPlayIsMarkedUntilTheNextPlay) {
    Rules rules;
    rules.player.toggle("C", rules.folder / "missing.wav");
    EXPECT_EQ(rules.player.unplayableID(), "C") << "a recording that cannot be read cannot play either";
    rules.player.toggle("A", recording(rules.folder.path(), "A", 2));
    EXPECT_EQ(rules.player.unplayableID(), std::nullopt);
}

TEST(HistoryPlayer, TheCountdownNeverGoesBelowZero) {
    Rules rules;
    rules.player.toggle("A", recording(rules.folder.path(), "A", 2));
    rules.clock.advance(2750ms);
    rules.main.runUntilIdle();
    EXPECT_EQ(rules.player.remaining(), 0);
}

TEST(HistoryPlayer, AMissingFilePlaysNothingAndItsLengthIsTriedAgain) {
    Rules rules;
    const auto file = rules.folder / "late.wav";
    rules.player.toggle("A", file);
    EXPECT_EQ(rules.player.playingID(), std::nullopt);
    EXPECT_EQ(rules.player.length(file), std::nullopt);
    recording(rules.folder.path(), "late", 3.5);
    EXPECT_DOUBLE_EQ(*rules.player.length(file), 3.5);
    std::filesystem::remove(file);
    EXPECT_DOUBLE_EQ(*rules.player.length(file), 3.5) << "read from the file once";
}

// On the private audio server: the recording is a stream of ours while it plays, the countdown moves
// in quarter seconds, and the end of the recording ends the playback by itself.
TEST(HistoryPlayerOnTheAudioServer, AKeptRecordingPlaysToItsEndWithTheCountdown) {
    TemporaryFolder folder;
    ManualExecutor main;
    HistoryPlayer player(systemSoundOutput(), SystemClock::shared(), main);
    const auto file = recording(folder.path(), "kept-recording", 1.2);
    std::vector<double> seen;
    QObject::connect(&player, &HistoryPlayer::changed, [&] {
        if (player.playingID()) seen.push_back(player.remaining());
    });
    player.toggle("K", file);
    ASSERT_EQ(player.playingID(), "K");
    const auto ours = [] {
        const auto streams = systemPlaybackStreams().list();
        if (!streams) return false;
        for (const PlaybackStreamRecord& stream : *streams)
            if (stream.pid == static_cast<std::int32_t>(::getpid())) return true;
        return false;
    };
    EXPECT_TRUE(main.runUntil(ours, 5s)) << "the recording plays as a stream on the server";
    EXPECT_TRUE(main.runUntil([&] { return !player.playingID(); }, 10s)) << "the end of the recording stops it";
    ASSERT_GE(seen.size(), 3u);
    EXPECT_DOUBLE_EQ(seen.front(), 1.2);
    for (std::size_t index = 1; index < seen.size(); ++index) {
        EXPECT_LE(seen[index], seen[index - 1]);
        EXPECT_GE(seen[index], 0);
    }
    EXPECT_NEAR(seen[0] - seen[1], 0.25, 0.15) << "a tick every quarter second";
}

// Far longer than the stream's buffer: the stream is fed as it asks, and the recording is heard to its
// very end (the output plays in real time, so the end cannot come sooner than the recording's length).
TEST(HistoryPlayerOnTheAudioServer, ATwoMinuteRecordingPlaysToItsEnd) {
    TemporaryFolder folder;
    ManualExecutor main;
    HistoryPlayer player(systemSoundOutput(), SystemClock::shared(), main);
    const auto file = recording(folder.path(), "long-recording", 120);
    const auto started = std::chrono::steady_clock::now();
    player.toggle("L", file);
    ASSERT_EQ(player.playingID(), "L");
    EXPECT_TRUE(main.runUntil([&] { return !player.playingID(); }, 240s)) << "the end of the recording stops it";
    EXPECT_GE(std::chrono::steady_clock::now() - started, 119s) << "the playback ended before the recording did";
    EXPECT_EQ(player.unplayableID(), std::nullopt);
}

// Run in a process of its own with no audio server to reach (the server tests would find none either).
TEST(HistoryPlayerWithoutAnAudioServer, APlayThatCannotStartIsReportedAtOnce) {
    if (!std::getenv("CORVANE_TEST_NO_AUDIO_SERVER")) GTEST_SKIP() << "runs in its own process, without a server";
    TemporaryFolder folder;
    ManualExecutor main;
    HistoryPlayer player(systemSoundOutput(), SystemClock::shared(), main);
    player.toggle("K", recording(folder.path(), "kept-recording", 1.2));
    EXPECT_TRUE(main.runUntil([&] { return !player.playingID(); }, 10s)) << "the row does not stay playing at 0:00";
    EXPECT_EQ(player.unplayableID(), "K");
}

} // namespace
