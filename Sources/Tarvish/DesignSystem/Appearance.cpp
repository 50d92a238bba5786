#include "Tarvish/DesignSystem/Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QWidget>

namespace tarvish {

ColorScheme colorScheme(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

QPalette schemePalette(ColorScheme scheme) {
    const QColor highlight = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    if (scheme == ColorScheme::light) {
        QPalette palette = QApplication::style()->standardPalette();
        palette.setColor(QPalette::Highlight, highlight);
        return palette;
    }
    const QColor window(40, 41, 46), base(30, 31, 35), button(52, 53, 58), text(232, 233, 236);
    QPalette palette(button, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, button);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(150, 151, 156));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, highlight.lighter(130));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(120, 121, 126));
    return palette;
}

Appearance& Appearance::shared() {
    // Owned by the application object, so that a later application object gets a fresh one.
    static QPointer<Appearance> instance;
    if (!instance) instance = new Appearance(QGuiApplication::instance());
    return *instance;
}

Appearance::Appearance(QObject* application)
    : QObject(application), scheme_(colorScheme(QGuiApplication::palette())) {
    // On the application object the filter sees the theme changes sent to every window too.
    application->installEventFilter(this);
}

void Appearance::setMode(AppearanceMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    // Following the system again hands the palette back to the desktop, which then decides.
    if (mode == AppearanceMode::system) QApplication::setPalette(QPalette());
    else QApplication::setPalette(schemePalette(mode == AppearanceMode::dark ? ColorScheme::dark : ColorScheme::light));
    update();
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    const bool paletteChanged = event->type() == QEvent::ApplicationPaletteChange && watched == parent();
    if (paletteChanged || event->type() == QEvent::ThemeChange) update();
    return false;
}

void Appearance::update() {
    ColorScheme scheme = colorScheme(QGuiApplication::palette());
    if (mode_ == AppearanceMode::light) scheme = ColorScheme::light;
    if (mode_ == AppearanceMode::dark) scheme = ColorScheme::dark;
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit changed();
}

ColorScheme currentColorScheme() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? Appearance::shared().scheme()
                                                                     : ColorScheme::light;
}

void redrawOnAppearanceChange(QWidget& widget) {
    QObject::connect(&Appearance::shared(), &Appearance::changed, &widget, qOverload<>(&QWidget::update));
}

} // namespace tarvish
