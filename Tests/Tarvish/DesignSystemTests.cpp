// The palette and the shared controls, drawn offscreen.
#include "Tarvish/DesignSystem/BandedPaint.h"
#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/Help.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/DesignSystem/Lamp.h"
#include "Tarvish/DesignSystem/RowColumn.h"
#include "Tarvish/DesignSystem/SettingsForm.h"
#include "Tarvish/DesignSystem/SkyBackdrop.h"
#include "Tarvish/DesignSystem/ViewColor.h"
#include "TestApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

namespace tarvish {
namespace {

using testing::spinEventLoop;

// Checks colour tokens, scheme switching and shared widgets by reading their sizes, state and
// rendered pixels. The fixture and the tests share two pieces of process-wide state, the
// Appearance singleton and the application's palette, so both are put back after a test. A test
// that depends on a scheme sets the mode before it draws or measures, since tokens resolve against
// the scheme in force at that moment. The drawing tests turn a widget into an image with the
// helper below and sample spots chosen to miss text and frames.
class DesignSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object comes first, because widgets and palettes need one before they
        // can be used.
        testing::testApplication();
        Appearance::shared().setMode(AppearanceMode::system);
    }
    void TearDown() override {
        // Runs after a failed ASSERT too, so a test that stops halfway through in dark mode does
        // not hand its palette or mode to the next one.
        QApplication::setPalette(QPalette());
        Appearance::shared().setMode(AppearanceMode::system);
    }
};

