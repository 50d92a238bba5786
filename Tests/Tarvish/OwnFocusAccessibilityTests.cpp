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

    EXPECT_TRUE(focused.insertViaAX(look, "😀x"));
    EXPECT_EQ(edit.text().toStdString(), "a😀😀xb");
    EXPECT_EQ(edit.cursorPosition(), 6);

    edit.setSelection(1, 4); // both emoji
    EXPECT_TRUE(focused.insertViaAX(focused.look(), "c"));
    EXPECT_EQ(edit.text().toStdString(), "acxb");
}

} // namespace
} // namespace tarvish
