/*
 * Checks that other programs' playback streams are muted during a dictation and that only those
 * are given back. mute() writes a record of the streams to a file and watches for new ones, and
 * restore() unmutes what it noted, ends the watch and deletes the file. If a run dies in between,
 * the file remains and repair() works from it at the next start. Stream numbers mean something
 * only within one run of the audio server, so the record also names the server instance.
 */
#include "TarvishCore/Audio/OtherAppsMuter.h"

#include "Support/FakePlaybackStreams.h"
#include "Support/LogTail.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Support/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace tarvish {

// Another program's process: a number above the kernel's limit on process numbers (2^22), so that it is
// never this test's own, whose streams the muter leaves alone.
constexpr std::int32_t otherProcess(std::int32_t number) { return (1 << 22) + number; }
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

// Of the four streams only music and loopback are to be muted: ownSound belongs to this process
// and userMuted is muted already.
class OtherAppsMuterTest : public ::testing::Test {
protected:
    // Gives nullopt when there is no file, so a missing record can be told from an empty one.
    std::optional<nlohmann::json> record() const {
        auto text = Files::read(recordFile);
        if (!text) return std::nullopt;
        return nlohmann::json::parse(*text);
    }

    testing::TemporaryFolder folder;
    // The "support" folder does not exist at first, so mute() has to create it before it can
    // write.
    const fs::path recordFile = folder / "support" / "muted-streams.json";
    testing::FakePlaybackStreams streams;
    const std::uint32_t music = streams.add(otherProcess(4100), "Music Player");
    const std::uint32_t ownSound = streams.add(::getpid(), "Corvane");
    const std::uint32_t userMuted = streams.add(otherProcess(4200), "Browser", true);
    const std::uint32_t loopback = streams.add(std::nullopt, "");
    OtherAppsMuter muter{streams, recordFile};
};

