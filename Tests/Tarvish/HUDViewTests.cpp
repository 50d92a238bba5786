// The HUD pill's row and its indicators, drawn offscreen on virtual time.
#include "InterfaceLanguages.h"
#include "Support/FixedMotionPreference.h"
#include "Support/VirtualClock.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/Dictation/DictationTexts.h"
#include "Tarvish/HUD/HUDGeometry.h"
#include "Tarvish/HUD/HUDIndicators.h"
#include "Tarvish/HUD/HUDPalette.h"
#include "Tarvish/HUD/HUDPanel.h"
#include "Tarvish/HUD/HUDText.h"
#include "Tarvish/HUD/HUDView.h"
#include "TestApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using testing::spinEventLoop;

// Gives the widget its preferred size and paints it on a transparent image. Passing DrawChildren
// alone leaves out the window background, so the alpha of a pixel is that of the drawing itself,
// which several tests below measure.
QImage render(QWidget& widget) {
    widget.resize(widget.sizeHint());
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The view is declared last and so destroyed first, while the model, the clock and the motion
// preference it was given still exist.
class HUDViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::testApplication();
        Appearance::shared().setMode(AppearanceMode::light);
    }
    void TearDown() override { Appearance::shared().setMode(AppearanceMode::system); }

    // Built on first use and not in SetUp, so that a test can first set the model, reduced motion
    // or the language the view is to start with. Resetting view_ makes the next call build a new
    // one.
    HUDView& view() {
        if (!view_) {
            view_ = std::make_unique<HUDView>(model, clock, motion, [this] { ++cancelled; });
            view_->show();
        }
        return *view_;
    }
    // The row's items from left to right, as the layout shows them.
    std::vector<QWidget*> shownItems() {
        std::vector<QWidget*> items;
        // Only direct children that the layout holds count as items; a child kept outside the row
        // is left out. The sort uses positions, so settle has to run after a change, or the order
        // is that of the old layout.
        for (auto* child : view().findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child->isVisibleTo(&view()) && view().layout()->indexOf(child) >= 0) items.push_back(child);
        std::sort(items.begin(), items.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        return items;
    }
    template <typename Item>
    std::vector<Item*> shown() {
        std::vector<Item*> found;
        // Keeps the order from left to right, so an index into the result is the place among the
        // items of that type.
        for (QWidget* item : shownItems())
            if (auto* typed = dynamic_cast<Item*>(item)) found.push_back(typed);
        return found;
    }
    // Measured as the panel measures the row: once the widgets' own updates have run.
    void settle() {
        // The first spin lets updates queued by a model change run, the resize and activate apply
        // the new size hint at once, and the second spin handles the events this caused. Reading
        // positions or sizes without it could give those of the previous phase.
        spinEventLoop(10);
        view().resize(view().sizeHint());
        view().layout()->activate();
        spinEventLoop(10);
    }

    testing::VirtualClock clock;
    testing::FixedMotionPreference motion;
    HUDModel model{clock};
    int cancelled = 0;
    std::unique_ptr<HUDView> view_;
};

TEST_F(HUDViewTest, TheRowIs38HighAndPaddedAroundItsItems) {
    model.setPhase(HUDPhase::noField());
    settle();
    EXPECT_EQ(view().sizeHint().height(), 38);
    const auto items = shownItems();
    ASSERT_EQ(items.size(), 2u) << "a warning dot and the park reason";
    EXPECT_EQ(items[0]->x(), 14);
    EXPECT_EQ(items[0]->size(), QSize(7, 7));
    EXPECT_EQ(items[1]->x(), 14 + 7 + 11);
    // The row adds up from the left: padding 14, dot 7, gap 11, the text, padding 14. The text
    // itself therefore starts at 32.
    EXPECT_EQ(view().sizeHint().width(), 14 + 7 + 11 + items[1]->width() + 14);
    EXPECT_EQ(dynamic_cast<PillText*>(items[1])->text(), QStringLiteral("没找到输入框 · 已收进状态栏图标"));
}

