#pragma once

#include <QCoreApplication>
#include <QPointer>

namespace tarvish {

// One style object per application object, owned by it; each proxies the application's own style.
template <typename Style>
Style& sharedStyle(QPointer<Style>& instance) {
    if (!instance) {
        instance = new Style;
        instance->setParent(QCoreApplication::instance());
    }
    return *instance;
}

} // namespace tarvish
