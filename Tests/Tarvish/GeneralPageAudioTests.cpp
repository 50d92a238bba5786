// The General page's microphone picker over a private audio server (scripts/test-env/with-pulseaudio.sh:
// null sinks, whose monitors are not microphones, and a pipe source, which is).
#include "AppModelHarness.h"
#include "Tarvish/Settings/GeneralTabModel.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

TEST(GeneralPageAudio, ThePickerListsTheServersCaptureSourcesWithoutMonitors) {
    testing::AppModelHarness home;
    home.start();
    InMemoryUserDefaults languages;
    GeneralTabModel page(*home.model, {systemAudioHardware(), home.main, [](Task task) { task(); }, languages, {}, {}, {}});
    page.refresh();
    ASSERT_TRUE(home.settle([&] { return page.loginOn().has_value(); }));
    std::vector<std::string> texts;
    for (const auto& row : page.microphoneRows()) texts.push_back(row.text);
    EXPECT_EQ(texts.front(), "系统默认（🎙️ Test Microphone）");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "🎙️ Test Microphone"), texts.end());
    EXPECT_EQ(texts.back(), "📱 iPhone（Corvane App）");
    for (const std::string& text : texts) EXPECT_EQ(text.find("Monitor"), std::string::npos) << text;
    const auto& rows = page.microphoneRows();
    const auto mic = std::find_if(rows.begin(), rows.end(), [](auto& row) { return row.text == "🎙️ Test Microphone"; });
    ASSERT_NE(mic, rows.end());
    page.chooseMicrophone(mic->value);
    EXPECT_EQ(home.model->settings().microphoneUID, std::optional<std::string>("corvane_test_mic"));
}

} // namespace
} // namespace tarvish
