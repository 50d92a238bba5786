// The services' marks: drawn at 16 points at any pixel density, template marks only in the ink, the
// others in their own colours, and a plain ring for a name without a mark. The recognizer status row:
// what each state shows, and where.
#include "Tarvish/Settings/ServiceBadge.h"
#include "Tarvish/Settings/ServiceMarks.h"
#include "Tarvish/Settings/StatusLine.h"
#include "TestApplication.h"

#include <QImage>
#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

namespace tarvish {
namespace {

const QColor ink(40, 90, 200);

// Whether every drawn pixel is the ink, at some opacity.
bool drawnOnlyInInk(const QImage& image) {
    // An image with nothing drawn must not count as drawn in the ink, so at least one visible
    // pixel is needed for true.
    bool drawn = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) continue;
            drawn = true;
            // Only opaque pixels are compared. In premultiplied storage the colour of a faint edge
            // pixel is rounded and need not come back as exactly the ink.
            if (pixel.alpha() == 255 && pixel.rgb() != ink.rgb()) return false;
        }
    return drawn;
}

TEST(ServiceBadge, EveryServiceHasAMarkInItsOwnColoursOrInTheInk) {
    testing::testApplication();
    // Claude's mark is added by hand, beside those that come from the list of vendors.
    std::vector<ServiceMarks::Mark> marks{ServiceMarks::claude()};
    for (LLMVendor vendor : allLLMVendors()) marks.push_back(ServiceMarks::of(vendor));
    for (const auto& mark : marks) {
        SCOPED_TRACE(mark.name);
        const QImage image = ServiceBadge::icon(mark.name, mark.isTemplate, ink).toImage();
        EXPECT_EQ(image.size(), QSize(16, 16));
        // This works in both directions: a template mark may show no opaque colour but the ink,
        // and a mark in its own colours must fail that same check.
        EXPECT_EQ(drawnOnlyInInk(image), mark.isTemplate);
    }
    EXPECT_TRUE(drawnOnlyInInk(ServiceBadge::icon("claude-color", true, ink).toImage())) << "asked for as a template";
}

TEST(ServiceBadge, ANameWithoutAMarkGivesARing) {
    testing::testApplication();
    const QImage ring = ServiceBadge::icon("no-such-mark", false, ink).toImage();
    EXPECT_TRUE(drawnOnlyInInk(ring));
    EXPECT_EQ(ring.pixelColor(8, 8).alpha(), 0) << "hollow";
    // Two pixels from the top, in the middle column, lies on the ring's stroke, while the centre
    // tested above lies in its hole.
    EXPECT_GT(ring.pixelColor(8, 2).alpha(), 0);
}

TEST(ServiceBadge, SixteenPointsAtEveryPixelDensity) {
    testing::testApplication();
    const QPixmap sharp = ServiceBadge::image(LLMVendor::deepseek, ink, 2);
    // 16 points at a density of 2 make 32 pixels, and the pixmap carries its density, so its size
    // in points stays 16.
    EXPECT_EQ(sharp.size(), QSize(32, 32));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(16, 16));
}

TEST(StatusLine, EachStateShowsItsTextToneAndSigns) {
    using Look = StatusLine::Look;
    using Tone = Look::Tone;
    const std::vector<std::pair<EngineState, Look>> cases{
        {EngineState::ready(), {"就绪", Tone::ready, true, false, 1}},
        {EngineState::notLoaded(), {"未加载", Tone::secondary, false, false, 1}},
        {EngineState::failed("语音模型加载失败"), {"语音模型加载失败", Tone::failed, true, false, 2}},
        {EngineState::loading("下载语音模型"), {"下载语音模型", Tone::secondary, false, true, 1}},
    };
    for (const auto& [state, look] : cases) EXPECT_EQ(StatusLine::look(state), look) << state.text;
}

TEST(StatusLine, TheStateKeepsToTheRightAndALongFailureToTwoLines) {
    testing::testApplication();
    // Two unbroken runs of 400 letters cannot fit a row 360 wide, so this text would take many
    // lines if nothing limited it.
    StatusLine line(QString(), EngineState::failed(std::string(400, 'x') + " " + std::string(400, 'y')));
    line.resize(360, 80);
    line.ensurePolished();
    // The row is never shown, so its layout has to be run by hand before the geometry below means
    // anything.
    line.layout()->activate();
    QLabel* state = line.findChildren<QLabel*>().back();
    // The row's last pixel column is 359, so 350 leaves a few pixels for a margin.
    EXPECT_GE(state->geometry().right(), 350) << "an empty label leaves the state at the right-hand end";
    EXPECT_LE(state->height(), 2 * state->fontMetrics().lineSpacing() + 2);
    line.setState(EngineState::ready());
    EXPECT_EQ(state->text(), "就绪");
}

} // namespace
} // namespace tarvish
