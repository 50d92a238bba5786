// A copy of a dictated text, marked sensitive, at the application's end beside the clipboard manager of
// a Debian desktop (scripts/test-env/xfce-clipboard-manager.sh): Qt hands what it owns of the clipboard
// to the manager as it ends, and a sensitive copy must not be among it.

#include "Tarvish/Platform/SensitiveCopy.h"
#include "TarvishCore/Platform/Linux/X11Clipboard.h"

#include "Support/ManualExecutor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>

#include <chrono>
#include <thread>

namespace tarvish {
namespace {

using namespace std::chrono_literals;

void settle() {
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(10ms);
    }
}

TEST(SensitiveCopyDesktop, IsNotHandedToTheClipboardManagerAtTheEnd) {
    {
        int argc = 1;
        char name[] = "SensitiveCopyDesktopTests";
        char* argv[] = {name, nullptr};
        QApplication application(argc, argv);
        copySensitiveText("hunter2");
        settle();
        ASSERT_TRUE(QGuiApplication::clipboard()->ownsClipboard());
        withdrawSensitiveCopy();
        settle();
    }
    testing::ManualExecutor mainThread;
    X11Clipboard reader(mainThread);
    ASSERT_TRUE(reader.isConnected());
    std::this_thread::sleep_for(500ms); // a manager that took it would offer it by now
    EXPECT_EQ(reader.snapshot(Selection::clipboard), ClipboardSnapshot{});
}

} // namespace
} // namespace tarvish