TEST_F(HUDViewTest, OnlyHandsFreeListeningOffersTheCancelButtonAtTheRightEnd) {
    model.setPhase(HUDPhase::listening(false));
    settle();
    // The button is there in every kind of listening and only hidden in this one, so the test
    // checks its visibility and not whether it exists.
    EXPECT_EQ(view().findChild<QAbstractButton*>("cancel")->isVisibleTo(&view()), false);
    ASSERT_EQ(shownItems().size(), 3u) << "lamp, meter and time code";
    EXPECT_EQ(shown<InputBadge>().size(), 0u) << "no input badge without an emoji";

    model.setInputEmoji(std::string("🎧"));
    model.setPhase(HUDPhase::listening(true));
    settle();
    const auto items = shownItems();
    // Input badge, lamp, meter, time code and the cancel button.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_NE(dynamic_cast<InputBadge*>(items.front()), nullptr) << "the badge comes first";
    auto* cancel = dynamic_cast<QAbstractButton*>(items.back());
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->toolTip(), QStringLiteral("取消（Esc）"));
    // A button that accepted the focus could take it from the field the text is meant for.
    EXPECT_EQ(cancel->focusPolicy(), Qt::NoFocus);
    cancel->click();
    EXPECT_EQ(cancelled, 1);
}

// All three warnings are on at once. Their order is fixed: the call first, then the note, then the
// silent microphone. Only the note is too long for 300 and loses its end to an ellipsis; it still
// stays on one line.
TEST_F(HUDViewTest, ListeningWarningsComeInOrderEachOnOneLineOfAtMost300) {
    model.setInCall(true);
    model.setNote(std::string("声纹还在学习中，这次先不去掉别人的声音，说得久一些会学得更快一些"));
    model.setMicSilent(true);
    model.setPhase(HUDPhase::listening(false));
    settle();
    const auto warnings = shown<PillText>();
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0]->text(), QStringLiteral("通话中 · 未静音时对方能听到"));
    EXPECT_EQ(warnings[1]->text(), QString::fromStdString(*model.note()));
    EXPECT_EQ(warnings[2]->text(), QStringLiteral("麦克风没有声音 · 检查是否静音或选错设备"));
    for (PillText* warning : warnings) {
        EXPECT_LE(warning->sizeHint().width(), 300);
        EXPECT_EQ(warning->shownLines().size(), 1);
    }
    EXPECT_TRUE(warnings[1]->shownLines().front().endsWith(QChar(u'…'))) << "the long note is cut at its end";
}

TEST_F(HUDViewTest, EachWarningOfRecordingShowsWholeInEitherLanguage) {
    for (const bool inEnglish : {false, true}) {
        // Holds the English interface for one round of the loop. It has to be in place before the
        // view is built, as the reset below drops the view made in the other language.
        std::optional<testing::EnglishInterface> english;
        if (inEnglish) english.emplace();
        view_.reset(); // built anew in the language
        for (const bool inCall : {true, false}) {
            model.setInCall(inCall);
            // Exactly one of the two warnings is on in each round, so the single text found is the
            // one under test.
            model.setMicSilent(!inCall);
            model.setPhase(HUDPhase::listening(false));
            settle();
            const auto warnings = shown<PillText>();
            ASSERT_EQ(warnings.size(), 1u);
            const std::string text = warnings[0]->text().toStdString();
            EXPECT_EQ(warnings[0]->shownLines(), QStringList{warnings[0]->text()}) << text;
            EXPECT_LE(view().sizeHint().width(), HUDGeometry::maxPillWidth) << "the pill holds the whole row: " << text;
            render(view()).save(testing::screenshotFolder() + "/hud-listening-" + (inCall ? "in-call-" : "no-sound-") +
                                (inEnglish ? "en" : "zh") + ".png");
            // Leaves listening, so that the next round enters it as a real change: setting a phase
            // equal to the current one tells no observer.
            model.setPhase(HUDPhase::hidden());
        }
    }
}

