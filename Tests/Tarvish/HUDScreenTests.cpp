// The HUD and the shared controls on a real X server (scripts/test-env/with-xvfb.sh): every phase is
// shown while another window holds the keyboard focus, measured on a screenshot of the root window,
// and the screenshots are kept in the build folder (Tests/Tarvish/screenshots) to be looked at.
#include "Support/FixedMotionPreference.h"
#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Help.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/DesignSystem/Lamp.h"
#include "Tarvish/DesignSystem/SkyBackdrop.h"
#include "Tarvish/HUD/HUDController.h"
#include "Tarvish/HUD/HUDPanel.h"
#include "Tarvish/HUD/HUDView.h"
#include "Tarvish/Platform/QtMainThreadExecutor.h"
#include "Tarvish/Dictation/DictationTexts.h"
#include "Tarvish/HUD/HUDText.h"
#include "InterfaceLanguages.h"
#include "TestApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <cstdlib>
#include <set>

namespace tarvish {
namespace {

using testing::screenshotFolder;
using testing::spinEventLoop;
using testing::spinEventLoopUntil;

// Both the colour the focus holder paints and the one drawnBox treats as empty. The two must stay
// equal, or the whole background would count as drawn.
const QColor desk(84, 104, 124);

// Qt offers this interface only when it runs on the X11 platform plugin; on another platform the
// pointer is null, so these tests need an X server.
Display* display() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display(); }

// Asks the X server which window has the keyboard, independent of what Qt believes. The revert
// value is not used, but XGetInputFocus needs somewhere to store it.
Window inputFocus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    return focus;
}

// Window 0 stands for the whole screen, so the picture holds what the server really shows, with
// the HUD on top of the other window. The same image is saved and returned, so the checks measure
// exactly what can be looked at later.
QImage screenshot(const QString& name) {
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    image.save(screenshotFolder() + "/" + name + ".png");
    return image;
}

// The box of the pixels inside `area` that differ from the desk behind the HUD.
QRect drawnBox(const QImage& image, const QRect& area) {
    // Starts as a null rectangle, which united ignores, so the box grows from the first differing
    // pixel. It stays null if nothing was drawn. The loops include right and bottom because QRect
    // counts its last column and row as inside.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y).rgb() != desk.rgb()) box = box.united(QRect(x, y, 1, 1));
    return box;
}

// A full-screen window with a text field that holds the keyboard focus throughout.
class FocusHolder {
public:
    FocusHolder() {
        window.setWindowTitle(QStringLiteral("focus holder"));
        QPalette palette;
        palette.setColor(QPalette::Window, desk);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        column->addWidget(field);
        column->addStretch();
        window.setGeometry(QGuiApplication::primaryScreen()->geometry());
        window.show();
        window.activateWindow();
        field->setFocus();
        // Activation passes through the X server and takes a while. This waits until Qt and the
        // server both report the window as focused, for up to 100 rounds of 20 ms, about 2 s.
        // Running out of rounds is not an error here; the fixture asserts the focus afterwards.
        for (int i = 0; i < 100 && !(QGuiApplication::focusWindow() == window.windowHandle() && hasXFocus()); ++i)
            spinEventLoop(20);
    }

    bool hasXFocus() const { return inputFocus() == static_cast<Window>(window.winId()); }
    // All three have to agree: the server's focus, Qt's focus window and the field inside it. The
    // first alone would miss a change of focus within the application.
    bool hasFocus() const {
        return hasXFocus() && QGuiApplication::focusWindow() == window.windowHandle() && field->hasFocus();
    }

    QWidget window;
    // Owned by the window, its Qt parent, and valid as long as that is.
    QLineEdit* field;
};

class HUDScreenTest : public ::testing::Test {
protected:
    // The application object has to exist before any widget is made, and the holder must have the
    // focus before the HUD is built. Otherwise a later loss of focus could not be blamed on the
    // HUD.
    void SetUp() override {
        testing::testApplication();
        Appearance::shared().setMode(AppearanceMode::light);
        holder = std::make_unique<FocusHolder>();
        ASSERT_TRUE(holder->hasFocus()) << "the test window must hold the focus to begin with";
        makeHUD();
    }

