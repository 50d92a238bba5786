#pragma once

#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tarvish {

// The icon in the desktop's status area and its menu.
class StatusItem final : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    QSystemTrayIcon& trayIcon() { return *trayIcon_; }
    QAction& quitAction() { return *quitAction_; }

private:
    QMenu* menu_;
    QAction* quitAction_;
    QSystemTrayIcon* trayIcon_;
};

} // namespace tarvish
