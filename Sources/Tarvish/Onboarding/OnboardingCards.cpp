/*
 * Builds the widgets the onboarding steps are put together from: headings, glass cards, notices,
 * permission cards, a painted key cap and clickable rows. The free functions return widgets
 * without a parent, and the layout a caller adds them to takes them over. Clicks go back to the
 * caller through the std::function it handed in. PermissionCard and BigKeycap keep a little state,
 * and their setters return early on an unchanged value, so a caller can repeat them on every
 * refresh. The painted widgets resolve their colours at each paint, so a repaint is enough to
 * follow a change of scheme.
 */
#include "Tarvish/Onboarding/OnboardingCards.h"

#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/FormRows.h"
#include "Tarvish/DesignSystem/SymbolView.h"
#include "TarvishCore/Support/Localization.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tarvish {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// A symbol centred in a frame of `width`.
QWidget* framedSymbol(Symbol symbol, ViewColor color, int size, int width) {
    // The fixed width, wider than the symbol, lets the texts of stacked rows start at the same x
    // whatever the shape of each symbol.
    auto* frame = new QWidget;
    frame->setFixedWidth(width);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SymbolView(symbol, std::move(color), size), 0, Qt::AlignCenter);
    return frame;
}

// The layout comes without a parent: the caller must install it with setLayout or nest it with
// addLayout, which then owns it. Margins are zeroed because the surrounding card or row brings its
// own.
QVBoxLayout* column(int spacing) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

namespace OnboardingBlocks {

QWidget* stepTitle(const QString& title, const QString& subtitle) {
    auto* block = new QWidget;
    auto* layout = column(4);
    block->setLayout(layout);
    layout->addWidget(new ToneLabel(title, Foreground::primary(), systemFont(18, FontWeight::semibold)));
    layout->addWidget(new ToneLabel(subtitle, Foreground::secondary(), systemFont(13)));
    return block;
}

GlassPanel* card(QWidget* content) {
    auto* panel = new GlassPanel(18);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 16, 16, 16);
    // Adding `content` to the panel's layout makes it the panel's child, so the panel deletes it.
    layout->addWidget(content);
    return panel;
}

GlassPanel* card(std::initializer_list<QWidget*> widgets, int spacing) {
    auto* content = new QWidget;
    auto* layout = column(spacing);
    content->setLayout(layout);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    // The column becomes the single content of the other overload, which keeps the inset and the
    // radius in one place.
    return card(content);
}

QWidget* notice(Symbol symbol, ViewColor color, const QString& text, double size, ToneLabel** label) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    // `color` is copied here and moved only into the label below, so the symbol has to be made
    // first. The symbol's size is cut to a whole number, 12.5 giving 12, while the font keeps the
    // fraction. Top alignment holds the symbol beside the first line when the text wraps.
    row->addWidget(new SymbolView(symbol, color, int(size)), 0, Qt::AlignTop);
    auto* words = new ToneLabel(text, std::move(color), systemFont(size));
    row->addWidget(words, 1);
    // The caller gets a plain pointer for later changes; the label still belongs to `box` and goes
    // with it.
    if (label) *label = words;
    return box;
}

} // namespace OnboardingBlocks

