#pragma once

#include <QWidget>

namespace tarvish {

// The translucent rounded panel under every card of the wizard. X11 blurs nothing behind a widget, so
// the glass is a translucent tint of the regular material with a thin light border inside its edge.
// The content keeps its own layout; padding between content and edge is the caller's.
class GlassPanel : public QWidget {
    Q_OBJECT
public:
    // `interactive` would let the glass follow the pointer; the tint has nothing to follow it with.
    explicit GlassPanel(double cornerRadius, bool interactive = false, QWidget* parent = nullptr);

    double cornerRadius() const { return cornerRadius_; }
    // The tint over the backdrop, in the scheme drawn now.
    static QColor tint();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double cornerRadius_;
};

} // namespace tarvish
