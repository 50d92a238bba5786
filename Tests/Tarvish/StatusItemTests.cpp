#include "Tarvish/QtTranslation.h"
#include "Tarvish/StatusItem.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tarvish;

TEST(StatusItem, MenuHoldsAQuitEntryThatEndsTheApplication) {
    int argc = 1;
    char name[] = "StatusItemTests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    StatusItem item;
    ASSERT_NE(item.trayIcon().contextMenu(), nullptr);
    EXPECT_TRUE(item.trayIcon().contextMenu()->actions().contains(&item.quitAction()));
    EXPECT_EQ(item.quitAction().text().toStdString(), "退出 Corvane");
    EXPECT_FALSE(item.trayIcon().icon().isNull());

    QTimer::singleShot(0, &item.quitAction(), &QAction::trigger);
    EXPECT_EQ(QApplication::exec(), 0);
}
