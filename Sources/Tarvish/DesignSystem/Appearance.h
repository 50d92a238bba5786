#pragma once

#include "TarvishCore/Storage/SettingsEnums.h"

#include <QObject>
#include <QPointer>

class QPalette;
class QWidget;

namespace tarvish {

enum class ColorScheme { light, dark };

// The scheme a palette stands for: dark when its window colour is dark.
ColorScheme colorScheme(const QPalette& palette);

// A complete palette of the desktop's controls in `scheme`, keeping the desktop's highlight colour.
QPalette schemePalette(ColorScheme scheme);

// Where the desktop's light or dark preference comes from.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual ColorScheme scheme() const = 0;

signals:
    void changed();
};

// Whether the interface is drawn light or dark: the user's appearance setting, or the desktop's
// preference while the setting follows the system (light while no desktop preference is followed).
// The application's palette is of the same scheme, so that the desktop's own controls match the
// tokens: the desktop's palette when it already is, else a palette of that scheme.
class Appearance final : public QObject {
    Q_OBJECT
public:
    // One per application object; needs a QApplication.
    static Appearance& shared();

    ColorScheme scheme() const { return scheme_; }
    AppearanceMode mode() const { return mode_; }
    void setMode(AppearanceMode mode);

    // Follows `desktop`'s preference from now on (and takes it over); nullptr follows none.
    void followDesktop(DesktopColorScheme* desktop);
    bool followsDesktop() const { return desktop_ != nullptr; }
    // The desktop's own preference, whatever the setting: what the desktop's panels are drawn in (light
    // while no desktop preference is followed).
    ColorScheme desktopScheme() const { return desktop_ ? desktop_->scheme() : ColorScheme::light; }

signals:
    // The scheme changed; every view that draws with the palette's tokens redraws.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit Appearance(QObject* application);
    ColorScheme wantedScheme() const;
    void update();
    void applyPalette();

    AppearanceMode mode_ = AppearanceMode::system;
    ColorScheme scheme_ = ColorScheme::light;
    QPointer<DesktopColorScheme> desktop_;
    bool applyingPalette_ = false;
};

// The scheme views draw in now: the application's, or light without a GUI application.
ColorScheme currentColorScheme();

// Redraws `widget` whenever the scheme changes.
void redrawOnAppearanceChange(QWidget& widget);

} // namespace tarvish