    // A fresh HUD, with a model in its first state.
    void makeHUD() {
        // The old controller goes before the new one is built. Without this line make_unique would
        // construct the second while the first, with its panel, was still alive.
        hud.reset();
        hud = std::make_unique<HUDController>(SystemClock::shared(), mainThread, motion, [this](HUDModel& model, auto cancel) {
            auto made = std::make_unique<HUDPanel>(model, SystemClock::shared(), motion, std::move(cancel));
            // The controller owns the panel; the fixture keeps only a plain pointer, which is
            // valid until the HUD is replaced or torn down.
            panel = made.get();
            return made;
        });
    }
    // The appearance is shared by the whole process, so it is put back here for the tests that
    // follow.
    void TearDown() override {
        hud.reset();
        Appearance::shared().setMode(AppearanceMode::system);
    }

    // A panel of 640 by 96, centred, 12 above the bottom of the available area. QRect's bottom and
    // centre lie one short of the geometric edge, hence the + 1: on a screen of 1280 by 800 with
    // nothing reserved, x is 639 + 1 - 320 = 320 and y is 799 + 1 - 12 - 96 = 692.
    QRect expectedPanelFrame() const {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        return {screen.center().x() + 1 - 320, screen.bottom() + 1 - 12 - 96, 640, 96};
    }

    QtMainThreadExecutor mainThread;
    testing::FixedMotionPreference motion;
    std::unique_ptr<FocusHolder> holder;
    std::unique_ptr<HUDController> hud;
    HUDPanel* panel = nullptr;
};

// A named way to bring a new HUD into one state. The name becomes part of the screenshot's file
// name, so it has to be unique and fit for a path.
struct PhaseShot {
    std::string name;
    std::function<void(HUDController&)> show;
};

// Every entry starts from a new HUD and sets up all it needs itself. Some change the model after
// show on purpose, such as the levels, a finished stage or a late note, so that updates of a
// visible pill are covered too.
std::vector<PhaseShot> phaseShots() {
    std::vector<PhaseShot> shots{
        {"listening", [](HUDController& hud) {
             hud.model().setInputEmoji(std::string("🎙"));
             hud.show(HUDPhase::listening(false));
             for (float level : {0.2f, 0.6f, 0.9f, 0.4f, 0.7f, 0.3f, 0.8f, 0.5f}) hud.model().push(level);
         }},
        {"listening-hands-free-warnings", [](HUDController& hud) {
             hud.model().setInCall(true);
             hud.model().setNote(std::string("声纹模型还在下载，这次不做声纹判断"));
             hud.model().setMicSilent(true);
             hud.show(HUDPhase::listening(true));
         }},
        // The longest note of a call, in both languages.
        {"listening-in-call-canceller-late", [](HUDController& hud) {
             hud.model().setInCall(true);
             hud.model().setNote(std::string("回声消除启动得慢 · 开头几个字可能没录上"));
             hud.show(HUDPhase::listening(false));
         }},
        {"listening-in-call-canceller-late-english", [](HUDController& hud) {
             hud.model().setInCall(true);
             hud.model().setNote(std::string("Echo cancelling late · first words may be lost"));
             hud.show(HUDPhase::listening(false));
         }},
        {"command", [](HUDController& hud) { hud.show(HUDPhase::command()); }},
        {"processing", [](HUDController& hud) {
             hud.model().beginProgress(allHUDSteps(), false);
             hud.show(HUDPhase::processing());
             hud.model().finish(HUDStep::voice);
         }},
        // A long recording recognised again on the isolated voice, part of the way.
        {"processing-long-recording", [](HUDController& hud) {
             hud.model().beginProgress(allHUDSteps(), false);
             hud.show(HUDPhase::processing());
             // The second pass has to start before the part is reported, since its start clears
             // any percentage. 2952 of 7200 then gives 41%.
             hud.model().engineProgress("reasr", true);
             hud.model().engineProgress("part", false, 2952, 7200);
         }},
        {"processing-pressed-again", [](HUDController& hud) {
             hud.model().beginProgress({HUDStep::recognize, HUDStep::rewrite}, false);
             hud.show(HUDPhase::processing());
             hud.model().setNote(std::string("上一段听写还在处理 · 这次按键没有录音"));
         }},
        {"done", [](HUDController& hud) {
             hud.model().lastLatency = 2.34;
             hud.show(HUDPhase::done("已插入 · 42 字"), 4);
         }},
        {"error", [](HUDController& hud) {
             hud.show(HUDPhase::error("语音模型还没准备好，请稍等片刻再试。模型加载完成后，按住听写键说话即可，"
                                      "松开后文字会出现在光标处；如果一直没有反应，请打开设置检查模型下载。"),
                      4);
         }},
        {"saved", [](HUDController& hud) {
             hud.model().copyText = "刚才那段话";
             hud.show(HUDPhase::saved("已取消 · 录音已保留"), 4);
         }},
        // A write the application never answered, offered to copy, in both languages.
        {"saved-unanswered", [](HUDController& hud) {
             hud.model().copyText = "刚才那段话";
             hud.show(HUDPhase::saved("应用没有回应 · 文字可能稍后出现，没有的话点复制"), 4);
         }},
        {"saved-unanswered-english", [](HUDController& hud) {
             hud.model().copyText = "what was said";
             hud.show(HUDPhase::saved("The app did not answer · the text may still appear; if it does not, click Copy"), 4);
         }},
        {"learned", [](HUDController& hud) {
             // An empty action is enough: the undo button is offered when there is an action at
             // all, and nobody presses it here.
             hud.model().undo = [] {};
             hud.show(HUDPhase::learned("记住了：Corvane"), 4);
         }},
        {"no-field", [](HUDController& hud) { hud.show(HUDPhase::noField()); }},
    };
    // The longest reason a text was parked, in each language: it says where the text went.
    for (const testing::ShownLanguage language : testing::shownLanguages)
        shots.push_back({"no-field-clipboard-unread-" + std::string(code(language)), [language](HUDController& hud) {
                             // Has to stay alive while the reason is fetched and the phase is
                             // shown, so that both are in this language. The language is captured
                             // by value because the lambda runs long after the loop that made it.
                             const testing::InterfaceIn interface(language);
                             hud.model().parkReason = DictationTexts::parkReason(DictationTexts::Parked::clipboardUnread);
                             hud.show(HUDPhase::noField());
                         }});
    return shots;
}