// DrawChildren without DrawWindowBackground leaves pixels the widget does not paint transparent,
// which the alpha checks rely on. The format is not premultiplied, so a sampled pixel gives back
// its colour and its alpha separately. The widget need not be shown first, but it keeps the new
// size afterwards.
QImage render(QWidget& widget, QSize size) {
    widget.resize(size);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(DesignSystemTest, TokensResolveToTheirLightAndDarkVariants) {
    EXPECT_EQ(DS::ink().resolved(ColorScheme::light), QColor(12, 27, 51));
    EXPECT_EQ(DS::ink().resolved(ColorScheme::dark), QColor(Qt::white));
    const QColor secondaryDark = DS::ink2().resolved(ColorScheme::dark);
    EXPECT_EQ(secondaryDark.rgb(), QColor(Qt::white).rgb());
    // The tolerance is finer than an eight-bit alpha could meet: 0.75 would be stored as 191/255,
    // about 0.7490, which is off by 0.001. QColor's sixteen bits bring it within 0.0001.
    EXPECT_NEAR(secondaryDark.alphaF(), 0.75, 1e-4);
    struct Case {
        const ViewColor& token;
        QRgb light, dark;
        double lightAlpha, darkAlpha;
    };
    const QRgb navy = qRgb(12, 27, 51), white = qRgb(255, 255, 255);
    const Case cases[] = {
        {DS::ink2(), navy, white, 0.72, 0.75},      {DS::ink3(), navy, white, 0.5, 0.55},
        {DS::cardFill(), white, white, 0.38, 0.1},  {DS::cardBorder(), white, white, 0.7, 0.22},
        {DS::cardLine(), navy, white, 0.08, 0.14},  {DS::sideFill(), white, white, 0.22, 0.06},
        {DS::sideLine(), white, white, 0.55, 0.12}, {DS::navOn(), white, white, 0.5, 0.16},
        {DS::panel(), white, white, 0.45, 0.1},
    };
    for (const Case& c : cases) {
        const QColor light = c.token.resolved(ColorScheme::light), dark = c.token.resolved(ColorScheme::dark);
        // rgb() reports full opacity whatever the colour's alpha, just as qRgb does, so these two
        // lines compare the hue alone and the alphas are checked separately below.
        EXPECT_EQ(light.rgb(), c.light);
        EXPECT_EQ(dark.rgb(), c.dark);
        EXPECT_NEAR(light.alphaF(), c.lightAlpha, 1e-4);
        EXPECT_NEAR(dark.alphaF(), c.darkAlpha, 1e-4);
    }
    // Addresses are compared, not colours: two separate tokens of equal value would fail here.
    EXPECT_EQ(&DS::line(), &DS::cardLine()) << "one and the same colour";
    EXPECT_EQ(&DS::ink(), &DS::ink()) << "made once and shared";
    for (const ViewColor* status : {&DS::rec(), &DS::ok(), &DS::warn()})
        EXPECT_NE(status->resolved(ColorScheme::light), status->resolved(ColorScheme::dark)) << "adapts by itself";
    // Without an argument the token resolves for the current scheme; the accent has no fixed value
    // here and has to match the palette's highlight.
    EXPECT_EQ(DS::accent().resolved(), QApplication::palette().color(QPalette::Highlight));
}

// A desktop whose preference the test sets.
class DesktopPreference final : public DesktopColorScheme {
public:
    ColorScheme scheme() const override { return scheme_; }
    void set(ColorScheme scheme) {
        // The value is stored before the signal goes out, so a listener that asks for scheme()
        // while handling it gets the new one. The signal is sent even when the value is unchanged,
        // which the test below uses.
        scheme_ = scheme;
        emit changed();
    }

private:
    // Starts light, like the scheme before the desktop is followed, so beginning to follow it
    // counts as no change.
    ColorScheme scheme_ = ColorScheme::light;
};

TEST_F(DesignSystemTest, TheSchemeFollowsTheDesktopUnlessTheUserChoseOne) {
    Appearance& appearance = Appearance::shared();
    // Listening starts before the desktop is followed, so a needless signal from followDesktop
    // would be counted too.
    QSignalSpy changes(&appearance, &Appearance::changed);
    ASSERT_EQ(appearance.scheme(), ColorScheme::light) << "light while no desktop preference is followed";
    auto* desktop = new DesktopPreference;
    appearance.followDesktop(desktop);

    desktop->set(ColorScheme::dark);
    EXPECT_EQ(appearance.scheme(), ColorScheme::dark);
    EXPECT_EQ(DS::ink().resolved(), QColor(Qt::white)) << "the same token, resolved anew";
    // The application's own palette has to turn dark as well, or standard controls would stay
    // light beside the tokens' colours.
    EXPECT_EQ(colorScheme(QApplication::palette()), ColorScheme::dark) << "the light desktop palette gives way";
    EXPECT_EQ(changes.count(), 1);

    appearance.setMode(AppearanceMode::light);
    EXPECT_EQ(appearance.scheme(), ColorScheme::light);
    EXPECT_EQ(DS::ink().resolved(), QColor(12, 27, 51));
    // The desktop is dark already, but this sends its signal again while the user's choice is
    // light; the choice has to hold.
    desktop->set(ColorScheme::dark);
    EXPECT_EQ(appearance.scheme(), ColorScheme::light) << "a chosen appearance ignores the desktop";
    // The desktop goes back to light while it is being ignored. Left dark, it would make the
    // return to system mode below resolve to dark.
    desktop->set(ColorScheme::light);
    appearance.setMode(AppearanceMode::dark);
    EXPECT_EQ(appearance.scheme(), ColorScheme::dark);
    EXPECT_EQ(colorScheme(QApplication::palette()), ColorScheme::dark) << "the desktop's controls follow the choice";
    appearance.setMode(AppearanceMode::system);
    EXPECT_EQ(colorScheme(QApplication::palette()), ColorScheme::light) << "the desktop's palette is back";
    EXPECT_EQ(appearance.scheme(), ColorScheme::light);
    // The four changes are the desktop's dark, the chosen light, the chosen dark and the return to
    // system. The two desktop signals sent during the chosen light add nothing, since the
    // resulting scheme stayed the same.
    EXPECT_EQ(changes.count(), 4);

    // Appearance outlives this test and the fixture resets just its mode, so the desktop has to be
    // detached here or later tests would still follow it.
    appearance.followDesktop(nullptr);
    EXPECT_FALSE(appearance.followsDesktop());
}

TEST_F(DesignSystemTest, ViewsRedrawInTheNewSchemeWithoutBeingRebuilt) {
    Keycap key(QStringLiteral("Ctrl+K"));
    // One Keycap object is drawn before and after the switch, so colours captured once in its
    // constructor would give two equal images.
    const QImage light = render(key, key.sizeHint());
    Appearance::shared().setMode(AppearanceMode::dark);
    const QImage dark = render(key, key.sizeHint());
    EXPECT_NE(light, dark);
}

TEST_F(DesignSystemTest, TheDarkSkyRunsThroughItsColoursFromTopToBottom) {
    Appearance::shared().setMode(AppearanceMode::dark);
    SkyBackdrop sky;
    // Tall and narrow enough that the glows, centred in from the sides, leave the right edge alone.
    const QImage image = render(sky, {2400, 1000});
    // The last column: pixels count from 0, so a width of 2400 ends at 2399.
    const int x = 2399;
    EXPECT_EQ(image.pixelColor(x, 0), QColor(15, 29, 58));
    // Row 600 of 1000 is where the gradient reaches its middle colour, 60 % of the way down. Away
    // from the top a channel may be off by one from rounding, hence the tolerance.
    const QColor middle = image.pixelColor(x, 600);
    EXPECT_NEAR(middle.red(), 54, 1);
    EXPECT_NEAR(middle.green(), 80, 1);
    EXPECT_NEAR(middle.blue(), 127, 1);
    const QColor bottom = image.pixelColor(x, 999);
    EXPECT_NEAR(bottom.red(), 139, 1);
    EXPECT_NEAR(bottom.green(), 106, 1);
    EXPECT_NEAR(bottom.blue(), 122, 1);

    Appearance::shared().setMode(AppearanceMode::light);
    EXPECT_EQ(render(sky, {2400, 1000}).pixelColor(x, 0), QColor(111, 168, 230));
    // The first glow, centred at 20 % across and 30 % down, whitens the sky there: halfway from top to
    // middle the bare gradient would be (150, 192, 238).
    const QColor glow = render(sky, {1000, 1000}).pixelColor(200, 300);
    // Lightness is the mean of the largest and smallest channel: (238 + 150) / 2 = 194 for the
    // bare gradient, so the glow has to lift this pixel above 204.
    EXPECT_GT(glow.lightness(), QColor(150, 192, 238).lightness() + 10);
}

TEST_F(DesignSystemTest, LabelsArePaddedAroundTheirText) {
    SpecLabel caption(QStringLiteral("版本"), DS::ink2());
    Keycap key(QStringLiteral("Fn"));
    Badge badge(QStringLiteral("新"), DS::ok());
    // Measured with the widget's own font, so the expected sizes hold whichever font the machine
    // supplies.
    const QFontMetricsF keyMetrics(key.font());
    // Text widths are fractional and size hints whole, so the sum is rounded up: an advance of
    // 13.2 plus 14 of padding is 27.2 and gives 28. Rounding down could cut the last glyph.
    EXPECT_EQ(key.sizeHint().width(), std::ceil(keyMetrics.horizontalAdvance("Fn") + 14));
    EXPECT_EQ(key.sizeHint().height(), std::ceil(keyMetrics.height() + 4));
    EXPECT_TRUE(QFontInfo(key.font()).fixedPitch()) << "key caps use the monospaced font";
    const QFontMetricsF badgeMetrics(badge.font());
    EXPECT_EQ(badge.sizeHint().width(), std::ceil(badgeMetrics.horizontalAdvance("新") + 14));
    EXPECT_EQ(caption.font().weight(), QFont::Medium);
    EXPECT_EQ(badge.font().weight(), QFont::DemiBold);

    // The badge's capsule is its colour at 15 %, seen left of the text.
    const QImage image = render(badge, badge.sizeHint());
    // At half height the capsule's rounded end does not cut into column 4. The image started out
    // transparent, so the pixel's alpha is the tint's own: 0.15 is stored as 38/255, about 0.149.
    const QColor tint = image.pixelColor(4, badge.sizeHint().height() / 2);
    EXPECT_NEAR(tint.alphaF(), 0.15, 0.02);
}

TEST_F(DesignSystemTest, OnlyARecordingLampThatComesOnScreenRecordingPulses) {
    for (Lamp::Kind kind : {Lamp::Kind::ready, Lamp::Kind::busy, Lamp::Kind::attention}) {
        Lamp lamp(kind);
        lamp.show();
        // Time for a pulse to begin, if one were going to; checked at once, a late start would go
        // unnoticed.
        spinEventLoop(100);
        EXPECT_FALSE(lamp.isBlinking());
        EXPECT_EQ(lamp.opacity(), 1.0);
    }
    Lamp busy(Lamp::Kind::busy), attention(Lamp::Kind::attention);
    EXPECT_EQ(render(busy, {8, 8}), render(attention, {8, 8})) << "busy and attention look the same";

    Lamp recording(Lamp::Kind::recording);
    recording.show();
    // Checked before the event loop runs again: show() itself has to start the pulse.
    EXPECT_TRUE(recording.isBlinking());
    double lowest = 1;
    // The dimming takes half a second; a loaded machine may run the loop late, so it is given longer.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         lowest >= 0.5 && std::chrono::steady_clock::now() < deadline;) {
        // The animation advances while the loop runs, so the opacity is sampled every 20 ms or so
        // and the lowest value kept. The wait ends at the first sample under 0.5, or after five
        // seconds, when the next check fails.
        spinEventLoop(20);
        lowest = std::min(lowest, recording.opacity());
    }
    EXPECT_LT(lowest, 0.5) << "it dims towards 0.35";
    EXPECT_GE(lowest, 0.35);

    Lamp late(Lamp::Kind::ready);
    late.show();
    // The order is the point: the lamp is on screen before it becomes a recording one. With
    // setKind called before show(), it would be the pulsing case above.
    late.setKind(Lamp::Kind::recording);
    spinEventLoop(100);
    EXPECT_FALSE(late.isBlinking());
    EXPECT_EQ(late.opacity(), 1.0);
}