PermissionCard::PermissionCard(Symbol icon, const QString& title, const QString& detail, bool granted,
                               std::function<void()> action, QWidget* parent)
    : GlassPanel(18, false, parent), granted_(granted) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    row->addWidget(framedSymbol(icon, DS::accent(), 18, 30), 0, Qt::AlignVCenter);
    auto* texts = column(3);
    texts->addWidget(new ToneLabel(title, Foreground::primary(), systemFont(14, FontWeight::semibold)));
    texts->addWidget(new ToneLabel(detail, Foreground::secondary(), systemFont(12)));
    row->addLayout(texts, 1);

    // Badge and button are both made once and share the right end of the row. Only their
    // visibility changes later, so the pointer from button() stays the same for the card's life.
    badge_ = new QWidget;
    auto* badge = new QHBoxLayout(badge_);
    badge->setContentsMargins(0, 0, 0, 0);
    badge->setSpacing(4);
    badge->addWidget(new SymbolView(Symbol::checkmarkCircleFill, DS::ok(), 13));
    auto* on = new ToneLabel(qt(L10n::tr("已开启")), DS::ok(), systemFont(13, FontWeight::medium));
    on->setWordWrap(false);
    badge->addWidget(on);
    row->addWidget(badge_, 0, Qt::AlignVCenter);

    button_ = new QPushButton(qt(L10n::tr("开启")));
    GlowButtonStyle::apply(*button_);
    // A click runs the action and leaves `granted_` alone: the card changes over only when
    // setGranted brings the new state. An empty action makes the click do nothing.
    QObject::connect(button_, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    row->addWidget(button_, 0, Qt::AlignVCenter);
    // Set only after both widgets are in the row and so have the card as their parent; a widget
    // shown without a parent would open as a window of its own.
    badge_->setVisible(granted_);
    button_->setVisible(!granted_);
}

void PermissionCard::setGranted(bool granted) {
    if (granted == granted_) return;
    granted_ = granted;
    badge_->setVisible(granted_);
    button_->setVisible(!granted_);
}

namespace {

constexpr int keyLabelFlags = int(Qt::AlignCenter) | int(Qt::TextWordWrap);

// The largest font up to the cap's own in which `label` fits `face` whole: a long key name ("Right
// Ctrl") breaks between its words and shrinks until it fits.
QFont keyLabelFont(const QString& label, const QRect& face) {
    // Tries whole sizes from 26 down to 11 and takes the first that fits. The measured rectangle
    // can exceed `face` even with wrapping, since a single long word does not break, hence the
    // check of both width and height.
    for (double size = 26; size > 10; size -= 1) {
        QFont font = systemFont(size, FontWeight::semibold);
        const QRect needed = QFontMetrics(font).boundingRect(face, keyLabelFlags, label);
        if (needed.width() <= face.width() && needed.height() <= face.height()) return font;
    }
    // At 10 the search ends without measuring, so a very long label may still reach beyond the
    // face.
    return systemFont(10, FontWeight::semibold);
}

} // namespace

// `depth_` starts at its final value, so a cap created as pressed is drawn held down at once,
// without a spring.
BigKeycap::BigKeycap(const QString& label, bool pressed, QWidget* parent)
    : QWidget(parent), label_(label), pressed_(pressed), depth_(pressed ? 1 : 0), spring_(new QVariantAnimation(this)) {
    setFixedSize(sizeHint());
    // A quick spring with a little overshoot, as a key that sinks in and comes back.
    spring_->setDuration(250);
    // OutBack runs past the end value before settling, so `depth_` briefly goes above 1 on a press
    // and below 0 on a release. paintEvent has to cope with both.
    spring_->setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
    connect(spring_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        depth_ = value.toDouble();
        update();
    });
    redrawOnAppearanceChange(*this);
}

void BigKeycap::setLabel(const QString& label) {
    if (label == label_) return;
    label_ = label;
    update();
}

void BigKeycap::setPressed(bool pressed) {
    if (pressed == pressed_) return;
    pressed_ = pressed;
    spring_->stop();
    // Starting from the depth of the moment, not from 0 or 1, lets a release in the middle of a
    // press turn round from where the cap stands instead of jumping.
    spring_->setStartValue(depth_);
    spring_->setEndValue(pressed ? 1.0 : 0.0);
    spring_->start();
}

