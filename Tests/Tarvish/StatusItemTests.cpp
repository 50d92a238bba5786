/*
 * Checks what the desktop sees of the application: the status icon and its ink, the claim that
 * keeps one instance per socket, and what the environment says about the display. Tests that need
 * Qt call testApplication() first. Animation frames move on only while a test spins the event
 * loop. The socket tests each work in their own TemporaryFolder, while Appearance is shared by the
 * whole process and has to be put back.
 */
#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/Shell/DesktopSession.h"
#include "Tarvish/Shell/StatusItem.h"
#include "Tarvish/Shell/SingleInstance.h"
#include "Tarvish/Shell/StatusIcon.h"
#include "Tarvish/TestApplication.h"
#include "TarvishCore/Support/Files.h"
#include "Support/TemporaryFolder.h"

#include <QImage>
#include <QSystemTrayIcon>

#include <map>
#include <thread>

#include <gtest/gtest.h>

using namespace tarvish;
using namespace tarvish::testing;

namespace {

TEST(StatusItem, IconFollowsTheActivity) {
    testApplication();
    StatusItem item;
    EXPECT_EQ(item.glyph(), StatusGlyph::waveform);
    EXPECT_EQ(item.description(), "Corvane");

    item.show(DictationActivity::recording, true);
    EXPECT_EQ(item.glyph(), StatusGlyph::record);
    EXPECT_FALSE(item.showsPending()) << "the dot belongs to the idle icon";
    EXPECT_EQ(item.description(), "Corvane正在听");

    item.show(DictationActivity::processing, false);
    EXPECT_EQ(item.glyph(), StatusGlyph::ellipsis);
    // 350 ms is enough for one frame step and too short for two. The repeated show() goes back to
    // the first frame, and 650 ms from there reaches the third. These waits must follow any change
    // to the frame period.
    spinEventLoop(350);
    EXPECT_EQ(item.glyph(), StatusGlyph::ellipsisCircle);
    item.show(DictationActivity::processing, false);
    EXPECT_EQ(item.glyph(), StatusGlyph::ellipsis) << "a second processing update starts the frames again";
    spinEventLoop(650);
    EXPECT_EQ(item.glyph(), StatusGlyph::ellipsisCircleFill);
    EXPECT_EQ(item.description(), "Corvane正在整理");

    item.show(DictationActivity::idle, true);
    // Longer than the wait that moved a frame above, so a timer left running would have replaced
    // the waveform by now.
    spinEventLoop(400);
    EXPECT_EQ(item.glyph(), StatusGlyph::waveform) << "the animation ends with processing";
    EXPECT_TRUE(item.showsPending());
    EXPECT_EQ(item.description(), "Corvane");
}

TEST(StatusIcon, AWaitingResultWidensTheIconAndAddsTheAmberDot) {
    testApplication();
    const QImage plain = statusIcon(StatusGlyph::waveform, Qt::black).pixmap(QSize(32, 32)).toImage();
    const QImage pending = statusIcon(StatusGlyph::waveform, Qt::black, true).pixmap(QSize(44, 32)).toImage();
    EXPECT_EQ(plain.size(), QSize(32, 32));
    EXPECT_EQ(pending.size(), QSize(44, 32));
    // x = 36 lies beyond the 32 pixels of the plain icon. A QColor made from a pixel value ignores
    // its alpha, so this compares colour alone.
    EXPECT_EQ(QColor(pending.pixel(36, 8)).rgb(), pendingDotColor.rgb());
}

// The status area is drawn by the desktop: Corvane's own dark appearance must not turn the glyph light
// on a light panel, where it would all but vanish.
TEST(StatusIcon, TheInkFollowsTheDesktopNotTheChosenAppearance) {
    testApplication();
    for (AppearanceMode mode : {AppearanceMode::dark, AppearanceMode::light}) {
        Appearance::shared().setMode(mode);
        EXPECT_LT(statusInk().lightness(), 100) << "no desktop preference: the desktop's panel is light";
    }
    // The loop leaves the shared appearance on light, which later tests in this process would
    // inherit.
    Appearance::shared().setMode(AppearanceMode::system);
}

TEST(SingleInstance, ALaterStartAsksTheFirstToShowItselfAndStepsAside) {
    testApplication();
    TemporaryFolder folder;
    const QString socket = QString::fromStdString((folder / "corvane.socket").string());
    SingleInstance first(socket);
    ASSERT_TRUE(first.claim());
    int shown = 0;
    QObject::connect(&first, &SingleInstance::showRequested, [&] { ++shown; });

    // The later start blocks while it asks; the first answers on its event loop, here on a thread.
    bool secondClaimed = true;
    // secondClaimed needs no lock, because the main thread reads it after join().
    std::thread later([&] {
        SingleInstance second(socket);
        secondClaimed = second.claim();
    });
    // At most 100 turns of 20 ms, about two seconds. join() does not run the event loop, so from
    // there the later start has to finish without a further answer from the first.
    for (int i = 0; i < 100 && shown == 0; ++i) spinEventLoop(20);
    later.join();
    EXPECT_FALSE(secondClaimed);
    EXPECT_EQ(shown, 1);
}

// A restart for a new interface language: the successor learns the page the user was on.
TEST(SingleInstance, TheSuccessorOfAHandOverLearnsThePageToOpen) {
    testApplication();
    TemporaryFolder folder;
    const QString socket = QString::fromStdString((folder / "corvane.socket").string());
    {
        // The scope destroys the leaving instance before the successor claims, so the page has to
        // outlive the object that handed it over.
        SingleInstance leaving(socket);
        ASSERT_TRUE(leaving.handOver("general"));
    }
    SingleInstance successor(socket);
    EXPECT_TRUE(successor.claim());
    EXPECT_EQ(successor.handedOverPage(), "general");
    SingleInstance plain(QString::fromStdString((folder / "other.socket").string()));
    EXPECT_TRUE(plain.claim());
    EXPECT_TRUE(plain.handedOverPage().isEmpty());
}

TEST(SingleInstance, ASocketLeftByACrashedStartIsTakenOver) {
    testApplication();
    TemporaryFolder folder;
    const std::filesystem::path socket = folder / "corvane.socket";
    // A plain file with nobody listening plays the dead socket: that the path exists must not be
    // enough to refuse the claim.
    Files::writeAtomically(socket, "");
    SingleInstance first(QString::fromStdString(socket.string()));
    EXPECT_TRUE(first.claim());
}

TEST(DesktopSession, TheEnvironmentTellsAMissingDisplayAndAWaylandSession) {
    struct Case {
        std::map<std::string, std::string> variables;
        bool missing, wayland;
    };
    // Either XDG_SESSION_TYPE=wayland or a WAYLAND_DISPLAY marks a Wayland session; a session type
    // of tty with no DISPLAY counts as a missing display.
    for (const Case& c : {Case{{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, false, false},
                          Case{{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}}, false, true},
                          Case{{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false, true},
                          Case{{{"XDG_SESSION_TYPE", "tty"}}, true, false},
                          Case{{}, true, false}}) {
        const DesktopSession::Environment environment = [&](const char* name) -> std::optional<std::string> {
            const auto found = c.variables.find(name);
            return found == c.variables.end() ? std::nullopt : std::optional(found->second);
        };
        const auto missing = DesktopSession::missingDisplay(environment);
        EXPECT_EQ(missing.has_value(), c.missing);
        if (missing) EXPECT_NE(missing->find("DISPLAY"), std::string::npos) << "names the variable";
        EXPECT_EQ(DesktopSession::isWayland(environment), c.wayland);
    }
}

} // namespace
