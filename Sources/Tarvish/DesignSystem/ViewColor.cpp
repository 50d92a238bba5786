#include "Tarvish/DesignSystem/ViewColor.h"

#include <QPalette>
#include <QWidget>

namespace tarvish {

namespace {

// Keeps a widget's text in a token's colour as the scheme changes. Its own meta-object lets the next
// binding find it among the widget's other children (a rich-text label's text control, for one).
class TextColorBinding final : public QObject {
    Q_OBJECT
public:
    TextColorBinding(QWidget& widget, ViewColor color) : QObject(&widget), widget_(widget), color_(std::move(color)) {
        apply();
        connect(&Appearance::shared(), &Appearance::changed, this, [this] { apply(); });
    }

private:
    void apply() {
        QPalette palette = widget_.palette();
        palette.setColor(QPalette::WindowText, color_.resolved());
        palette.setColor(QPalette::Text, color_.resolved());
        palette.setColor(QPalette::ButtonText, color_.resolved());
        widget_.setPalette(palette);
    }

    QWidget& widget_;
    ViewColor color_;
};

} // namespace

ViewColor::ViewColor(Provider provider) : provider_(std::make_shared<const Provider>(std::move(provider))) {}

ViewColor ViewColor::fixed(QColor color) {
    return ViewColor([color](ColorScheme) { return color; });
}

QColor ViewColor::resolved(ColorScheme scheme) const { return (*provider_)(scheme); }

ViewColor ViewColor::withOpacity(double opacity) const {
    return ViewColor([provider = provider_, opacity](ColorScheme scheme) {
        return tarvish::withOpacity((*provider)(scheme), opacity);
    });
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

void useTextColor(QWidget& widget, ViewColor color) {
    // One binding per widget: a new colour replaces the last one.
    delete widget.findChild<TextColorBinding*>(QString(), Qt::FindDirectChildrenOnly);
    new TextColorBinding(widget, std::move(color));
}

} // namespace tarvish

#include "ViewColor.moc"
