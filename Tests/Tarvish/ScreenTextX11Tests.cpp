// Reading a real window of the test application from its pixels: the X display's image of it and
// Tesseract's English and Simplified Chinese models.

#include "Tarvish/Dictation/ScreenText.h"

#include "Support/DesktopTestApp.h"
#include "Support/ManualExecutor.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

using namespace std::chrono_literals;

TEST(ScreenTextX11, TheBottomOfTheLargestWindowIsReadInEnglishAndChinese) {
    testing::DesktopTestApp app({"--text"});
    ASSERT_TRUE(app.isReady());
    auto windows = WindowCapture::system();
    auto recognizer = TextRecognizer::system();
    testing::ManualExecutor background;
    ScreenText screenText(*windows, *recognizer, background);

    auto listed = windows->windows(app.pid());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u); // the window; not Qt's invisible helper windows
    EXPECT_EQ(listed->front().width, 800);
    EXPECT_TRUE(listed->front().ordinary);

    std::optional<std::string> text;
    bool done = false;
    screenText.read(app.pid(), 0.45, [&](std::optional<std::string> read) {
        text = std::move(read);
        done = true;
    });
    ASSERT_TRUE(background.runUntil([&] { return done; }, 60s));
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Meeting notes for Tuesday"), std::string::npos) << *text;
    EXPECT_NE(text->find("你好世界"), std::string::npos) << *text;
    EXPECT_LT(text->find("Meeting"), text->find("你好")) << *text;
    EXPECT_EQ(text->find("Upper"), std::string::npos) << *text;

    EXPECT_FALSE(windows->windows(app.pid() + 100000)->size());
}

} // namespace
} // namespace tarvish
