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
    // The sky at a quarter of the backdrop's size: it is smooth gradients only, and scaled up it is within
    // a few levels of a colour channel of one drawn whole, in a fraction of the time.
    static QImage drawSketch(const Shape& shape);
    // The sketch scaled to the whole backdrop, as a paint scales it, made on a thread of its own.
    void enlargeInBackground(const Shape& shape, QImage sketch);

    // Until the enlarged sky is back, each paint scales the sketch itself: the same pixels, a little
    // slower to draw. A window's worth of fresh memory takes longer than a frame to fill.
    QImage sketch_;
    std::optional<Shape> sketchShape_;
    QImage sky_;
    std::optional<Shape> skyShape_;
    Lifetime lifetime_;
};

} // namespace tarvish
