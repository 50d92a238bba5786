/*
 * Draws the sidebar: the brand, the entries that switch pages and a footer with the state of the
 * engines. A click on an entry only sets the section in the shared navigation; its change signal
 * then makes each entry repaint and ask whether it is selected, so no entry keeps a selected state
 * of its own. The footer works the same way from the app model, reading its inputs again on every
 * change. Both models are held by reference and have to outlive these widgets.
 */
#include "Tarvish/MainWindow/Sidebar.h"

#include "Tarvish/DesignSystem/ApplicationIcon.h"
#include "Tarvish/DesignSystem/BandedPaint.h"
#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/FormRows.h"
#include "Tarvish/DesignSystem/MessageBox.h"
#include "Tarvish/DesignSystem/Symbols.h"
#include "Tarvish/MainWindow/SidebarFooter.h"
#include "Tarvish/Shell/ShellModel.h"
#include "TarvishCore/Support/Localization.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvish {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// The switch names every section without a default, so compilers can warn when a new one lacks a
// symbol; the last return serves values outside the enum.
Symbol symbolOf(SidebarSection section) {
    switch (section) {
    case SidebarSection::home:
    case SidebarSection::history: return Symbol::house;
    case SidebarSection::dictionary: return Symbol::bookClosed;
    case SidebarSection::general: return Symbol::gearshape;
    case SidebarSection::ai: return Symbol::sparkles;
    case SidebarSection::privacy: return Symbol::lockShield;
    }
    return Symbol::house;
}

} // namespace

BrandMark::BrandMark(QWidget* parent) : QWidget(parent) {
    setFixedSize(20, 14);
    setAttribute(Qt::WA_TranslucentBackground);
}

void BrandMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawBrandBars(painter, rect(), DS::ink().resolved());
}

NavItem::NavItem(SidebarSection section, MainNavigation& nav, QWidget* parent)
    : QAbstractButton(parent), section_(section), nav_(nav) {
    setCursor(Qt::ArrowCursor);
    setText(qt(sectionTitle(section)));
    setAccessibleName(text());
    // Setting the section that is already set emits nothing, so clicking the selected entry again
    // has no effect.
    connect(this, &QAbstractButton::clicked, this, [this] { nav_.setSection(section_); });
    // All entries listen, since a change concerns two of them: the one losing the highlight and
    // the one gaining it.
    connect(&nav_, &MainNavigation::sectionChanged, this, qOverload<>(&QWidget::update));
}

// The width leaves out the sidebar's margins of 10 on either side. The height is measured with the
// semibold font even while the text is regular, so an entry does not change height when it is
// selected.
QSize NavItem::sizeHint() const {
    return {Sidebar::fixedWidth - 20, QFontMetrics(systemFont(13, FontWeight::semibold)).height() + 16};
}