TEST_F(HUDViewTest, ProcessingWithoutStagesShowsTheLabelTheSecondsAndAGreenOutline) {
    model.setPhase(HUDPhase::processing());
    settle();
    EXPECT_EQ(shown<StageTrack>().size(), 0u) << "no tracker without stages";
    ASSERT_EQ(shown<FadingText>().size(), 1u);
    EXPECT_EQ(shown<FadingText>()[0]->text(), QStringLiteral("整理中"));
    ASSERT_EQ(shown<Elapsed>().size(), 1u);
    EXPECT_EQ(shown<BrailleSpinner>().size(), 1u);
    // With no stage to take a colour from, the outline falls back to green. Once stages run it
    // follows them: blue for recognition, amber for the rewrite.
    EXPECT_EQ(view().edge(), withOpacity(Palette::green, 0.75));

    model.beginProgress({HUDStep::recognize, HUDStep::rewrite}, false);
    settle();
    EXPECT_EQ(shown<StageTrack>().size(), 1u);
    EXPECT_EQ(shown<FadingText>()[0]->text(), QStringLiteral("识别中"));
    EXPECT_EQ(view().edge(), withOpacity(Palette::blue, 0.75)) << "the running stage's colour";
    model.finish(HUDStep::recognize);
    model.start(HUDStep::rewrite);
    // Read without settling: the outline and the label follow the model directly and do not wait
    // for a new layout.
    EXPECT_EQ(view().edge(), withOpacity(Palette::amber, 0.75));
    EXPECT_EQ(shown<FadingText>()[0]->text(), QStringLiteral("整理中"));
}

TEST_F(HUDViewTest, DoneShowsTheLatencyWithOneDecimalOnlyWhenKnown) {
    model.setPhase(HUDPhase::done("好了"));
    settle();
    EXPECT_EQ(shown<PillText>().size(), 1u);
    EXPECT_EQ(view().edge(), withOpacity(DS::ok().resolved(), 0.8));

    model.lastLatency = 2.34;
    // The text differs from the first one on purpose. An equal phase would count as no change, and
    // the latency set just above would not reach the row.
    model.setPhase(HUDPhase::done("又好了"));
    settle();
    const auto texts = shown<PillText>();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text(), QStringLiteral("又好了"));
    EXPECT_EQ(texts[1]->text(), QStringLiteral("2.3s"));
}

TEST_F(HUDViewTest, TheCheckPlaysOnEnteringDoneButNotForASecondDoneText) {
    model.setPhase(HUDPhase::done("一"));
    settle();
    // A QPointer turns null when its widget is deleted. A plain pointer could compare equal by
    // chance if the new check were allocated at the same address.
    QPointer<DoneCheck> first = shown<DoneCheck>().at(0);
    EXPECT_FALSE(first->isStill());
    model.setPhase(HUDPhase::done("二"));
    settle();
    EXPECT_EQ(shown<DoneCheck>().at(0), first.data()) << "the same check keeps its animation";
    // Leaving done and coming back makes a new check, even though both changes happen before the
    // view has had time to settle in between.
    model.setPhase(HUDPhase::saved("存"));
    model.setPhase(HUDPhase::done("三"));
    settle();
    EXPECT_NE(shown<DoneCheck>().at(0), first.data()) << "entering done again starts afresh";
}

TEST_F(HUDViewTest, WithReducedMotionTheCheckStandsStill) {
    // Set before the view is first built, so the check is made still from the start.
    motion.reduce = true;
    model.setPhase(HUDPhase::done("好了"));
    settle();
    DoneCheck* check = shown<DoneCheck>().at(0);
    EXPECT_TRUE(check->isStill());
    EXPECT_TRUE(check->hasPopped()) << "at full size at once";
}

