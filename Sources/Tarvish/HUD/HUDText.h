#pragma once

#include "Tarvish/DesignSystem/ViewColor.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <optional>

class QVariantAnimation;

namespace tarvish {

// A text of the HUD pill at its ideal size: on one line (or as many as it may wrap to) as wide as it
// needs, up to an optional greatest width, cut with an ellipsis at the end of its last line. Where
// a row cannot fit the pill's greatest width, its texts give way before its other items.
//
// The row may also give the text its room, the width the pill leaves beside the other items: a text
// that needs more lines than it may take at its own greatest width widens into that room, so that a
// message is cut only when it cannot stand whole in the pill at all.
class PillText final : public QWidget {
public:
    struct Style {
        QFont font;
        ViewColor color;
        int maxWidth = 0; // no limit
        int maxLines = 1;
    };

    PillText(QString text, Style style, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // 0 for no room given.
    void setRoom(int width);
    // The lines as drawn at the text's width, the last one cut where it has to be.
    QStringList shownLines() const { return lines(std::min(boxWidth(), static_cast<double>(width()))); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double naturalWidth() const;
    // The width the text is laid out at, measured once for each text, room and font.
    double boxWidth() const;
    double measuredBoxWidth() const;
    // The lines at `width`: wrapped as far as the text may wrap, the last allowed one cut unless `whole`.
    QStringList lines(double width, bool whole = false) const;
    bool fitsIn(double width) const;

    QString text_;
    Style style_;
    int room_ = 0;
    mutable std::optional<double> box_;
};

// A one-line text whose old wording fades out while the new one fades in.
class FadingText final : public QWidget {
public:
    explicit FadingText(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // Changes at once unless `animated`.
    void setText(const QString& text, bool animated);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QString previous_;
    QVariantAnimation* fade_;
};

} // namespace tarvish
