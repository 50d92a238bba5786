// This process's own focused field, read and written from Qt (an offscreen window): positions are
// Qt's UTF-16 units, as the service's bridge gives them to other programs, and a character beyond the
// first plane is never cut in two.
#include "Tarvish/Platform/OwnFocusAccessibility.h"
#include "Tarvish/TestApplication.h"
#include "TarvishCore/System/FocusedElement.h"

#include "Support/FakeAccessibility.h"

#include <QApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace tarvish {
namespace {

TEST(OwnFocusAccessibility, TheOwnFieldIsReadAndWrittenInQtsUnits) {
    testing::testApplication();
    QLineEdit edit;
    edit.setText(QString::fromUtf8("a😀b"));
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    ASSERT_TRUE(testing::spinEventLoopUntil([&] { return QGuiApplication::focusObject() == &edit; }));

    OwnFocusAccessibility accessibility(std::make_unique<testing::FakeAccessibility>());
    testing::FakeWorkspace workspace;
    workspace.frontmost = RunningApplication{::getpid(), "Corvane", "app.corvane.Corvane", {}};
    FocusedElement focused{accessibility, workspace};

    edit.setCursorPosition(3); // after the emoji
    const auto look = focused.look();
    ASSERT_TRUE(look.element);
    EXPECT_EQ(look.role, "text");
    EXPECT_EQ(look.element->offsetLength("😀"), 2);
    EXPECT_EQ(FocusedElement::textBeforeCaret(*look.element), "😀");
    EXPECT_EQ(focused.context(1).textBefore, ""); // half an emoji is not a character
    EXPECT_EQ(focused.context(2).textBefore, "😀");

    EXPECT_EQ(focused.insertViaAX(look, "😀x"), FocusedElement::Write::taken);
    EXPECT_EQ(edit.text().toStdString(), "a😀😀xb");
    EXPECT_EQ(edit.cursorPosition(), 6);

    edit.setSelection(1, 4); // both emoji
    EXPECT_EQ(focused.insertViaAX(focused.look(), "c"), FocusedElement::Write::taken);
    EXPECT_EQ(edit.text().toStdString(), "acxb");
}

// The dictation writes from its worker while the GUI thread may be busy past the wait: before it
// begins the write, the write never happens and says so; once it has begun, the write is waited for
// and says it landed. Never "refused" with the text in the field, which the paste would then repeat.
TEST(OwnFocusAccessibility, AWriteFromAnotherThreadLandsExactlyWhenItSaysSo) {
    testing::testApplication();
    constexpr auto busy = std::chrono::milliseconds(1500); // well past the wait for the GUI thread
    struct Case {
        std::string name;
        bool busyBeforeTheWrite; // otherwise busy inside it: an application slot on the field's change
        bool written;
    };
    const std::vector<Case> cases = {{"busy before the write", true, false}, {"busy inside the write", false, true}};
    for (const auto& [name, busyBeforeTheWrite, expectWritten] : cases) {
        QLineEdit edit;
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        ASSERT_TRUE(testing::spinEventLoopUntil([&] { return QGuiApplication::focusObject() == &edit; })) << name;
        bool slowSlot = !busyBeforeTheWrite;
        QObject::connect(&edit, &QLineEdit::textChanged, [&] {
            if (std::exchange(slowSlot, false)) std::this_thread::sleep_for(busy);
        });
        OwnFocusAccessibility accessibility(std::make_unique<testing::FakeAccessibility>());
        const auto element = accessibility.focusedElement(::getpid());
        ASSERT_TRUE(element) << name;

        std::atomic<bool> answered = false;
        bool written = false;
        std::thread worker([&] {
            written = element->replaceText({0, 0}, "hello") == WriteAnswer::written;
            answered = true;
        });
        if (busyBeforeTheWrite) std::this_thread::sleep_for(busy);
        const bool inTime = testing::spinEventLoopUntil([&] { return answered.load(); });
        worker.join();
        testing::spinEventLoop(50); // a question abandoned by its asker would run now
        ASSERT_TRUE(inTime) << name;
        EXPECT_EQ(written, expectWritten) << name;
        EXPECT_EQ(edit.text().toStdString(), written ? "hello" : "") << name;
    }
}

} // namespace
} // namespace tarvish