// An error first gets a width of 380 on two lines. If that does not hold it, it may use the whole
// pill, and only then is it cut, at the end of the second line.
TEST_F(HUDViewTest, AnErrorIsCutAtTheEndOfItsSecondLine) {
    std::string twoLines = "错误";
    for (int word = 0; word < 10; ++word) twoLines += " xxxxx";
    model.setPhase(HUDPhase::error(twoLines));
    settle();
    EXPECT_EQ(shown<PillText>().at(0)->sizeHint().width(), 380) << "two lines at 380 hold it";
    // Too long for two lines at 380, it takes the pill's whole width before it is cut.
    model.setPhase(HUDPhase::error(std::string(200, 'x').replace(0, 0, "错误 ")));
    settle();
    PillText* text = shown<PillText>().at(0);
    // The 200 letters have no place to break and exceed two lines even at this width, so the
    // ellipsis must appear. The text's height is then one font height plus one line spacing,
    // rounded up.
    EXPECT_EQ(view().sizeHint().width(), HUDGeometry::maxPillWidth);
    const QStringList lines = text->shownLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(u'…')));
    EXPECT_EQ(text->sizeHint().height(),
              std::ceil(QFontMetricsF(text->font()).height() + QFontMetricsF(text->font()).lineSpacing()));
}

// Every message a dictation puts on the pill stands whole in it, on two lines where one is not enough,
// in each language of the interface.
TEST_F(HUDViewTest, EveryMessageOfADictationStandsWholeInThePill) {
    using namespace DictationTexts;
    using Method = TextInserter::Method;
    for (const testing::ShownLanguage language : testing::shownLanguages) {
        // Lives for the whole round, because the view, the phases and the park reasons below all
        // take their words from the language in force when they are made.
        const testing::InterfaceIn interface(language);
        view_.reset(); // built anew in the language
        // Outputs whose rewrite failed in different ways: without a connection, with HTTP status
        // 429 and with 402. Each leads to its own wording, so each has to fit.
        DictationOutput offline;
        offline.rewriteError = RewriteFailure{RewriteFailure::Kind::offline};
        DictationOutput freeUsedUp;
        freeUsedUp.rewriteError = RewriteFailure{RewriteFailure::Kind::http, 429, true};
        DictationOutput balance;
        balance.rewriteError = RewriteFailure{RewriteFailure::Kind::http, 402};
        const std::vector<HUDPhase> phases{
            HUDPhase::noField(), // with each reason below
            modelMissingRetrying().phase,
            secureFieldAtStart().phase,
            audioServerSilent().phase,
            recognitionFailed().phase,
            microphoneSilent().phase,
            secureFieldAtDelivery().phase,
            cancelledRecordingKept().phase,
            cancelledStored().phase,
            commandRefused(commandNeedsSetUpService()).phase,
            outcome(offline, Method::paste, 1, "Ctrl+V", false).phase,
            outcome(freeUsedUp, Method::paste, 1, "Ctrl+V", true).phase,
            outcome(balance, Method::paste, 1, "Ctrl+V", true).phase,
            outcome({}, Method::unconfirmed, 1, "Ctrl+V", false).phase,
            outcome({}, Method::clipboardOnly, 1, "Ctrl+Shift+V", false).phase,
            notStored(Method::notPasted, false).phase,
            notStored(Method::notPasted, true).phase,
            notStored(Method::unconfirmed, true).phase,
            storedWithoutRecording(Method::notPasted).phase,
            historyInTemporaryFolder(Method::notPasted).phase,
            cancelledNotStored(true).phase,
        };
        for (const Parked reason : {Parked::clipboardUnread, Parked::switchedWindows, Parked::noField}) {
            model.parkReason = parkReason(reason);
            for (const HUDPhase& phase : phases) {
                // The park reason shows only in the phase without a field. That phase runs with
                // all three reasons and the other twenty just once, which makes 23 messages in
                // each language.
                if (reason != Parked::noField && phase.kind() != HUDPhase::Kind::noField) continue;
                // Passing through hidden makes every phase a real change. The phase without a
                // field comes up equal for each reason, and without this step the view would not
                // be told to read the new one.
                model.setPhase(HUDPhase::hidden());
                model.setPhase(phase);
                settle();
                PillText* text = nullptr;
                // A row may hold further texts, such as a latency; the message is taken to be the
                // longest.
                for (PillText* item : shown<PillText>())
                    if (!text || item->text().size() > text->text().size()) text = item;
                ASSERT_NE(text, nullptr);
                const std::string said = std::string(code(language)) + ": " + text->text().toStdString();
                EXPECT_EQ(text->shownLines().join(QString()).remove(QChar(u' ')), QString(text->text()).remove(QChar(u' ')))
                    << "whole, " << said;
                EXPECT_LE(text->shownLines().size(), 2) << said;
                EXPECT_LE(view().sizeHint().width(), HUDGeometry::maxPillWidth) << said;
                // Two lines may need more height than one; the row has to grow with them, or the
                // text would be cut at the top and bottom.
                EXPECT_GE(view().sizeHint().height(), text->sizeHint().height()) << said;
            }
        }
        model.setPhase(HUDPhase::hidden());
    }
}

