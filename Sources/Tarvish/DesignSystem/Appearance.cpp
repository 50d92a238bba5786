#include "Tarvish/DesignSystem/Appearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace tarvish {

ColorScheme colorScheme(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

Appearance& Appearance::shared() {
    // Owned by the application object, so that a later application object gets a fresh one.
    static QPointer<Appearance> instance;
    if (!instance) instance = new Appearance(QGuiApplication::instance());
    return *instance;
}

Appearance::Appearance(QObject* application)
    : QObject(application), systemScheme_(colorScheme(QGuiApplication::palette())), scheme_(systemScheme_) {
    // On the application object the filter sees the theme changes sent to every window too.
    application->installEventFilter(this);
}

void Appearance::setMode(AppearanceMode mode) {
    mode_ = mode;
    update();
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    const bool paletteChanged = event->type() == QEvent::ApplicationPaletteChange && watched == parent();
    if (paletteChanged || event->type() == QEvent::ThemeChange) update();
    return false;
}

void Appearance::update() {
    systemScheme_ = colorScheme(QGuiApplication::palette());
    ColorScheme scheme = systemScheme_;
    if (mode_ == AppearanceMode::light) scheme = ColorScheme::light;
    if (mode_ == AppearanceMode::dark) scheme = ColorScheme::dark;
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit changed();
}

ColorScheme currentColorScheme() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? Appearance::shared().scheme()
                                                                        : ColorScheme::light;
}

void redrawOnAppearanceChange(QWidget& widget) {
    QObject::connect(&Appearance::shared(), &Appearance::changed, &widget, qOverload<>(&QWidget::update));
}

} // namespace tarvish