TEST_F(DesignSystemTest, ButtonStylesKeepTheButtonAndChangeOnlyItsLook) {
    int pressed = 0;
    QPushButton primary(QStringLiteral("继续"));
    QObject::connect(&primary, &QPushButton::clicked, [&] { ++pressed; });
    // Applied after the connection is made, so the click below shows that styling leaves existing
    // connections in place.
    GlowButtonStyle::apply(primary);
    primary.click();
    EXPECT_EQ(pressed, 1) << "the action passes through";
    EXPECT_EQ(primary.text(), QStringLiteral("继续"));
    const QImage filled = render(primary, primary.sizeHint());
    // Column 4 at half height lies left of the text and clear of the rounded corners, so it shows
    // the bare fill.
    const QColor centre = filled.pixelColor(4, filled.height() / 2);
    EXPECT_EQ(centre.rgb(), DS::accent().resolved().rgb()) << "filled with the accent colour";

    QPushButton secondary(QStringLiteral("稍后"));
    QPushButton plain(QStringLiteral("稍后"));
    GhostButtonStyle::apply(secondary);
    // Both buttons carry the same text, so the style alone accounts for the difference in height.
    EXPECT_LT(secondary.sizeHint().height(), plain.sizeHint().height()) << "the small control size";
    EXPECT_NEAR(QFontMetricsF(secondary.font()).height(), QFontMetricsF(systemFont(12)).height(), 0.01);
}