TEST_F(HUDViewTest, LearnedShowsTheUndoButtonOnlyWithAnUndoAction) {
    model.setPhase(HUDPhase::learned("记住了"));
    settle();
    // Without an action the button is in the row but hidden, so there is nothing to press that
    // would do nothing.
    EXPECT_FALSE(view().findChild<QAbstractButton*>("undo")->isVisibleTo(&view()));

    int undone = 0;
    model.undo = [&] { ++undone; };
    model.lastLatency = 1.0;
    model.setPhase(HUDPhase::learned("记住了这个"));
    settle();
    auto* undo = view().findChild<QAbstractButton*>("undo");
    ASSERT_TRUE(undo->isVisibleTo(&view()));
    EXPECT_EQ(undo->text(), QStringLiteral("撤销"));
    undo->click();
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(model.phase(), HUDPhase::done("已撤销"));
    settle();
    // Undoing clears the latency set above, so the confirmation is the only text left in the row.
    EXPECT_EQ(shown<PillText>().size(), 1u) << "no latency after the undo";
}

TEST_F(HUDViewTest, CopyPutsTheSavedTextOnTheClipboardOnlyWhenThereIsOne) {
    // A known text to start from, so that an unwanted write shows up as a change.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    model.setPhase(HUDPhase::saved("已保留"));
    settle();
    auto* copy = view().findChild<QAbstractButton*>("copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), QStringLiteral("复制"));
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(model.phase(), HUDPhase::saved("已保留"));

    // Set after the phase is on screen, and the same button is pressed again: the text is looked
    // up at the moment of the click, not when the button was shown.
    model.copyText = "保留的话";
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("保留的话"));
    EXPECT_EQ(model.phase(), HUDPhase::done("已复制"));
}

TEST_F(HUDViewTest, TokensFollowTheSchemeWhileThePaletteColoursStay) {
    model.beginProgress({HUDStep::voice}, false);
    model.setPhase(HUDPhase::processing());
    settle();
    // The seconds are invisible during the first second. Without this step both pictures would be
    // empty and equal, and the comparison below would say nothing about the colours.
    clock.advance(5s);
    Elapsed* elapsed = shown<Elapsed>().at(0);
    const QImage light = render(*elapsed);
    const QColor edge = view().edge();
    Appearance::shared().setMode(AppearanceMode::dark);
    EXPECT_NE(render(*elapsed), light) << "the seconds are drawn in ink2";
    EXPECT_EQ(view().edge(), edge) << "the stage colours are the same in dark";
}

