/*
 * Checks the path from a process id to the text read in its window, over a fake window list, a
 * fake recognizer and an executor the test runs by hand. A test first sets what the fakes answer,
 * then calls the fixture's read(), and afterwards looks at both the returned text and the requests
 * the fakes recorded. The work is queued on the executor, so no answer arrives until it is run.
 * The last test skips windows and captures and hands an image straight to recognize().
 */
#include "Tarvish/Dictation/ScreenText.h"

#include "Support/FakeTextRecognizer.h"
#include "Support/FakeWindowCapture.h"
#include "Support/ManualExecutor.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

using Capture = testing::FakeWindowCapture::Capture;

constexpr pid_t editor = 321;

class ScreenTextTest : public ::testing::Test {
protected:
    std::optional<std::string> read(double fraction = 0.45) {
        // The starting text marks a callback that has not run, which nullopt could not do, since
        // nullopt is itself a valid answer meaning nothing was read.
        std::optional<std::string> result = "(not called)";
        screenText.read(editor, fraction, [&](std::optional<std::string> text) { result = std::move(text); });
        EXPECT_EQ(result, "(not called)"); // not on the caller's thread
        background.runUntilIdle();
        return result;
    }

    testing::FakeWindowCapture windows;
    testing::FakeTextRecognizer recognizer;
    testing::ManualExecutor background;
    ScreenText screenText{windows, recognizer, background};
};

TEST_F(ScreenTextTest, WithoutPermissionNothingIsAsked) {
    windows.permitted = false;
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_TRUE(windows.listRequests.empty());
}

TEST_F(ScreenTextTest, OnlyOrdinaryWindowsWiderThan200AndTallerThan150Count) {
    recognizer.answer = {{TextObservation{"text", 0, 10}}};
    // No list at all and a list without a usable window must both end in nullopt. The limits are
    // strict: a window exactly 200 wide or exactly 150 tall is refused, and the last one is large
    // enough but not ordinary.
    windows.listed.reset();
    EXPECT_EQ(read(), std::nullopt);
    windows.listed = {{{1, 180, 600, true}, {2, 200, 600, true}, {3, 900, 150, true}, {4, 1200, 800, false}}};
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_TRUE(windows.captures.empty());
    EXPECT_EQ(windows.listRequests.back(), editor);
}

TEST_F(ScreenTextTest, TheLargestWindowIsCapturedAndTheFirstOfEqualOnes) {
    windows.listed = {{{1, 400, 300, true}, {2, 600, 500, true}, {3, 500, 600, true}}};
    read();
    ASSERT_EQ(windows.captures.size(), 1u);
    EXPECT_EQ(windows.captures.front().window, 2u);
}

TEST_F(ScreenTextTest, CapturesAreAtMost1800PixelsAcrossAndAtMostTwiceTheSize) {
    struct Case {
        double width, height;
        Capture expected;
    };
    // The scale is the smaller of 2 and 1800 / width. A width of 3600 is halved, 600 is doubled to
    // 1200, and 1000 is scaled by 1.8, where the height 333 becomes 599.4 and is cut to 599.
    for (const auto& [width, height, expected] :
         {Case{3600, 2000, {1, 1800, 1000}}, Case{600, 400, {1, 1200, 800}}, Case{1000, 333, {1, 1800, 599}}}) {
        windows.captures.clear();
        windows.listed = {{{1, width, height, true}}};
        read();
        ASSERT_EQ(windows.captures.size(), 1u);
        EXPECT_EQ(windows.captures.front(), expected) << width;
    }
}

TEST_F(ScreenTextTest, OnlyTheBottomFractionIsRecognised) {
    windows.listed = {{{1, 1800, 1000, true}}}; // captured at its own size
    // Of 1000 rows the bottom 0.45 is 450, so the part starts at row 550 of the capture and ends
    // at row 999.
    read(0.45);
    ASSERT_EQ(recognizer.images.size(), 1u);
    const RasterImage& part = recognizer.images.front();
    EXPECT_EQ(part.height, 450);
    EXPECT_EQ(part.width, 1800);
    EXPECT_EQ(testing::FakeWindowCapture::rowOf(part, 0), 550);
    EXPECT_EQ(testing::FakeWindowCapture::rowOf(part, 449), 999);

    recognizer.images.clear();
    EXPECT_EQ(read(0), std::nullopt); // nothing left to read
    EXPECT_TRUE(recognizer.images.empty());
}

TEST_F(ScreenTextTest, FailuresAreNothing) {
    windows.listed = {{{1, 800, 600, true}}};
    windows.captureFails = true;
    EXPECT_EQ(read(), std::nullopt);
    windows.captureFails = false;
    recognizer.answer.reset();
    EXPECT_EQ(read(), std::nullopt);
}

TEST_F(ScreenTextTest, LinesGoTopToBottomAndLinesOfOneHeightKeepTheirOrder) {
    // The two "second" lines share the end 60 but start at 45 and 40. Sorting by the start would
    // swap them, so this order shows that the end decides and that ties stay as given. The
    // observation without text is dropped.
    recognizer.answer = {{TextObservation{"third", 80, 100}, TextObservation{"first", 0, 20},
                          TextObservation{std::nullopt, 30, 40}, TextObservation{"second, left", 45, 60},
                          TextObservation{"second, right", 40, 60}}};
    EXPECT_EQ(screenText.recognize(RasterImage{1, 1, {0, 0, 0, 255}}), "first\nsecond, left\nsecond, right\nthird");

    recognizer.answer = {{TextObservation{std::nullopt, 0, 10}}};
    EXPECT_EQ(screenText.recognize(RasterImage{1, 1, {0, 0, 0, 255}}), std::nullopt); // not the empty text
    recognizer.answer = std::vector<TextObservation>{};
    EXPECT_EQ(screenText.recognize(RasterImage{1, 1, {0, 0, 0, 255}}), std::nullopt);
}

} // namespace
} // namespace tarvish