// The pill is measured twice, by the widget's own geometry and by the pixels on the screen, so an
// error in placing, scaling or painting shows up as a difference between them.
TEST_F(HUDScreenTest, EveryPhaseShowsAboveTheFocusedWindowWithoutTakingTheFocus) {
    // Every phase in the light scheme, and a few to see the dark pill.
    const std::set<std::string> inDark{"listening", "processing", "done"};
    for (AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        for (const PhaseShot& shot : phaseShots()) {
            if (mode == AppearanceMode::dark && !inDark.contains(shot.name)) continue;
            SCOPED_TRACE(shot.name);
            // A new HUD for every shot keeps notes, warnings, copy texts and undo actions of the
            // shot before from showing up in this one.
            makeHUD();
            shot.show(*hud);
            // At least the length of the pop-in spring and the check animation, and then until the panel
            // has come in whole, however slowly a loaded machine ran them.
            spinEventLoop(650);
            ASSERT_TRUE(spinEventLoopUntil([&] {
                return panel->isVisible() && panel->window().windowOpacity() == 1 &&
                       std::abs(panel->contentScale() - 1) < 0.01;
            }));
            EXPECT_EQ(panel->window().geometry(), expectedPanelFrame());
            EXPECT_TRUE(holder->hasFocus()) << "the HUD took the focus";
            XWindowAttributes attributes;
            XGetWindowAttributes(display(), panel->window().winId(), &attributes);
            // A window with this attribute bypasses the window manager, which therefore neither
            // places it nor gives it the keyboard when it appears.
            EXPECT_TRUE(attributes.override_redirect) << "outside the window manager's focus handling";

            const QString name = QString("hud-%1-%2").arg(QString::fromStdString(shot.name), mode == AppearanceMode::dark ? "dark" : "light");
            const QImage image = screenshot(name);
            // The panel is larger than the pill and transparent around it, so the pixels that
            // differ from the desk are the pill itself.
            const QRect pill = drawnBox(image, panel->window().geometry());
            const QRect frame = panel->window().geometry();
            EXPECT_NEAR(pill.height(), 38, 1) << name.toStdString();
            EXPECT_NEAR(pill.width(), panel->pill().width(), 1);
            // 640 less a margin of 16 on each side leaves 608 for the pill.
            EXPECT_LE(pill.width(), 608);
            EXPECT_NEAR(pill.center().x(), frame.center().x(), 1) << "centred in the panel";
            EXPECT_NEAR(frame.bottom() - pill.bottom(), 16, 1) << "16 above the panel's bottom edge";
            // A phase's message stands whole in the pill (the warnings of recording are cut at 300).
            if (!shot.name.starts_with("listening"))
                for (PillText* text : testing::descendants<PillText>(panel->view())) {
                    if (!text->isVisible()) continue;
                    // Spaces are removed on both sides because a line break may swallow one. What
                    // is left must be equal, so a cut text with its ellipsis fails.
                    EXPECT_EQ(text->shownLines().join(QString()).remove(' '), QString(text->text()).remove(' '))
                        << name.toStdString() << " cut: " << text->text().toStdString();
                    EXPECT_LE(text->geometry().right(), panel->view().rect().right()) << name.toStdString();
                }
            hud->hide();
            // Hiding may take time, so the test waits for it. A panel that stayed would also end
            // up in the next screenshot.
            EXPECT_TRUE(spinEventLoopUntil([&] { return !panel->isVisible(); })) << "the HUD stayed";
        }
    }
}

