#pragma once

#include "Tarvish/DesignSystem/ViewColor.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <algorithm>

class QVariantAnimation;

namespace tarvish {

// A text of the HUD pill at its ideal size: on one line (or as many as it may wrap to) as wide as it
// needs, up to an optional greatest width, cut with an ellipsis at the end of its last line. Where
// a row cannot fit the pill's greatest width, its texts give way before its other items.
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
    // The lines as drawn at the text's width, the last one cut where it has to be.
    QStringList shownLines() const { return lines(std::min(boxWidth(), static_cast<double>(width()))); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double naturalWidth() const;
    double boxWidth() const;
    QStringList lines(double width) const;

    QString text_;
    Style style_;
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
