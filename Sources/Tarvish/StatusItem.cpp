/*
 * Shows a tray icon whose menu holds a single item that quits the application; qApp must exist
 * before one is constructed.
 */
#include "Tarvish/StatusItem.h"

#include "Tarvish/StatusIcon.h"
#include "TarvishCore/Support/Localization.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tarvish {

StatusItem::StatusItem(QObject* parent)
    : QObject(parent), menu_(new QMenu), trayIcon_(new QSystemTrayIcon(statusIcon(), this)) {
    quitAction_ = menu_->addAction(QString::fromStdString(L10n::tr("退出 Corvane")));
    connect(quitAction_, &QAction::triggered, qApp, &QCoreApplication::quit);
    trayIcon_->setToolTip(QStringLiteral("Corvane"));
    trayIcon_->setContextMenu(menu_);
    trayIcon_->show();
}

// A QMenu accepts only a widget as parent, and setContextMenu does not take ownership, so the menu
// is deleted here.
StatusItem::~StatusItem() { delete menu_; }

} // namespace tarvish
