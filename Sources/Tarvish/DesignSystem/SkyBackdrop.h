#pragma once

#include "Tarvish/DesignSystem/Appearance.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <array>

namespace tarvish {

// The full-window background of the main window, the onboarding and other windows: a sky that runs
// from its top colour through a middle colour at 60 % of the height to its bottom colour, with four
// soft glows.
class SkyBackdrop final : public QWidget {
public:
    explicit SkyBackdrop(QWidget* parent = nullptr);

    struct Colors {
        QColor top, middle, bottom, glow;
    };
    static Colors colors(ColorScheme scheme);

    // A glow's centre as shares of the backdrop's width and height, and its size in pixels.
    struct Glow {
        double x, y, width, height;
    };
    static const std::array<Glow, 4>& glows();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintSky(QPainter& painter, ColorScheme scheme) const;

    // The sky is drawn once per size and scheme: the whole window is behind every change of the pages in
    // front of it, and its glows are slow to draw.
    QPixmap sky_;
    ColorScheme skyScheme_ = ColorScheme::light;
};

} // namespace tarvish