TEST_F(DesignSystemTest, ATextColourReplacesTheLastOneAndLeavesTheLabelsOwnPartsAlone) {
    // A label holding markup keeps its own text control among its children; a selectable one too.
    for (Qt::TextFormat format : {Qt::PlainText, Qt::RichText, Qt::AutoText, Qt::MarkdownText}) {
        for (bool selectable : {false, true}) {
            QLabel label;
            label.setTextFormat(format);
            if (selectable) label.setTextInteractionFlags(Qt::TextSelectableByMouse);
            label.setText(QStringLiteral("<html><body><h1>502 Bad Gateway</h1></body></html>"));
            // Counted once the text is set, because markup may have added the label's own text
            // control by then. What comes on top of this number is the colour binding.
            const auto children = label.children().size();
            useTextColor(label, ViewColor::fixed(Qt::red));
            // The second call has to take the first one's binding away: keeping both would leave
            // two extra children, and removing too much would leave fewer than one.
            useTextColor(label, ViewColor::fixed(Qt::blue));
            EXPECT_EQ(label.children().size(), children + 1) << "one binding, nothing else gone: format " << format;
            EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::blue));
            // Drawing, changing the text and drawing again makes the label use its inner parts
            // after the rebinding; a text control deleted by mistake would be touched here.
            render(label, {300, 60});
            label.setText(QStringLiteral("<b>later</b>"));
            render(label, {300, 60});
        }
    }
}

