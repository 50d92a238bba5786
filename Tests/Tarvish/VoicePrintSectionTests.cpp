// The voice-print section's rows in each state of the isolation models, and its actions.
#include "FakeVoicePrintSource.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using Kind = VoicePrintSection::Row::Kind;
using Action = VoicePrintSection::Action;
using testing::profile;

// Reduces the rows to their kinds, so that a test can compare the whole list, including its order
// and length, in one check.
std::vector<Kind> kinds(const std::vector<VoicePrintSection::Row>& rows) {
    std::vector<Kind> found;
    for (const auto& row : rows) found.push_back(row.kind);
    return found;
}

TEST(VoicePrintSection, WithoutTheModelsTheDownloadBlockFollowsTheDownloadState) {
    testing::FakeVoicePrintSource source;
    source.installed = false;
    VoicePrintSection section(source);
    const auto hint = section.rows();
    ASSERT_EQ(kinds(hint), std::vector{Kind::hint});
    EXPECT_EQ(hint[0].title, "开启时会下载声纹模型（141.6 MB），只需一次，之后完全在本机运行。");
    // Switched on, but with neither progress nor a failure to report yet: the hint goes away and
    // nothing takes its place.
    source.on = true;
    EXPECT_TRUE(section.rows().empty());
    source.failure = DownloadFailure(std::make_exception_ptr(std::runtime_error("x")));
    // Replaces the message made from the exception, so the row below proves that the section shows
    // this field and not the exception's own text.
    source.failure->message = "网络断了";
    const auto failure = section.rows();
    ASSERT_EQ(kinds(failure), std::vector{Kind::failure});
    EXPECT_EQ(failure[0].subtitle, "网络断了") << "shown as it is";
    section.perform(failure[0], Action::retryDownload);
    EXPECT_EQ(source.downloadsStarted, 1);
    // The percentage is cut and not rounded: 0.256 shows as 25%. The size comes from the same
    // fraction, 0.256 × 141.6 MB = 36.25 MB, shown as 36.2.
    source.download = ModelManager::Progress{0.256, "下载声纹模型"};
    const auto download = section.rows();
    ASSERT_EQ(kinds(download), std::vector{Kind::download});
    EXPECT_EQ(download[0].percent, "25%");
    EXPECT_EQ(download[0].subtitle, "36.2 MB / 141.6 MB · 下载完成后自动生效，不影响听写");
    section.perform(download[0], Action::cancelDownload);
    EXPECT_FALSE(source.on) << "cancelling switches the mode off";
}

TEST(VoicePrintSection, ABuildWithoutTheSetSaysSoFromTheStartAndOffersNoDownload) {
    testing::FakeVoicePrintSource source;
    source.installed = false;
    // No models are installed and none are offered for download, which has to win over the hint,
    // the failure and the retry the section shows otherwise.
    source.offered = false;
    VoicePrintSection section(source);
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        source.on = on;
        // A failed attempt of an earlier start is no reason to offer another.
        if (on) source.failure = DownloadFailure(std::make_exception_ptr(std::runtime_error("x")));
        const auto rows = section.rows();
        ASSERT_EQ(kinds(rows), std::vector{Kind::unavailable});
        EXPECT_EQ(rows[0].title, "声纹模型");
        EXPECT_EQ(rows[0].subtitle, "此版本不提供");
        EXPECT_TRUE(rows[0].buttons.empty());
        // Tied to the present state: while off it cannot be switched on, as there is nothing to
        // run, but while on it has to stay usable.
        EXPECT_EQ(section.switchEnabled(), on) << "a switch that is on can still be turned off";
    }
    EXPECT_EQ(source.downloadsStarted, 0);

    // Installed models count for more than the missing offer, which is still false here. The
    // switch works again although the mode is off.
    source.installed = true; // a set found beside the program works without a download
    source.on = false;
    EXPECT_TRUE(section.switchEnabled());
    EXPECT_EQ(kinds(section.rows()), std::vector{Kind::model});
}

