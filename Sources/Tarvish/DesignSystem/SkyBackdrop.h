#pragma once

#include "Tarvish/DesignSystem/Appearance.h"
#include "TarvishCore/Support/Lifetime.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <array>
#include <optional>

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

    // Whether the whole sky for the backdrop's present size and scheme is drawn and shown.
    bool skyReady() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Shape {
        QSize size;
        qreal ratio;
        ColorScheme scheme;
        bool operator==(const Shape&) const = default;
    };
    Shape shapeNow() const;
    // Draws the sky of `shape` on a thread of its own; the backdrop shows it once it is back.
    void drawInBackground(const Shape& shape);
    static QImage drawSky(const Shape& shape);
    static void paintGradient(QPainter& painter, const QRectF& area, ColorScheme scheme);

    // The sky is drawn once per size and scheme, off the GUI thread: the whole window is behind every
    // change of the pages in front of it, and a window's worth of fresh memory and glows takes longer
    // than a frame. Until it is back, the backdrop shows the last sky stretched, or the plain gradient.
    QImage sky_;
    std::optional<Shape> skyShape_;
    std::optional<Shape> drawing_;
    Lifetime lifetime_;
};

} // namespace tarvish
