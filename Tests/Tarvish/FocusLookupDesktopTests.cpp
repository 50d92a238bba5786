// The focused-element lookup on the private desktop (scripts/test-env/with-desktop.sh), asked from a GUI
// thread: a tree far too large to search in time is answered with nothing, as when nothing has the focus,
// and the GUI event loop never waits for the search, which goes on on the accessibility thread; and this
// process, whose widgets are on the same bus, is never asked anything.
#include "Support/AccessibilityBusMonitor.h"
#include "Support/DesktopTestApp.h"
#include "Support/EventLoopWatch.h"
#include "Support/Eventually.h"
#include "Tarvish/TestApplication.h"
#include "Tarvish/WindowFocus.h"
#include "TarvishCore/Platform/Accessibility.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace tarvish {
namespace {

using namespace std::chrono_literals;

TEST(FocusLookupDesktop, AFieldThatCannotBeFoundInTimeIsAnsweredAsNoneWithoutHoldingTheGUIThread) {
    testing::testApplication();
    auto accessibility = Accessibility::system();
    ASSERT_TRUE(accessibility->isEnabled());
    // The document's window loses the focus to the front window, so its field is found only by a search
    // of its 10,000 paragraphs.
    testing::DesktopTestApp document({"--identity", "corvane-test-document", "--paragraphs", "10000"});
    ASSERT_TRUE(document.isReady());
    testing::DesktopTestApp front({"--identity", "corvane-test-front"});
    ASSERT_TRUE(front.isReady());
    ASSERT_TRUE(testing::eventually([&] { return accessibility->focusedElement(front.pid()) != nullptr; }, 10s));

    testing::EventLoopWatch watch("the focused element is looked up below a huge tree");
    for (int question = 0; question < 10; ++question) {
        EXPECT_EQ(accessibility->focusedElement(document.pid()), nullptr);
        testing::spinEventLoop(30);
    }
    EXPECT_NE(accessibility->focusedElement(front.pid()), nullptr) << "the followed focus is answered meanwhile";
    testing::spinEventLoop(30);
}

// Our own widgets take the focus in the active window, so the bus carries their focus events and our window
// is among those a search would walk; the answers for them come from Qt inside the process (see
// OwnFocusAccessibility), so the service leaves them alone: a request to ourselves would wait for the very
// thread that asks.
TEST(FocusLookupDesktop, NothingIsAskedOfThisProcessOverTheBus) {
    testing::testApplication();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit("first");
    auto* second = new QLineEdit("second");
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    auto accessibility = Accessibility::system();
    ASSERT_TRUE(accessibility->isEnabled());
    testing::AccessibilityBusMonitor monitor;
    ASSERT_TRUE(monitor.isMonitoring());

    for (QLineEdit* field : {first, second, first, second}) {
        ASSERT_TRUE(testing::spinEventLoopUntil([&] {
            testing::focusWindowOf(::getpid());
            window.activateWindow();
            field->setFocus();
            return QApplication::focusWidget() == field;
        }, 5000));
        testing::spinEventLoop(200); // the focus events reach the service
        EXPECT_EQ(accessibility->focusedElement(std::nullopt), nullptr);
        EXPECT_EQ(accessibility->focusedElement(::getpid()), nullptr);
    }
    testing::spinEventLoop(3000); // past the search's bound, so that a walk through our window would show

    std::string askedOfItself;
    for (const auto& request : monitor.taken()) {
        // The library's own note of an application it meets, which nobody waits for.
        if (request.member == "GetApplicationBusAddress" || request.member == "GetItems") continue;
        if (monitor.processOf(request.sender) == ::getpid() && monitor.processOf(request.destination) == ::getpid())
            askedOfItself += " " + request.interface + "." + request.member;
    }
    EXPECT_EQ(askedOfItself, "");
}

} // namespace
} // namespace tarvish