TEST(VoicePrintSection, InstalledModelsListTheProfilesTheLearningRowAndTheModelRow) {
    testing::FakeVoicePrintSource source;
    // The current input is a phone without a voice print among the three profiles, which is why a
    // learning row follows them.
    source.current = EnrollTarget{EnrollTarget::phoneUID, "Pixel", AudioDevices::Kind::phoneApp};
    source.profiles = {profile("builtin", "内置麦克风", std::nullopt, 200), profile("usb-gone", "USB", true, 100),
                       profile(std::nullopt, std::nullopt, std::nullopt, 50)};
    VoicePrintSection section(source);
    std::optional<EnrollTarget> enrolling;
    section.onEnrol = [&](const EnrollTarget& target) { enrolling = target; };

    auto rows = section.rows();
    ASSERT_EQ(kinds(rows), (std::vector{Kind::profile, Kind::profile, Kind::profile, Kind::learning, Kind::model}));
    EXPECT_EQ(rows[0].title, "\U0001F4BB 内置麦克风");
    EXPECT_EQ(rows[0].subtitle, "2026年12月1日 录入");
    EXPECT_EQ(rows[1].title, "\U0001F399\uFE0F USB");
    EXPECT_EQ(rows[1].subtitle, "2026年12月1日 自动学会");
    EXPECT_EQ(rows[2].title, "\U0001F399\uFE0F 未知设备");
    // The one button left is the one that deletes; re-enrolling needs a device to name as the
    // target.
    ASSERT_EQ(rows[2].buttons.size(), 1u) << "a voice print without a device cannot be re-enrolled";
    EXPECT_EQ(rows[3].title, "\U0001F4F1 Pixel");
    EXPECT_EQ(rows[3].subtitle, "当前输入设备 · 正在学习（0/5），正常听写即可");
    EXPECT_EQ(rows[4].buttons[0].title, "删除声纹模型（…）") << "the folder is measured away from the main thread";
    ASSERT_EQ(source.measuring.size(), 1u);
    // The test plays the measurement's end. Sizes use decimal megabytes, so 52,300,000 bytes read
    // as 52.3 MB in the next set of rows; the rows fetched earlier keep their placeholder.
    source.measuring[0](52'300'000);
    EXPECT_EQ(section.rows()[4].buttons[0].title, "删除声纹模型（52.3 MB）");

    section.perform(rows[3], Action::enrolNow);
    EXPECT_EQ(enrolling, source.current);
    // The target is rebuilt from the stored profile, so a device other than the current input can
    // be enrolled again.
    section.perform(rows[1], Action::reenrol);
    EXPECT_EQ(enrolling, (EnrollTarget{"usb-gone", "USB", AudioDevices::Kind::other}));

    // The device-less voice print can be deleted.
    section.perform(rows[2], Action::deleteProfile);
    ASSERT_TRUE(section.confirmation());
    EXPECT_EQ(section.confirmation()->title, "删除这个设备的声纹？");
    section.confirm();
    ASSERT_EQ(source.deleted.size(), 1u);
    // Compared as a whole profile, since this one has no device uid by which it could be told from
    // others.
    EXPECT_EQ(source.deleted[0], source.profiles[2]);
    EXPECT_FALSE(section.confirmation());

    // The current input now has a voice print and the mode is on. The learning row goes because
    // there is nothing left to learn, and the model row goes because models in use cannot be
    // deleted.
    source.current = EnrollTarget{"builtin", "内置麦克风", AudioDevices::Kind::builtIn};
    source.on = true;
    rows = section.rows();
    EXPECT_EQ(kinds(rows), (std::vector{Kind::profile, Kind::profile, Kind::profile}));
    EXPECT_EQ(rows[0].subtitle, "2026年12月1日 录入 · 当前输入设备");
}

TEST(VoicePrintSection, RemovingTheModelsIsConfirmedAndRefusedOnceTheModeIsOnAgain) {
    testing::FakeVoicePrintSource source;
    VoicePrintSection section(source);
    auto rows = section.rows();
    section.perform(rows.back(), Action::deleteModels);
    EXPECT_EQ(section.confirmation()->message, "再开启「声纹识别」时会重新下载（141.6 MB）。你的声纹会保留。");
    source.on = true; // switched on elsewhere meanwhile
    // The mode is checked again at the moment of confirming and not just when the question was
    // asked, so models that came into use in between are kept.
    section.confirm();
    EXPECT_EQ(source.modelsDeleted, 0);
    source.on = false;
    // The question is asked anew from fresh rows; with the mode off the same two steps now delete
    // the models.
    section.perform(section.rows().back(), Action::deleteModels);
    section.confirm();
    EXPECT_EQ(source.modelsDeleted, 1);
}

TEST(VoicePrintSection, TheLastIsolationNoteShowsOnlyWhenSpeechWasRemoved) {
    testing::FakeVoicePrintSource source;
    source.installed = false;
    VoiceIsolation::Decision decision;
    decision.stage = VoiceIsolation::Decision::Stage::extracted;
    // Shown with one decimal, so 2.345 becomes 2.3 seconds.
    decision.otherSeconds = 2.345f;
    source.decision = decision;
    VoicePrintSection section(source);
    EXPECT_EQ(section.rows().back().title, "上一次听写去掉了 2.3 秒别人的声音");
    // The seconds are still set, but they do not count once the extraction was rejected: the stage
    // decides whether the note appears.
    source.decision->stage = VoiceIsolation::Decision::Stage::rejected;
    EXPECT_EQ(kinds(section.rows()), std::vector{Kind::hint});
}

} // namespace
} // namespace tarvish
