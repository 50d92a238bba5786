#include "Tarvish/Platform/DisplayServer.h"

#include "TarvishCore/Platform/X11Keys.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

#include <string>

namespace tarvish::DisplayServer {

namespace {

Display* display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

} // namespace

bool composites() {
    Display* connection = display();
    if (!connection) return true;
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(connection));
    return XGetSelectionOwner(connection, XInternAtom(connection, selection.c_str(), False)) != None;
}

std::optional<std::uint16_t> virtualKeyForScanCode(std::uint32_t nativeScanCode) {
    Display* connection = display();
    if (!connection) return std::nullopt;
    return X11Keys::virtualKeyForX11Code(connection, static_cast<int>(nativeScanCode));
}

std::optional<QRect> frameOnScreen(unsigned long window) {
    Display* connection = display();
    if (!connection || !window) return std::nullopt;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(connection, window, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
    ::Window child = 0;
    if (!XTranslateCoordinates(connection, window, root, 0, 0, &x, &y, &child)) return std::nullopt;
    return QRect(x, y, static_cast<int>(width), static_cast<int>(height));
}

} // namespace tarvish::DisplayServer