void NavItem::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NavItem::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void NavItem::paintEvent(QPaintEvent*) {
    const bool selected = nav_.isSelected(section_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    // Selection wins over hovering: a selected entry has the full fill with or without the pointer
    // on it, another one gets the fill at half opacity under the pointer.
    if (selected || hovering_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(selected ? DS::navOn().resolved() : withOpacity(DS::navOn().resolved(), 0.5));
        painter.drawRoundedRect(box, 9, 9);
    }
    const QColor ink = selected ? DS::ink().resolved() : DS::ink2().resolved();
    const double symbolSize = 13;
    // The symbol is centred in a column 18 wide that starts at 10: 10 + (18 - 13) / 2 puts it at
    // 12.5. The text starts at 38, after the column and a gap of 10, so the titles line up
    // whatever the symbol.
    drawSymbol(painter, symbolOf(section_), QRectF(10 + (18 - symbolSize) / 2, (height() - symbolSize) / 2, symbolSize, symbolSize),
               ink);
    painter.setPen(ink);
    painter.setFont(systemFont(13, selected ? FontWeight::semibold : FontWeight::regular));
    painter.drawText(box.adjusted(10 + 18 + 10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

SidebarFooterView::SidebarFooterView(ShellModel& app, QWidget* parent) : QWidget(parent), app_(app) {
    auto* column = new QVBoxLayout(this);
    // The sidebar's own margin keeps the buttons off its edge: they may use the room up to it, which a
    // longer language's labels need.
    column->setContentsMargins(10, 10, 0, 16);
    column->setSpacing(4);
    // The text beside the dot, the buttons under both.
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 10, 0);
    // Room for the dot, which is painted by hand and unknown to the layout: 7 for its width and 8
    // for the gap. With the column's margin of 10 the dot covers 10 to 17 and the text starts at
    // 25. Change these together with the numbers in `paintEvent`.
    line->addSpacing(7 + 8);
    text_ = new ToneLabel({}, DS::ink2(), systemFont(11.5), this);
    text_->limitLines(2);
    text_->keepEveryLine();
    line->addWidget(text_, 1);
    column->addLayout(line);
    retry_ = new QPushButton(qt(L10n::tr("重试")), this);
    GhostButtonStyle::apply(*retry_);
    connect(retry_, &QPushButton::clicked, this, [this] { app_.prepareEngines(); });
    byHand_ = new QPushButton(qt(L10n::tr("手动安装…")), this);
    GhostButtonStyle::apply(*byHand_);
    connect(byHand_, &QPushButton::clicked, this, &SidebarFooterView::showByHandHelp);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(retry_);
    buttons->addWidget(byHand_);
    buttons->addStretch();
    column->addLayout(buttons);
    connect(&app_, &ShellModel::changed, this, &SidebarFooterView::refresh);
    // Fills in the text and settles which buttons show before the first change is reported.
    refresh();
}

QString SidebarFooterView::text() const { return text_->text(); }

// One reading of the inputs decides the text, the tooltip, the buttons and the dot, so they agree
// with one another.
void SidebarFooterView::refresh() {
    const auto inputs = SidebarFooter::Inputs::of(app_);
    text_->setText(qt(SidebarFooter::text(inputs)));
    const bool retry = SidebarFooter::offersRetry(inputs);
    // The tooltip holds the full status message, a blank line and the help text. It is emptied
    // when no retry is offered, or the message of an earlier failure would linger.
    text_->setToolTip(retry ? qt(inputs.engineStatusMessage + "\n\n" + app_.speechModelHelp()) : QString());
    retry_->setVisible(retry);
    byHand_->setVisible(retry);
    ready_ = SidebarFooter::ready(inputs);
    // The dot belongs to this widget's own painting, so new text in the label alone would not be
    // sure to redraw it.
    update();
}

void SidebarFooterView::showByHandHelp() {
    MessageBox::openHelp({qt(L10n::tr("手动安装语音模型")), qt(app_.speechModelHelp())}, window());
}

void SidebarFooterView::paintEvent(QPaintEvent*) {
    // The dot sits beside the text's first line, centred on the row when the text is one line.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush((ready_ ? DS::ok() : DS::warn()).resolved());
    const QRect textBox = text_->geometry();
    // The smaller of the label's height and one line's spacing, so that a second line does not
    // pull the dot down. With the label at 10, 30 high and a spacing of 15, the middle of the
    // first line is 17.5 and the dot runs from 14 to 21.
    const double firstLine = std::min<double>(textBox.height(), QFontMetrics(text_->font()).lineSpacing());
    painter.drawEllipse(QRectF(10, textBox.top() + firstLine / 2 - 3.5, 7, 7));
}

Sidebar::Sidebar(ShellModel& app, MainNavigation& nav, QWidget* parent) : QWidget(parent) {
    setFixedWidth(fixedWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 0, 10, 0);
    stack->setSpacing(2);

    auto* brand = new QWidget(this);
    auto* brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(10, 52, 10, 18);
    brandRow->setSpacing(8);
    brandRow->addWidget(new BrandMark(brand), 0, Qt::AlignVCenter);
    brandRow->addWidget(new ToneLabel(qt(L10n::tr("Corvane")), DS::ink(), systemFont(15, FontWeight::semibold), brand), 0,
                        Qt::AlignVCenter);
    brandRow->addStretch(1);
    stack->addWidget(brand);

    // Entries appear from top to bottom in the order of these calls. `items_` holds plain pointers
    // for `item`; the widgets belong to the sidebar as their parent.
    const auto add = [&](SidebarSection section) {
        auto* entry = new NavItem(section, nav, this);
        items_.push_back(entry);
        stack->addWidget(entry);
    };
    add(SidebarSection::home);
    add(SidebarSection::dictionary);
    auto* caption = new ToneLabel(qt(L10n::tr("设置")), DS::ink3(), systemFont(11), this);
    caption->setContentsMargins(10, 16, 10, 4);
    stack->addWidget(caption);
    add(SidebarSection::general);
    add(SidebarSection::ai);
    add(SidebarSection::privacy);
    // Takes up the spare height, which keeps the footer at the bottom.
    stack->addStretch(1);
    footer_ = new SidebarFooterView(app, this);
    stack->addWidget(footer_);
}

// Null for a section without an entry of its own, as `history` is, so callers have to check.
NavItem* Sidebar::item(SidebarSection section) const {
    for (NavItem* entry : items_)
        if (entry->section() == section) return entry;
    return nullptr;
}

void Sidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintInBands(painter, rect(), [&] { painter.fillRect(rect(), DS::sideFill().resolved()); });
    painter.fillRect(QRect(fixedWidth - 1, 0, 1, height()), DS::sideLine().resolved());
}

} // namespace tarvish