TEST(HUDIndicators, TheMeterDrawsEighteenBarsFromSilenceToFullLevel) {
    testing::testApplication();
    for (float level : {0.0f, 1.0f}) {
        GlassWave wave(std::vector<float>(18, level));
        // 18 bars of 2.5 and 17 gaps of 2.5 make 87.5, rounded up to 88.
        EXPECT_EQ(wave.sizeHint(), QSize(88, 20)) << "18 bars 2.5 wide and 2.5 apart";
        const QImage image = render(wave);
        // The first bar's column: its height and how opaque its middle is.
        int top = -1, bottom = -1;
        // Column 1 lies inside the first bar, which covers 0 to 2.5. The first and last rows with
        // any alpha give its height, with a tolerance of 1 for smoothed edges.
        for (int y = 0; y < image.height(); ++y)
            if (qAlpha(image.pixel(1, y)) > 0) {
                if (top < 0) top = y;
                bottom = y;
            }
        EXPECT_NEAR(bottom - top + 1, level == 0 ? 4 : 19, 1);
        // Row 10 is the middle of the 20 rows, inside even the lowest bar. The expected alpha is
        // about 0.35 * 217 / 255 = 0.30 in silence and 0.95 * 217 / 255 = 0.81 at full level.
        EXPECT_NEAR(qAlpha(image.pixel(1, 10)) / 255.0, (level == 0 ? 0.35 : 0.95) * 217 / 255.0, 0.03);
    }
}

TEST(HUDIndicators, TheMeterSpringsToNewLevels) {
    testing::testApplication();
    GlassWave wave(std::vector<float>(18, 0.0f));
    wave.show();
    // New levels are only the target. The shown ones still read 0 right after the call and get
    // there while the event loop runs, within 400 ms.
    wave.setLevels(std::vector<float>(18, 1.0f));
    EXPECT_EQ(wave.shownLevels().front(), 0.0) << "not there at once";
    spinEventLoop(400);
    EXPECT_NEAR(wave.shownLevels().front(), 1.0, 0.01);
}

TEST(HUDIndicators, TimeReadingsCountFromTheirStart) {
    testing::testApplication();
    testing::VirtualClock clock;
    Timecode future(clock, clock.now() + 10s);
    EXPECT_EQ(future.text(), QStringLiteral("00:00"));
    Timecode running(clock, clock.now());
    Elapsed elapsed(clock, clock.now());
    // The readings take the time from the clock whenever they are asked, so advancing it is enough
    // and no event loop is needed. The steps add up: 999 ms, then 1 s, then 61.9 s, which the time
    // code cuts to 01:01.
    clock.advance(999ms);
    EXPECT_EQ(elapsed.textOpacity(), 0);
    clock.advance(1ms);
    EXPECT_EQ(elapsed.text(), QStringLiteral("1.0s"));
    EXPECT_EQ(elapsed.textOpacity(), 1);
    EXPECT_EQ(elapsed.sizeHint().width(), 36);
    clock.advance(60900ms);
    EXPECT_EQ(running.text(), QStringLiteral("01:01"));
}