TEST_F(DesignSystemTest, TheChosenSegmentStandsOutInBothSchemes) {
    for (AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        SegmentedPicker picker({QStringLiteral("跟随系统"), QStringLiteral("浅色"), QStringLiteral("深色")});
        picker.select(1);
        const QImage image = render(picker, picker.sizeHint());
        const auto buttons = picker.findChildren<QPushButton*>();
        // Ends the test on a mismatch, since the indexes 0 to 2 used below would run past a
        // shorter list. The buttons are also taken to be in the order of the picker's titles, so
        // that index 1 is the selected one.
        ASSERT_EQ(buttons.size(), 3);
        // The mean colour of a strip inside a segment's leading edge, clear of its label.
        const auto mean = [&](int index) {
            const QRect segment = buttons[index]->geometry();
            // Three columns wide, starting 3 pixels in, with 4 rows left off at top and bottom to
            // avoid the border. A segment 28 high gives 20 rows and so 60 pixels to average.
            const QRect area(segment.left() + 3, segment.top() + 4, 3, segment.height() - 8);
            double red = 0, green = 0, blue = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    red += pixel.redF(), green += pixel.greenF(), blue += pixel.blueF();
                }
            const double count = static_cast<double>(area.width()) * area.height();
            return std::array<double, 3>{red / count, green / count, blue / count};
        };
        const auto chosen = mean(1), other = mean(0), third = mean(2);
        double difference = 0, alike = 0;
        for (int channel = 0; channel < 3; ++channel) {
            // Distances are added over three channels of 0 to 1, so the sum can reach 3. The 0.25
            // required equals about 64 steps of 255 in total, and the 0.05 allowed between the
            // unselected ones about 13.
            difference += std::abs(chosen[channel] - other[channel]);
            alike += std::abs(third[channel] - other[channel]);
        }
        EXPECT_GT(difference, 0.25) << "scheme " << static_cast<int>(mode);
        EXPECT_LT(alike, 0.05) << "the others look alike";
    }
}

// How far the most prominent pixel of a control stands out from the window behind it.
int inkContrast(QWidget& control) {
    const QImage image = render(control, control.sizeHint().expandedTo(QSize(120, 28)));
    const int window = QApplication::palette().color(QPalette::Window).lightness();
    // Pixels with an alpha of 200 or less are left out, so faint edges and untouched background do
    // not count. A control without a denser pixel gives 0. On a window of lightness 240, black
    // text gives 240 and mid-grey text of 128 gives 112.
    int contrast = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 200)
                contrast = std::max(contrast, std::abs(image.pixelColor(x, y).lightness() - window));
    return contrast;
}

// A disabled button or check box looks disabled in both schemes: its text and box stand out from the
// window less than those of an enabled one (in dark not by much: its label must still read on the
// lit cards, below).
TEST_F(DesignSystemTest, DisabledControlsLookDisabledInBothSchemes) {
    for (const AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        for (const bool checkBox : {false, true}) {
            SCOPED_TRACE(std::string(mode == AppearanceMode::dark ? "dark " : "light ") + (checkBox ? "check box" : "button"));
            // The return type is spelled out because the two branches build different widget
            // types, which a lambda could not reduce to one by itself.
            const auto make = [checkBox]() -> std::unique_ptr<QWidget> {
                if (checkBox) return std::make_unique<QCheckBox>("Voice print");
                return std::make_unique<QPushButton>("Check for Updates…");
            };
            auto enabled = make(), disabled = make();
            disabled->setEnabled(false);
            // Multiplying before dividing matters in whole numbers, as 9 / 10 alone is 0. An
            // enabled contrast of 239 gives 2151 / 10 = 215, so the disabled one may reach 214 at
            // most.
            EXPECT_LT(inkContrast(*disabled), inkContrast(*enabled) * 9 / 10);
        }
    }
}