void BigKeycap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double depth = depth_;
    // Two readings of the depth: the raw one drives the scale, so the overshoot is seen as
    // movement, while the clamped one drives colours and shadow, which must stay between their two
    // end values.
    const double settled = std::clamp(depth, 0.0, 1.0);
    const auto mix = [settled](double rest, double held) { return rest + (held - rest) * settled; };
    const QColor accent = DS::accent().resolved();
    const QColor primary = Foreground::primary().resolved();

    // At depth 1 the scale is 0.94, so the 96 wide cap is drawn about 90 wide. With the origin
    // moved to the centre first, it shrinks evenly towards its middle.
    const double scale = 1 - 0.06 * depth;
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale, scale);
    const QRectF cap(-48, -48, 96, 96);

    // The shadow: black and low at rest, the accent's glow while held.
    const QColor shadow = settled > 0.5 ? withOpacity(accent, 0.5) : withOpacity(Qt::black, 0.12);
    const double radius = mix(6, 16);
    const QPointF offset(0, mix(5, 2));
    // The soft edge is made of four translucent shapes, the widest first, which overlap and grow
    // denser towards the cap. At rest the radius is 6, so the spreads are 6, 4.5, 3 and 1.5. The
    // widest reaches 48 + 3 + 5 = 56 below the centre, exactly half of the widget's 112.
    for (int ring = 4; ring >= 1; --ring) {
        const double spread = radius * ring / 4;
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(shadow, 0.22));
        painter.drawRoundedRect(cap.translated(offset).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                                20 + spread / 2, 20 + spread / 2);
    }

    // Fill, shadow and label colour all switch at half depth rather than blend, so they have to
    // use the same threshold to change in the same frame.
    QColor fill = settled > 0.5 ? accent : withOpacity(primary, 0.08);
    // The cap itself is opaque over its shadow: the faint fill stands on the window's backdrop colour.
    painter.setBrush(palette().window());
    painter.drawRoundedRect(cap, 20, 20);
    painter.setBrush(fill);
    painter.drawRoundedRect(cap, 20, 20);
    painter.setPen(QPen(withOpacity(primary, 0.15), 1));
    painter.setBrush(Qt::NoBrush);
    // A pen 1 wide straddles its path; the inset of half a unit keeps the whole outline within the
    // cap, and the corner radius shrinks by the same half.
    painter.drawRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), 19.5, 19.5);

    painter.setPen(settled > 0.5 ? QColor(Qt::white) : primary);
    // Leaves 80 by 80 for the label. Font search and drawing share this face and the same flags,
    // so the text wraps as it was measured.
    const QRectF face = cap.adjusted(8, 8, -8, -8);
    painter.setFont(keyLabelFont(label_, face.toRect()));
    painter.drawText(face, keyLabelFlags, label_);
}

DictionaryStartRow::DictionaryStartRow(Symbol icon, const QString& title, const QString& detail,
                                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), content_(new QWidget(this)) {
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the pointer enters or leaves, which paintEvent relies on to
    // show and remove the highlight.
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(12);
    row->addWidget(framedSymbol(icon, DS::accent(), 15, 22), 0, Qt::AlignVCenter);
    auto* texts = column(2);
    texts->addWidget(new ToneLabel(title, Foreground::primary(), systemFont(13, FontWeight::medium)));
    texts->addWidget(new ToneLabel(detail, Foreground::secondary(), systemFont(12)));
    row->addLayout(texts, 1);
    row->addWidget(new SymbolView(Symbol::chevronRight, Foreground::tertiary(), 12), 0, Qt::AlignVCenter);
    // The whole row is the button: its texts and symbols let clicks through to it.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(content_);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

// Takes the size from the content, since the button itself has no text or icon to measure.
QSize DictionaryStartRow::sizeHint() const { return content_->sizeHint(); }

void DictionaryStartRow::paintEvent(QPaintEvent*) {
    // Only the hover highlight is painted here; the texts and symbols are child widgets and draw
    // themselves above it.
    if (!underMouse()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(Foreground::primary().resolved(), 0.04));
    painter.drawRoundedRect(QRectF(rect()).adjusted(-4, 0, 4, 0), 8, 8);
}

namespace {

// The palette's separator, redrawn in the scheme of the moment.
class Divider final : public QWidget {
public:
    // Only the height is fixed; the width is left to the layout the rule is placed in.
    Divider() {
        setFixedHeight(1);
        redrawOnAppearanceChange(*this);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), DS::line().resolved()); }
};

} // namespace

QWidget* cardDivider() { return new Divider; }

} // namespace tarvish