// The click and the key are sent through the X server with XTest and not as Qt events. Only then
// do they go through the server's own choice of window and focus, which is what this test is
// about.
TEST_F(HUDScreenTest, ClickingTheHUDLeavesTheFocusInTheField) {
    int cancelled = 0;
    hud->onCancel = [&] { ++cancelled; };
    hud->show(HUDPhase::listening(true));
    // The button must have come to rest first: its position is read once below, and a click aimed
    // while the pill still moves could miss it.
    spinEventLoop(1000);
    auto* cancel = panel->view().findChild<QAbstractButton*>("cancel");
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(cancel->isVisible());
    const QPoint target = cancel->mapToGlobal(cancel->rect().center());
    XTestFakeMotionEvent(display(), -1, target.x(), target.y(), 0);
    XTestFakeButtonEvent(display(), 1, True, 0);
    XTestFakeButtonEvent(display(), 1, False, 0);
    // Xlib collects requests in a buffer. Flushing sends the motion, press and release to the
    // server before the event loop starts waiting for their effect.
    XFlush(display());
    spinEventLoop(300);
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(holder->hasFocus());

    // Typing still reaches the field.
    const KeyCode a = XKeysymToKeycode(display(), XK_a);
    // The server takes key codes, which depend on the keyboard layout, so the code for the letter
    // is looked up and not written down. The text arriving in the field proves that the focus is
    // more than a reported state.
    XTestFakeKeyEvent(display(), a, True, 0);
    XTestFakeKeyEvent(display(), a, False, 0);
    XFlush(display());
    spinEventLoop(300);
    EXPECT_EQ(holder->field->text(), QStringLiteral("a"));
}

TEST_F(HUDScreenTest, AParkedTextFliesIntoTheStatusAreaAndTheHUDGoes) {
    hud->show(HUDPhase::noField());
    spinEventLoop(900);
    bool arrived = false;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The target is a 24 by 24 box at the top, 40 left of the screen's right edge, and the text is
    // longer than the chip can show. The callback must come at the end of the flight: not yet
    // after 400 ms, but by 1200 ms, when the panel is gone and the phase is hidden.
    hud->flyText("一段很长很长的话，长到小卡片放不下，要在末尾用省略号截断才行", {double(screen.right() - 40), 0, 24, 24},
                 [&] { arrived = true; });
    spinEventLoop(400);
    screenshot("hud-chip-in-flight");
    EXPECT_FALSE(arrived);
    spinEventLoop(800);
    EXPECT_TRUE(arrived);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(hud->model().phase(), HUDPhase::hidden());
    EXPECT_TRUE(holder->hasFocus());
}