TEST(HUDIndicators, TheTrackerFillsFinishedStagesAndSlidesRunningOnes) {
    testing::testApplication();
    // At this time the slider stands at its start: 1,700,000,000 s times 1.4 sweeps per second is
    // a whole number. As the clock does not move, the right end of each segment stays free of it
    // for the samples below.
    testing::VirtualClock clock(Clock::TimePoint{} + std::chrono::seconds(1'700'000'000));
    HUDModel model(clock);
    model.beginProgress(allHUDSteps(), false);
    StageTrack track(clock, model.progress());
    EXPECT_EQ(track.sizeHint(), QSize(3 * 18 + 2 * 3, 4));
    EXPECT_EQ(track.toolTip(), QStringLiteral("识别 → 声纹判断 → 整理"));
    // The middle pixel row of each segment, at its right end (where the slider is not yet).
    const auto colourAt = [&](int segment) {
        // Segments are 18 wide with a gap of 3, so they start every 21 pixels; 16 is near the
        // right end. Row 2 is in the middle of the 4.
        return render(track).pixelColor(segment * 21 + 16, 2);
    };
    // Compares opacity and hue but not the exact colour, since the stage colour is mixed with the
    // track beneath it.
    const auto tinted = [](QColor shown, QColor step, double alpha) {
        return std::abs(shown.alphaF() - alpha) < 0.1 && std::abs(shown.hueF() - step.hueF()) < 0.05;
    };
    // The colour at 0.35 over the track at 0.14 adds up to 0.35 + 0.65 * 0.14 = 0.44. A stage that
    // waits shows the track alone and so stays below 0.2.
    EXPECT_TRUE(tinted(colourAt(0), Palette::blue, 0.35 + 0.65 * 0.14)) << "running: the stage colour at 0.35";
    EXPECT_TRUE(tinted(colourAt(1), Palette::violet, 0.35 + 0.65 * 0.14));
    EXPECT_LT(colourAt(2).alphaF(), 0.2) << "waiting: only the track";

    model.finish(HUDStep::recognize);
    model.finish(HUDStep::voice);
    model.start(HUDStep::rewrite);
    // Passing false takes over the new state at once, so the colours can be read on the next line
    // without letting an animation run.
    track.setProgress(model.progress(), false);
    EXPECT_EQ(colourAt(0).rgb(), Palette::blue.rgb()) << "done: full";
    EXPECT_EQ(colourAt(1).rgb(), Palette::violet.rgb());
    EXPECT_TRUE(tinted(colourAt(2), Palette::amber, 0.35 + 0.65 * 0.14));
}

TEST(HUDIndicators, AStillCheckShowsTheDiscAndTickAtOnce) {
    testing::testApplication();
    // The check is drawn as part of a row with room around it, at (20, 11), and so the sampled
    // pixel below is given relative to that corner.
    QWidget row;
    auto* check = new DoneCheck(true, &row);
    row.resize(60, 38);
    check->move(20, 11);
    row.show();
    const auto snapshot = [&] {
        QImage image(row.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        row.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    spinEventLoop(10);
    const QImage first = snapshot();
    EXPECT_EQ(first.pixelColor(20 + 2, 11 + 7).rgb(), DS::ok().resolved().rgb()) << "the disc at full size";
    // Long enough for an animation to show if one were running. The whole picture is compared, so
    // the slightest movement fails the test.
    spinEventLoop(700);
    EXPECT_EQ(snapshot(), first) << "nothing moves";
}

TEST(HUDIndicators, AChipTextTooLongIsCutAndTheChipStays260Wide) {
    testing::testApplication();
    // Eighty wide characters are far more than 260 can hold. The chip keeps that width and
    // shortens the text, while a short text is shown unchanged.
    FlyingChip chip(QString(80, QChar(u'话')));
    EXPECT_EQ(chip.sizeHint(), QSize(260, 34));
    EXPECT_TRUE(chip.shownText().endsWith(QChar(u'…')));
    FlyingChip shortChip(QStringLiteral("短"));
    EXPECT_EQ(shortChip.shownText(), QStringLiteral("短"));
}

TEST(HUDPanelOffscreen, AWideRowMakesA608PillCentredInThePanel) {
    testing::testApplication();
    testing::VirtualClock clock;
    testing::FixedMotionPreference motion;
    HUDModel model(clock);
    HUDPanel panel(model, clock, motion, [] {});
    model.setPhase(HUDPhase::done(std::string(120, 'w')));
    // Without animation the pill has its final geometry at once. It starts at 16, is 640 - 2 * 16
    // = 608 wide, and its top is 96 - 16 - 38 = 42.
    panel.layout(false);
    EXPECT_EQ(panel.pill().geometry(), QRect(16, 96 - 16 - 38, 608, 38)) << "two lines of the text fill the row";
    model.setPhase(HUDPhase::noField());
    // Animated this time, so the event loop has to run before the width is read. The centre must
    // remain at 320, half of the panel's 640, while the pill gets narrower.
    panel.layout(true);
    spinEventLoop(300);
    EXPECT_LT(panel.pill().width(), 400) << "the pill morphed to the narrower row";
    EXPECT_NEAR(panel.pill().x() + panel.pill().width() / 2.0, 320, 0.5) << "centred";
}

} // namespace
} // namespace tarvish
