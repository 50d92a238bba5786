/*
 * Builds the frame that a page's content sits in: a header above a rounded card, with the content
 * scrolling vertically inside the card. The card paints its fill and border and masks itself to
 * its rounded shape, while the scroll area and content leave their backgrounds unpainted so that
 * the fill shows. The header stays outside the scroll area and so remains in place as the content
 * moves.
 */
#include "Tarvish/MainWindow/SettingsPage.h"

#include "Tarvish/DesignSystem/BandedPaint.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/FormRows.h"
#include "Tarvish/DesignSystem/ScrollBarStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tarvish {

namespace {

// The rounded card the content sits on; the content is clipped to it.
class PageCard final : public QWidget {
public:
    explicit PageCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(DS::cardBorder().resolved(), 1));
        painter.setBrush(DS::cardFill().resolved());
        // A 1-wide pen is centred on its path, so the path runs half a unit inside the edge: on a
        // card 100 wide it goes from 0.5 to 99.5 and the stroke covers 0 to 100.
        drawRoundedPanel(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius);
    }
    // The mask also cuts off child widgets, which is what keeps scrolled content out of the
    // corners. It is a fixed region, so it has to be made anew for each size.
    void resizeEvent(QResizeEvent*) override {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }

private:
    static constexpr double radius = 16;
};

} // namespace

PageHeader::PageHeader(const QString& title, const QString& subtitle, const std::optional<QString>& label,
                       QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    // Without a caption no label is added, so the title starts at the top with no spacing above
    // it.
    if (label) stack->addWidget(new ToneLabel(*label, DS::ink3(), systemFont(11, FontWeight::medium), this));
    QFont titleFont = systemFont(26, FontWeight::bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    stack->addWidget(new ToneLabel(title, DS::ink(), titleFont, this));
    subtitle_ = new ToneLabel(subtitle, DS::ink2(), systemFont(13), this);
    subtitle_->setWordWrap(true);
    stack->addWidget(subtitle_);
}

void PageHeader::setSubtitle(const QString& subtitle) { subtitle_->setText(subtitle); }

SettingsPage::SettingsPage(const QString& title, const QString& subtitle, QWidget* content,
                           const std::optional<QString>& label, QWidget* parent)
    : QWidget(parent), header_(new PageHeader(title, subtitle, label, this)), content_(content) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(26, 40, 26, 22);
    stack->setSpacing(14);
    stack->addWidget(header_);
    auto* card = new PageCard(this);
    auto* inCard = new QVBoxLayout(card);
    // The scroll area would cover the card's border without this margin of 1.
    inCard->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(card);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so wrapping text follows the window. As there is no
    // horizontal bar, content should be able to narrow to the card.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    BandedScrollBarStyle::apply(*scroll->verticalScrollBar());
    // The card shows through: neither the scroll area nor the content paints a background of its own
    // (setting the content turns its filling on).
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area takes the content over and deletes it along with itself; `content_` merely
    // points to it, and stays null for an empty card.
    if (content_) {
        scroll->setWidget(content_);
        content_->setAutoFillBackground(false);
    }
    inCard->addWidget(scroll);
    stack->addWidget(card, 1);
}

} // namespace tarvish