// The shared controls on the sky backdrop, for looking at in both schemes.
class Gallery : public QWidget {
public:
    Gallery() {
        // The backdrop is a child outside the grid, so the layout never moves it. It is lowered
        // beneath the controls, and resizeEvent keeps it as large as the window.
        backdrop = new SkyBackdrop(this);
        backdrop->lower();
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setSpacing(14);
        grid->addWidget(new SpecLabel(QStringLiteral("听写键"), DS::ink2()), 0, 0);
        // Widgets made without a parent in these inner rows get the gallery as their parent when
        // the row is added to the grid, and are deleted with it.
        auto* keys = new QHBoxLayout;
        keys->addWidget(new Keycap(QStringLiteral("右 Ctrl")));
        keys->addWidget(new Keycap(QStringLiteral("Ctrl+K")));
        keys->addStretch();
        grid->addLayout(keys, 0, 1);
        auto* badges = new QHBoxLayout;
        badges->addWidget(new Badge(QStringLiteral("新"), DS::ok()));
        badges->addWidget(new Badge(QStringLiteral("需要注意"), DS::warn()));
        badges->addWidget(new Badge(QStringLiteral("录音中"), DS::rec()));
        badges->addStretch();
        grid->addWidget(new SpecLabel(QStringLiteral("标签"), DS::ink2()), 1, 0);
        grid->addLayout(badges, 1, 1);
        auto* lamps = new QHBoxLayout;
        for (Lamp::Kind kind : {Lamp::Kind::ready, Lamp::Kind::recording, Lamp::Kind::busy, Lamp::Kind::attention})
            lamps->addWidget(new Lamp(kind));
        lamps->addStretch();
        grid->addWidget(new SpecLabel(QStringLiteral("状态灯"), DS::ink2()), 2, 0);
        grid->addLayout(lamps, 2, 1);
        auto* buttons = new QHBoxLayout;
        primary = new QPushButton(QStringLiteral("开始使用"));
        GlowButtonStyle::apply(*primary);
        auto* secondary = new QPushButton(QStringLiteral("稍后再说"));
        GhostButtonStyle::apply(*secondary);
        buttons->addWidget(primary);
        buttons->addWidget(secondary);
        buttons->addStretch();
        grid->addWidget(new SpecLabel(QStringLiteral("按钮"), DS::ink2()), 3, 0);
        grid->addLayout(buttons, 3, 1);
        open = new HelpHeader(QStringLiteral("只识别我的声音"),
                              QStringLiteral("开启后，听写时会先比对声纹，旁边别人的说话声会被去掉，只留下你的声音。"
                                             "声纹只保存在这台电脑上，不会上传。"));
        grid->addWidget(open, 4, 0, 1, 2);
        grid->addWidget(new HelpHeader(QStringLiteral("保留录音"), QStringLiteral("录音保存在历史记录里。")), 5, 0, 1, 2);
        // The empty row after the last control takes the spare height, so the rows above keep
        // together at the top.
        grid->setRowStretch(6, 1);
        grid->setColumnStretch(1, 1);
    }

    QPushButton* primary;
    // Kept so that the test can open its explanation and measure the text; the window owns it.
    HelpHeader* open;

protected:
    void resizeEvent(QResizeEvent*) override { backdrop->setGeometry(rect()); }

private:
    SkyBackdrop* backdrop;
};

TEST_F(HUDScreenTest, TheSharedControlsInLightAndDark) {
    for (AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        // Built after the mode is set and destroyed before the next one, so each scheme gets a
        // gallery of its own.
        Gallery gallery;
        gallery.setAttribute(Qt::WA_ShowWithoutActivating);
        // The bottom right pixel sampled below follows from these numbers: 100 + 520 - 1 = 619 and
        // 100 + 380 - 1 = 479. Change one and the other has to follow.
        gallery.setGeometry(100, 100, 520, 380);
        gallery.show();
        // Opens the explanation, which the checks below expect to be shown and, at this width, to
        // need at least two lines.
        gallery.open->button().click();
        spinEventLoop(500);
        const char* scheme = mode == AppearanceMode::dark ? "dark" : "light";
        const QImage image = screenshot(QString("controls-%1").arg(scheme));
        // The bottom right corner lies outside every glow.
        const QColor corner = image.pixelColor(619, 479);
        const QColor bottom = SkyBackdrop::colors(Appearance::shared().scheme()).bottom;
        EXPECT_NEAR(corner.red(), bottom.red(), 2) << scheme;
        EXPECT_NEAR(corner.green(), bottom.green(), 2) << scheme;
        EXPECT_NEAR(corner.blue(), bottom.blue(), 2) << scheme;
        EXPECT_FALSE(gallery.open->text().isHidden());
        EXPECT_GE(gallery.open->text().height(), 2 * QFontMetrics(gallery.open->text().font()).lineSpacing())
            << "the explanation wraps instead of being cut";
    }
}

} // namespace
} // namespace tarvish
