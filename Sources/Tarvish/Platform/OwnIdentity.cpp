#include "Tarvish/Platform/OwnIdentity.h"

#include <QGuiApplication>
#include <QWindow>

namespace tarvish {

std::string ownIdentity(Workspace& workspace) {
    QWindow probe;
    probe.create();
    // The window's properties reach the display before the workspace's own connection reads them.
    QGuiApplication::sync();
    const auto application = workspace.applicationOfWindow(probe.winId());
    return application ? application->identifier.value_or("") : "";
}

} // namespace tarvish
