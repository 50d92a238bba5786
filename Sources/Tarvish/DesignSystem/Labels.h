#pragma once

#include "Tarvish/DesignSystem/ViewColor.h"

#include <QLabel>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

namespace tarvish {

// A label that shows its text as given: tags are shown as typed and nothing is loaded. Every label of
// the interface is one, since most show text from outside the program (transcripts, names, terms,
// service errors); rich text is for the program's own fixed texts, set on purpose.
class PlainLabel : public QLabel {
public:
    explicit PlainLabel(const QString& text = {}, QWidget* parent = nullptr);
    explicit PlainLabel(QWidget* parent) : PlainLabel({}, parent) {}

    // A wrapping label lays its text out again for every height asked; a page's layout asks each label
    // of a long list at two widths (with and without the scroll bar) on every change to the list. The
    // last heights are kept for as long as the text and what shapes it stay the same.
    int heightForWidth(int width) const override;

    // A wrapping label among stretches of a box layout gets only the height of its hint, not the
    // height its text needs at the width it was given: one that keeps every line holds that height
    // as its minimum, up to its greatest height.
    void keepEveryLine();
    // Wraps its text on at most `lines` lines of its font, as they are laid out in Latin and in
    // Chinese type alike (Chinese falls back to a font with taller lines).
    void limitLines(int lines);
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the height depends on besides the font and style, which announce their changes.
    struct Shape {
        QString text;
        bool wordWrap;
        int margin;
        int indent;
        QMargins contents;
        bool operator==(const Shape&) const = default;
    };
    struct Height {
        int width;
        int height;
    };
    Shape shape() const;

    mutable std::optional<Shape> measured_;
    mutable std::array<std::optional<Height>, 2> heights_;
    mutable std::size_t nextHeight_ = 0;
    bool keepsEveryLine_ = false;
    bool sized_ = false; // by its layout, so that its width is the one it is shown at
};

// A tooltip that shows `text` as given, whatever it looks like.
void setPlainToolTip(QWidget& widget, const QString& text);

// `text` for a check box, button or menu entry, with each "&" shown as itself rather than marking a
// shortcut key.
QString withLiteralAmpersands(QString text);

// Small texts of the interface, each at the size of its text and padding. Each shows its text as
// given: the caller localises it.
class PaddedText : public QWidget {
public:
    QSize sizeHint() const override;
    const QString& text() const { return text_; }
    void setText(QString text);

protected:
    PaddedText(QString text, const QFont& font, double horizontalPadding, double verticalPadding, QWidget* parent);

private:
    QString text_;
    double horizontalPadding_;
    double verticalPadding_;
};

// A caption in a colour of the caller's choice.
class SpecLabel final : public PaddedText {
public:
    SpecLabel(QString text, ViewColor color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ViewColor color_;
};

// A key as it is printed on a keyboard, for showing shortcuts.
class Keycap final : public PaddedText {
public:
    // `glow` is accepted from callers that light up a pressed key; the cap looks the same either way.
    explicit Keycap(QString label, bool glow = false, QWidget* parent = nullptr);
    bool glow() const { return glow_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool glow_;
};

// A short coloured tag on a tinted capsule.
class Badge final : public PaddedText {
public:
    Badge(QString text, ViewColor color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ViewColor color_;
};

} // namespace tarvish
