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

namespace {

// The label of a disabled control is drawn straight on its card (the light scheme's white ones, the dark
// scheme's translucent ones over the lit sky): dimmed, it still reads at 3:1 or more there. What
// marks the control disabled is its box, mark and face, sunk into the window.
void dimDisabledLabels(QPalette& palette, const QColor& dimmed) {
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
}

// The marks of disabled controls and the texts on their faces and fields: dimmed, and still 3:1 or more
// against the face they sit on.
void dimDisabledMarks(QPalette& palette, const QColor& dimmed) {
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
}

} // namespace

QPalette schemePalette(ColorScheme scheme) {
    const QColor highlight = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    if (scheme == ColorScheme::light) {
        QPalette palette = QApplication::style()->standardPalette();
        palette.setColor(QPalette::Highlight, highlight);
        dimDisabledLabels(palette, QColor(120, 122, 128));
        dimDisabledMarks(palette, QColor(120, 122, 128));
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
    // Disabled controls look disabled, as in the light scheme: their marks and the texts on their faces
    // and fields dimmed, the faces and fields sunk into the window.
    dimDisabledMarks(palette, QColor(136, 138, 144));
    dimDisabledLabels(palette, QColor(206, 208, 214));
    palette.setColor(QPalette::Disabled, QPalette::Button, window);
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    return palette;
}

Appearance& Appearance::shared() {
    // Owned by the application object, so that a later application object gets a fresh one.
    static QPointer<Appearance> instance;
    if (!instance) instance = new Appearance(QGuiApplication::instance());
    return *instance;
}

Appearance::Appearance(QObject* application) : QObject(application) {
    // On the application object the filter sees the theme changes sent to every window too.
    application->installEventFilter(this);
    applyPalette();
}

void Appearance::setMode(AppearanceMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    update();
}

void Appearance::followDesktop(DesktopColorScheme* desktop) {
    if (desktop_ == desktop) return;
    delete desktop_;
    desktop_ = desktop;
    if (desktop) {
        desktop->setParent(this);
        connect(desktop, &DesktopColorScheme::changed, this, &Appearance::update);
    }
    update();
}

bool Appearance::eventFilter(QObject*, QEvent* event) {
    // The desktop's own palette changed: it is kept only while it matches the scheme.
    if (event->type() == QEvent::ThemeChange && mode_ == AppearanceMode::system && !applyingPalette_) applyPalette();
    return false;
}

ColorScheme Appearance::wantedScheme() const {
    switch (mode_) {
    case AppearanceMode::light: return ColorScheme::light;
    case AppearanceMode::dark: return ColorScheme::dark;
    case AppearanceMode::system: break;
    }
    return desktopScheme();
}

void Appearance::update() {
    applyPalette();
    const ColorScheme scheme = wantedScheme();
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit changed();
}

void Appearance::applyPalette() {
    applyingPalette_ = true;
    const ColorScheme scheme = wantedScheme();
    // Handing the palette back to the desktop shows whether the desktop's own is of the scheme.
    QApplication::setPalette(QPalette());
    if (mode_ != AppearanceMode::system || colorScheme(QGuiApplication::palette()) != scheme)
        QApplication::setPalette(schemePalette(scheme));
    applyingPalette_ = false;
}

ColorScheme currentColorScheme() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? Appearance::shared().scheme()
                                                                     : ColorScheme::light;
}

void redrawOnAppearanceChange(QWidget& widget) {
    QObject::connect(&Appearance::shared(), &Appearance::changed, &widget, qOverload<>(&QWidget::update));
}

} // namespace tarvish