// The contrast of two colours as the accessibility guidelines define it, from 1 (alike) to 21.
double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& color) {
        const auto channel = [](double value) {
            return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        // The weights add up to 1, so white has a luminance of 1 and black of 0. Alpha plays no
        // part.
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
    };
    const double one = luminance(a), other = luminance(b);
    // Taking the larger over the smaller makes the order of the arguments irrelevant, and 0.05
    // keeps the divisor above zero. White on black gives 1.05 / 0.05 = 21; two equal colours give
    // 1.
    return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}

// The contrast of a check box's label against `card`, drawn over it: that of its most contrasting
// pixel beside the box.
double labelContrast(QCheckBox& box, const QColor& card) {
    box.resize(box.sizeHint());
    QImage image(box.size(), QImage::Format_ARGB32);
    // Starts from the opaque card instead of transparency, so a translucent label blends with what
    // lies behind it and its visible colour is measured.
    image.fill(card);
    box.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QStyleOptionButton option;
    option.initFrom(&box);
    // The style says where the label lies, with the box itself left out: its tick or outline could
    // contrast more than the text and hide a label that is too faint.
    const QRect label = box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box);
    // 1 is the smallest ratio there is. Glyph edges blend into the card, so the strongest pixel
    // stands for the colour of the strokes.
    double most = 1;
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x)
            most = std::max(most, contrastRatio(image.pixelColor(x, y), card));
    return most;
}

// A disabled check box's label is dimmer than an enabled one's, and still reads at 3:1 or more on
// the card it sits on: in light, the white card of the settings; in dark, the translucent card where
// it lies over the lit sky.
TEST_F(DesignSystemTest, DisabledLabelsStayLegibleOnTheirCardsInBothSchemes) {
    const std::pair<AppearanceMode, QColor> cards[] = {{AppearanceMode::light, QColor(242, 243, 246)},
                                                       {AppearanceMode::dark, QColor(95, 115, 152)}};
    for (const auto& [mode, card] : cards) {
        SCOPED_TRACE(mode == AppearanceMode::dark ? "dark" : "light");
        Appearance::shared().setMode(mode);
        // The same words in both, so the same glyphs are compared and the state is the one
        // difference.
        QCheckBox enabled("Check for updates automatically"), disabled("Check for updates automatically");
        disabled.setEnabled(false);
        const double dimmed = labelContrast(disabled, card), plain = labelContrast(enabled, card);
        EXPECT_GE(dimmed, 3.0) << "legible";
        // Together the two limits form a window: with an enabled contrast of 15, the disabled one
        // has to lie from 3 up to just under 12.75.
        EXPECT_LT(dimmed, plain * 0.85) << "looks disabled";
    }
}

// A disabled button's label, and the text of a disabled field, still read at 3:1 or more on their own
// faces in both schemes.
TEST_F(DesignSystemTest, DisabledButtonsAndFieldsStayLegibleOnTheirFaces) {
    for (const AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        QPushButton button(QStringLiteral("Check for Updates…"));
        QLineEdit field(QStringLiteral("https://example.org/feed"));
        // The element type is named because the two pointers have different types, from which the
        // list's type could not be deduced.
        for (QWidget* control : std::initializer_list<QWidget*>{&button, &field}) {
            SCOPED_TRACE(std::string(mode == AppearanceMode::dark ? "dark " : "light ") + control->metaObject()->className());
            control->setEnabled(false);
            const QImage image = render(*control, control->sizeHint().expandedTo(QSize(160, 28)));
            // The face beside the text, clear of the frame; the text's most contrasting pixel against it.
            const QColor face = image.pixelColor(image.width() - 6, image.height() / 2);
            double most = 1;
            for (int y = 4; y < image.height() - 4; ++y)
                for (int x = 4; x < image.width() - 8; ++x)
                    most = std::max(most, contrastRatio(image.pixelColor(x, y), face));
            EXPECT_GE(most, 3.0);
        }
    }
}

