/*
 * Builds the rows of dictionary terms: a painted origin capsule, a plain row and a learned row,
 * with the rule and the delete button they share. Rows delete nothing themselves; they run the
 * callback they were given. Enter and leave events meet in setHovering(), which acts only on a
 * real change and shows or brightens the button. Colours from resolved() are fixed values, so the
 * badge and the rule must fetch them again when the appearance changes.
 */
#include "Tarvish/Dictionary/TermRows.h"

#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/DesignSystem/SettingsForm.h"
#include "Tarvish/Dictionary/OriginBadge.h"
#include "Tarvish/Dictionary/RecentlyLearned.h"
#include "TarvishCore/Support/Localization.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvish {

namespace {
QString qt(const std::string& text) { return QString::fromStdString(text); }
} // namespace

OriginBadgeView::OriginBadgeView(TermOrigin::Source source, QWidget* parent)
    : QWidget(parent), label_(qt(OriginBadge::label(source))) {
    setFont(systemFont(10));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // paintEvent() resolves its colours on each run, so a repaint is enough to follow a new
    // appearance.
    redrawOnAppearanceChange(*this);
}

QSize OriginBadgeView::sizeHint() const {
    const QFontMetrics metrics(font());
    // The centred text gets 6 pixels on either side, for the round ends, and 1 above and below.
    return {metrics.horizontalAdvance(label_) + 12, metrics.height() + 2};
}

void OriginBadgeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of half a pixel centres the one-pixel pen inside the widget: a width of 40 is
    // outlined from 0.5 to 39.5. The radius of half the height below makes the ends semicircles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(DS::cardBorder().resolved(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(DS::ink3().resolved());
    painter.drawText(rect(), Qt::AlignCenter, label_);
}

QWidget* makeRule(QWidget* parent) {
    auto* rule = new QWidget(parent);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    const auto paint = [rule] {
        QPalette palette = rule->palette();
        palette.setColor(QPalette::Window, DS::line().resolved());
        rule->setPalette(palette);
    };
    paint();
    // With the rule as context object, the connection ends when the rule is destroyed, so paint
    // does not run on a dead pointer.
    QObject::connect(&Appearance::shared(), &Appearance::changed, rule, paint);
    return rule;
}

QPushButton* makeDeleteButton(std::function<void()> onDelete, QWidget* parent) {
    auto* button = new QPushButton(qt(L10n::tr("删除")), parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; }"));
    useTextColor(*button, Foreground::secondary());
    // The parent is also the connection's context, so it must not be null, and the callback goes
    // away with it.
    QObject::connect(button, &QPushButton::clicked, parent, [onDelete = std::move(onDelete)] { onDelete(); });
    return button;
}

TermRow::TermRow(const std::string& term, const std::optional<TermOrigin>& origin, std::function<void()> onDelete,
                 QWidget* parent)
    : QWidget(parent), onDelete_(onDelete) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new PlainLabel(qt(term), this));
    // The origin is dereferenced on the strength of this test, so shownInTermRow() has to answer
    // false when there is none.
    if (OriginBadge::shownInTermRow(origin)) row->addWidget(new OriginBadgeView(origin->source, this));
    row->addStretch(1);
    // The member onDelete_ already holds a copy for the context menu, so the parameter can be
    // moved into the button.
    delete_ = makeDeleteButton(std::move(onDelete), this);
    // Hidden, the button keeps its place so that the row does not shift under the pointer.
    QSizePolicy policy = delete_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    delete_->setSizePolicy(policy);
    delete_->hide();
    row->addWidget(delete_);
    setAttribute(Qt::WA_Hover);
}

void TermRow::enterEvent(QEnterEvent*) { setHovering(true); }
void TermRow::leaveEvent(QEvent*) { setHovering(false); }

void TermRow::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    delete_->setVisible(hovering);
}

void TermRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(qt(L10n::tr("删除")), this, [this] { onDelete_(); });
    // exec() returns only when the menu has closed, which is why the menu can live on the stack.
    menu.exec(event->globalPos());
}

LearnedRow::LearnedRow(const std::string& term, const TermOrigin& origin, std::function<void()> onDelete,
                       QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(new PlainLabel(qt(term), this));
    heading->addWidget(new OriginBadgeView(origin.source, this));
    auto* date = new PlainLabel(qt(RecentlyLearned::dateText(origin.date)), this);
    date->setFont(systemFont(10.5));
    useTextColor(*date, DS::ink3());
    heading->addWidget(date);
    heading->addStretch(1);
    column->addLayout(heading);
    if (const auto evidence = RecentlyLearned::evidenceLine(origin); !evidence.empty()) {
        auto* line = new PlainLabel(this);
        line->setFont(systemFont(11));
        useTextColor(*line, DS::ink3());
        // Measured with the label's own font, which therefore has to be set first. Text wider than
        // 520 pixels loses its middle and keeps both ends.
        line->setText(QFontMetrics(line->font()).elidedText(qt(evidence), Qt::ElideMiddle, 520));
        column->addWidget(line);
    }
    row->addLayout(column, 1);
    delete_ = makeDeleteButton(std::move(onDelete), this);
    // Dimmed rather than hidden, the button can be clicked without hovering first. The button owns
    // the effect once it is set.
    auto* opacity = new QGraphicsOpacityEffect(delete_);
    opacity->setOpacity(0.55);
    delete_->setGraphicsEffect(opacity);
    row->addWidget(delete_, 0, Qt::AlignTop);
    setPlainToolTip(*this, qt(RecentlyLearned::tooltip(origin)));
    setAttribute(Qt::WA_Hover);
}

void LearnedRow::enterEvent(QEnterEvent*) { setHovering(true); }
void LearnedRow::leaveEvent(QEvent*) { setHovering(false); }

void LearnedRow::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    // The cast relies on the effect installed in the constructor; giving the button another kind
    // of effect, or none, would break it.
    static_cast<QGraphicsOpacityEffect*>(delete_->graphicsEffect())->setOpacity(hovering ? 1.0 : 0.55);
}

} // namespace tarvish
