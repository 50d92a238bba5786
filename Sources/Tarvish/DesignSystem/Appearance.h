#pragma once

#include "TarvishCore/Storage/SettingsEnums.h"

#include <QObject>

class QPalette;
class QWidget;

namespace tarvish {

enum class ColorScheme { light, dark };

// The scheme a palette stands for: dark when its window colour is dark.
ColorScheme colorScheme(const QPalette& palette);

// A complete palette of the desktop's controls in `scheme`, keeping the desktop's highlight colour.
QPalette schemePalette(ColorScheme scheme);

// Whether the interface is drawn light or dark: the user's appearance setting, or the desktop's
// scheme while the setting follows the system. The desktop's scheme is read from the palette the
// desktop gives the application, and followed as it changes. A chosen scheme gives the application
// a palette of that scheme, so that the desktop's own controls match the tokens.
class Appearance final : public QObject {
    Q_OBJECT
public:
    // One per application object; needs a QApplication.
    static Appearance& shared();

    ColorScheme scheme() const { return scheme_; }
    AppearanceMode mode() const { return mode_; }
    void setMode(AppearanceMode mode);

signals:
    // The scheme changed; every view that draws with the palette's tokens redraws.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit Appearance(QObject* application);
    void update();

    AppearanceMode mode_ = AppearanceMode::system;
    ColorScheme scheme_;
};

// The scheme views draw in now: the application's, or light without a GUI application.
ColorScheme currentColorScheme();

// Redraws `widget` whenever the scheme changes.
void redrawOnAppearanceChange(QWidget& widget);

} // namespace tarvish