TEST_F(DesignSystemTest, HelpHeadersOpenAndCloseOnTheirOwn) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* first = new HelpHeader(QStringLiteral("保留录音"), QStringLiteral("录音只存在本机。"));
    auto* second = new HelpHeader(QStringLiteral("声纹"), QStringLiteral("只识别你的声音。"));
    column->addWidget(first);
    column->addWidget(second);
    page.resize(400, 300);
    page.show();
    EXPECT_FALSE(first->isOpen());
    // isHidden() reports the widget's own state. Unlike isVisible(), it does not depend on whether
    // the page around it is on screen.
    EXPECT_TRUE(first->text().isHidden());
    EXPECT_EQ(first->button().toolTip(), QStringLiteral("说明"));
    EXPECT_EQ(first->button().accessibleName(), QStringLiteral("说明"));
    EXPECT_EQ(first->button().size(), QSize(16, 16));

    first->button().click();
    second->button().click();
    EXPECT_TRUE(first->isOpen());
    EXPECT_TRUE(second->isOpen()) << "opening one does not close the other";
    first->button().click();
    // Closing fades the text out first and hides it at the end, so the loop has to run for the
    // fade before isHidden() can hold.
    spinEventLoop(250);
    EXPECT_FALSE(first->isOpen());
    EXPECT_TRUE(first->text().isHidden()) << "it fades out and leaves the layout";
    EXPECT_FALSE(second->text().isHidden());
    EXPECT_TRUE(second->text().textInteractionFlags() & Qt::TextSelectableByMouse);
}

// The column of a long list places its rows itself: in their order, each at its height for the
// column's width, and it follows rows that move, hide or are deleted; the layout around it gives it the
// height of its rows.
TEST_F(DesignSystemTest, ARowColumnStacksItsRowsInOrderAtTheirHeights) {
    QWidget page;
    auto* stack = new QVBoxLayout(&page);
    // With no margins or spacing the column is as wide as the page, so heights computed for 120
    // match those it uses.
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* column = new RowColumn(&page);
    stack->addWidget(column);
    // Takes up the rest of the page's 800 pixels, so the column's height can be compared with that
    // of its rows.
    stack->addStretch(1);
    const auto fixed = [](int height) {
        auto* row = new QWidget;
        row->setFixedHeight(height);
        return row;
    };
    QWidget* a = fixed(30);
    QWidget* b = fixed(50);
    auto* wrapping = new QLabel(QStringLiteral("a sentence long enough to wrap onto several lines when the column is narrow"));
    wrapping->setWordWrap(true);
    column->insert(0, a);
    column->insert(1, b);
    // Inserting at 0 pushes the other two down, so the order becomes label, a, b, unlike the order
    // of the calls.
    column->insert(0, wrapping);
    page.resize(120, 800);
    page.show();
    // Layout work is posted to the event loop, so positions are read after it has run; the same
    // goes for the later waits.
    spinEventLoop(50);
    const auto tops = [&] { return std::array{wrapping->y(), a->y(), b->y()}; };
    const int wrapped = wrapping->heightForWidth(120);
    EXPECT_GT(wrapped, QFontMetrics(wrapping->font()).lineSpacing() * 2) << "the label wraps at the column's width";
    // The label starts at 0, a directly below it, and b another 30 down; b's own 50 brings the
    // column to the label's height plus 80.
    EXPECT_EQ(tops(), (std::array{0, wrapped, wrapped + 30}));
    EXPECT_EQ(column->height(), wrapped + 80) << "the layout around gives the column its rows' height";
    EXPECT_TRUE(a->isVisible() && b->isVisible() && wrapping->isVisible());

    // The index counts the rows without the one being moved: a is 0, b is 1, so 2 is the end.
    // Counted with the label still in first place, 2 would put it between a and b.
    column->insert(2, wrapping); // moves to the end
    spinEventLoop(50);
    EXPECT_EQ(tops(), (std::array{80, 0, 30}));
    b->hide();
    spinEventLoop(50);
    EXPECT_EQ(wrapping->y(), 30) << "a hidden row takes no place";
    EXPECT_EQ(column->height(), wrapped + 30);
    // The row is deleted directly and the column is not told, so it has to notice by itself. The
    // hidden b still counts as a row, which is why two remain and the label has index 1 while
    // sitting at the top.
    delete a;
    spinEventLoop(50);
    EXPECT_EQ(column->count(), 2);
    EXPECT_EQ(column->indexOf(wrapping), 1);
    EXPECT_EQ(wrapping->y(), 0);
    EXPECT_EQ(column->height(), wrapped);
}