TEST_F(OtherAppsMuterTest, MutesEveryOtherStreamAndGivesBackOnlyThose) {
    testing::LogTail log;
    EXPECT_TRUE(muter.mute());
    EXPECT_TRUE(muter.isActive());
    EXPECT_TRUE(streams.isMuted(music));
    EXPECT_TRUE(streams.isMuted(loopback));
    EXPECT_FALSE(streams.isMuted(ownSound));
    // The browser is left out because it was muted before. What is not in the record is not
    // unmuted later, and that is how the user's own mute survives. The loopback has no process, so
    // its pid is null.
    const nlohmann::json expected = {
        {"server", "server-1"},
        {"streams",
         {{{"id", music}, {"pid", otherProcess(4100)}, {"application", "Music Player"}}, {{"id", loopback}, {"pid", nullptr}, {"application", ""}}}},
        {"memory", nlohmann::json::object()}};
    EXPECT_EQ(record(), expected);
    // The file names the apps that were playing, so only the owner may read or write it.
    EXPECT_EQ(fs::status(recordFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_TRUE(muter.mute()); // already active: nothing more
    muter.restore();
    EXPECT_FALSE(muter.isActive());
    EXPECT_FALSE(streams.isMuted(music));
    EXPECT_FALSE(streams.isMuted(loopback));
    EXPECT_TRUE(streams.isMuted(userMuted));
    EXPECT_FALSE(fs::exists(recordFile));
    EXPECT_THAT(log.messages(), ElementsAre("muted other apps (2 streams, excluding Corvane)", "unmuted other apps"));

    // Restoring twice does nothing: no third message is logged.
    muter.restore();
    EXPECT_EQ(log.messages().size(), 2u);
}

TEST_F(OtherAppsMuterTest, StreamsThatStartWhileActiveAreMutedToo) {
    testing::LogTail log;
    muter.mute();
    const auto notification = streams.add(otherProcess(4300), "Chat");
    const auto ownLater = streams.add(::getpid(), "Corvane");
    EXPECT_TRUE(streams.isMuted(notification));
    EXPECT_FALSE(streams.isMuted(ownLater));
    // Two streams from mute() and the new one: the record is kept up to date while active, so a
    // crash now would not leave the chat muted.
    EXPECT_EQ(record()->at("streams").size(), 3u);
    muter.restore();
    EXPECT_FALSE(streams.isMuted(notification));
    // If the watch outlived restore(), the video added next would be muted with nobody to give it
    // back.
    EXPECT_EQ(streams.watchCount(), 0u);

    const auto afterwards = streams.add(otherProcess(4400), "Video");
    EXPECT_FALSE(streams.isMuted(afterwards));
    EXPECT_THAT(log.messages(), ElementsAre("muted other apps (2 streams, excluding Corvane)",
                                            "muted other apps: new stream of Chat", "unmuted other apps"));
}

// The server's memory mutes a new stream of a kind muted here at once; its notification may come only
// after the dictation has ended.
TEST_F(OtherAppsMuterTest, AStreamMutedByTheMemoryBeforeItsNotificationIsGivenBackToo) {
    streams.keepMemory();
    // The last argument is the key under which the server remembers the mute; it is shared by the
    // later stream of the same app.
    const auto player = streams.add(otherProcess(4500), "Radio", false, "by-application:Radio");
    muter.mute();
    // The stream goes away while muted, so restore() can no longer unmute it by its number, but
    // the memory still holds the mute for its key.
    streams.remove(player);
    // Starts out muted by the memory, and the final false withholds its notification, so the muter
    // has not heard of it when restore() runs.
    const auto again = streams.add(otherProcess(4501), "Radio", true, "by-application:Radio", false);
    const auto userMutedLater = streams.add(otherProcess(4502), "Editor", true, "by-application:Editor", false);
    muter.restore();
    EXPECT_FALSE(streams.isMuted(again));
    EXPECT_TRUE(streams.isMuted(userMutedLater)) << "not a kind muted here";
    EXPECT_EQ(streams.rememberedMutes(), (std::map<std::string, bool>{})) << "the memory is as it was";
}

TEST_F(OtherAppsMuterTest, AStreamUnmutedOrReplacedMeanwhileIsLeftAsItIs) {
    muter.mute();
    // The user's unmute wins, and restore() must also cope with the number of a stream that is
    // gone.
    streams.setMutedByUser(music, false);
    streams.remove(loopback);
    muter.restore();
    EXPECT_FALSE(streams.isMuted(music));
}

TEST_F(OtherAppsMuterTest, AfterTheServerRestartedNothingIsUnmuted) {
    muter.mute();
    streams.setServerInstance("server-2"); // the same numbers now name other streams
    muter.restore();
    // Unmuting by number could hit a stream the user muted, so nothing is touched, but the muter
    // still becomes inactive.
    EXPECT_TRUE(streams.isMuted(music));
    EXPECT_FALSE(muter.isActive());
}

TEST_F(OtherAppsMuterTest, AnUnreachableServerOrAnUnwritableRecordMutesNothing) {
    testing::LogTail log;
    streams.setServerInstance(std::nullopt);
    EXPECT_FALSE(muter.mute());
    EXPECT_FALSE(muter.isActive());

    streams.setServerInstance("server-1");
    // A plain file stands where the record's folder should be, so the record cannot be written.
    Files::writeAtomically(folder / "file", "not a folder");
    OtherAppsMuter unrecorded{streams, folder / "file" / "muted-streams.json"};
    EXPECT_FALSE(unrecorded.mute());
    EXPECT_FALSE(unrecorded.isActive());
    // The stream is unmuted since nothing may stay muted without a record: a crash would then
    // leave it so for good.
    EXPECT_FALSE(streams.isMuted(music));
    EXPECT_EQ(streams.watchCount(), 0u);
    ASSERT_EQ(log.messages().size(), 2u);
    EXPECT_EQ(log.messages()[0], "mute other apps: the audio server is unreachable");
    EXPECT_THAT(log.messages()[1], ::testing::StartsWith("mute other apps: could not record what is muted: "));
}

TEST_F(OtherAppsMuterTest, DestroyingTheMuterGivesBackWhatItMuted) {
    {
        // Uses the same record file as the fixture's muter, which stays inactive in this test and
        // so does not interfere.
        OtherAppsMuter quitting{streams, recordFile};
        quitting.mute();
    }
    EXPECT_FALSE(streams.isMuted(music));
    EXPECT_FALSE(fs::exists(recordFile));
}

TEST_F(OtherAppsMuterTest, RepairUnmutesWhatACrashedRunLeftMuted) {
    testing::LogTail log;
    // What the crashed run had noted and muted; the user has unmuted the loopback since.
    Files::createPrivateDirectory(recordFile.parent_path());
    Files::writeAtomically(recordFile, nlohmann::json{{"server", "server-1"},
                                                      {"streams",
                                                       {{{"id", music}, {"pid", otherProcess(4100)}, {"application", "Music Player"}},
                                                        {{"id", loopback}, {"pid", nullptr}, {"application", ""}}}}}
                                           .dump());
    // Stands in for the mute of the crashed run. The loopback is in the record but not muted, so
    // the log below counts one stream and not two.
    streams.setMutedByUser(music, true);
    OtherAppsMuter::repair(streams, recordFile);
    EXPECT_FALSE(streams.isMuted(music));
    EXPECT_FALSE(streams.isMuted(loopback));
    EXPECT_TRUE(streams.isMuted(userMuted));
    EXPECT_FALSE(fs::exists(recordFile));
    EXPECT_THAT(log.messages(), ElementsAre("unmuted 1 streams that an earlier run left muted"));
}

TEST_F(OtherAppsMuterTest, RepairLeavesStreamsOfAnotherServerOrProcessAlone) {
    Files::createPrivateDirectory(recordFile.parent_path());
    streams.setMutedByUser(music, true);
    // The first record names another server and the second another process, as the music belongs
    // to 4194304 + 4100 = 4198404 and not to 9999. The last two are valid JSON of the wrong shape,
    // which must not make the repair throw.
    const std::vector<nlohmann::json> records = {
        {{"server", "server-0"}, {"streams", {{{"id", music}, {"pid", otherProcess(4100)}}}}},
        {{"server", "server-1"}, {"streams", {{{"id", music}, {"pid", 9999}}}}},
        {{"server", "server-1"}, {"streams", "damaged"}},
        "damaged",
    };
    for (const auto& saved : records) {
        Files::writeAtomically(recordFile, saved.dump());
        OtherAppsMuter::repair(streams, recordFile);
        EXPECT_TRUE(streams.isMuted(music)) << saved;
        // A record that does not apply is deleted as well, so that it is not read again at each
        // start.
        EXPECT_FALSE(fs::exists(recordFile));
    }

    // The same record was dropped above when the server answered. With no server to compare it
    // with, it cannot be judged and has to stay.
    Files::writeAtomically(recordFile, records[0].dump());
    streams.setServerInstance(std::nullopt);
    OtherAppsMuter::repair(streams, recordFile);
    EXPECT_TRUE(fs::exists(recordFile)); // tried again at the next start
}

} // namespace
} // namespace tarvish
