// The focused-element lookup on the private desktop (scripts/test-env/with-desktop.sh), asked from a GUI
// thread: a tree far too large to search in time is answered with nothing, as when nothing has the focus,
// and the GUI event loop never waits for the search, which goes on on a thread of its own.
#include "Support/DesktopTestApp.h"
#include "Support/EventLoopWatch.h"
#include "Support/Eventually.h"
#include "Tarvish/TestApplication.h"
#include "TarvishCore/Platform/Accessibility.h"

#include <QApplication>

#include <gtest/gtest.h>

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

} // namespace
} // namespace tarvish