TEST_F(DesignSystemTest, SurfacesPaintedInBandsHaveThePixelsOfOnePaintedWhole) {
    const auto paint = [](const std::function<void(QPainter&)>& draw) {
        QImage image(400, 700, QImage::Format_ARGB32_Premultiplied);
        // An opaque ground under translucent paint makes seams visible: a row painted by two
        // neighbouring bands would be blended twice, and a row left out would show the ground.
        image.fill(QColor(120, 160, 220));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(QRect(0, 40, 400, 600)); // the clip of a paint event stays in force
        draw(painter);
        return image;
    };
    struct Panel {
        const char* name;
        QRectF rect;
        double radius;
        bool edged;
    };
    // The clip covers rows 40 to 639. The card runs from 10.5 to 681.5 and the last panel from
    // -200.5 to 999.5, so both are cut at top and bottom, the latter well outside the image.
    // Half-pixel positions put the one-pixel outline on whole pixels, and the second panel tests
    // uneven fractions instead.
    const std::array panels{
        Panel{"a card", QRectF(20.5, 10.5, 357, 671), 16, true},
        Panel{"an unedged panel at a fraction of a pixel", QRectF(3.3, 50.7, 200.2, 300.6), 8, false},
        Panel{"a panel too short for bands", QRectF(10.5, 100.5, 300, 60), 10, true},
        Panel{"a panel cut off by the clip", QRectF(0.5, -200.5, 399, 1200), 10, true},
    };
    for (const Panel& panel : panels) {
        SCOPED_TRACE(panel.name);
        const auto style = [&](QPainter& painter) {
            painter.setPen(panel.edged ? QPen(QColor(0, 0, 0, 40), 1) : Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, 140));
        };
        const QImage whole = paint([&](QPainter& painter) {
            style(painter);
            painter.drawRoundedRect(panel.rect, panel.radius, panel.radius);
        });
        const QImage banded = paint([&](QPainter& painter) {
            style(painter);
            drawRoundedPanel(painter, panel.rect, panel.radius);
        });
        // Equality is exact, with no tolerance, so a single differing pixel along a band's edge or
        // a rounded corner fails.
        EXPECT_TRUE(banded == whole);
    }
    // The gradient is tied to rows 0 to 700 of the image and not to the shape being filled, so a
    // row should get the same colour whichever band paints it.
    QLinearGradient gradient(0, 0, 0, 700);
    gradient.setColorAt(0, QColor(10, 20, 30, 200));
    gradient.setColorAt(1, QColor(250, 240, 230, 90));
    const QImage filled = paint([&](QPainter& painter) { painter.fillRect(QRect(5, 0, 390, 700), gradient); });
    const QImage bandedFill = paint([&](QPainter& painter) {
        // The callback asks for the full rectangle and is told nothing of bands, so keeping the
        // result free of double painting is up to paintInBands.
        paintInBands(painter, QRect(5, 0, 390, 700), [&] { painter.fillRect(QRect(5, 0, 390, 700), gradient); });
    });
    EXPECT_TRUE(bandedFill == filled);
}

TEST_F(DesignSystemTest, ALongExplanationGrowsInHeightInsteadOfBeingCut) {
    HelpText shortText(QStringLiteral("一行。"));
    HelpText longText(QString(400, QChar(u'字')));
    // Both are measured at the same width. If a character took 12 pixels, 25 would fit on a line
    // and 400 would need 16 lines against one, so a factor of 4 leaves room for other fonts and
    // for padding.
    EXPECT_GT(longText.heightForWidth(300), 4 * shortText.heightForWidth(300));
}

} // namespace
} // namespace tarvish
