/*
 * Builds the block of learned terms once, in its constructor: a header with help and a count, then
 * a rule and a row for each visible term, and a toggle button when the section asks for one. The
 * view keeps no list of its own. Deleting and toggling go straight to the section, which the
 * callbacks hold by reference, so it must outlive this widget.
 */
#include "Tarvish/Dictionary/RecentlyLearnedView.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/Help.h"
#include "Tarvish/DesignSystem/SettingsForm.h"
#include "Tarvish/Dictionary/RecentlyLearned.h"
#include "Tarvish/Dictionary/TermRows.h"
#include "TarvishCore/Support/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvish {

RecentlyLearnedView::RecentlyLearnedView(RecentlyLearned& section, std::function<void()> redraw, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto rows = section.rows();
    // A hidden widget takes no room in its parent's layout, so an empty section leaves no gap.
    if (rows.empty()) {
        hide();
        return;
    }
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 14, 0, 6);
    auto* help = new HelpHeader(
        QString::fromStdString(L10n::tr("最近学到")),
        QString::fromStdString(L10n::tr("Corvane从你的使用里自己学到的词：你改过的词马上学；没改过的词，在不同的两天里说过（或说过三次）、或者输入框周围本来就这么写，才学。学错了就删掉，删掉后如果以后又常说，还会再学回来。")),
        this);
    help->setFont(systemFont(13, FontWeight::semibold));
    header->addWidget(help, 1, Qt::AlignTop);
    auto* count = new QLabel(QString::fromStdString(section.countText()), this);
    count->setFont(systemFont(11));
    useTextColor(*count, DS::ink3());
    header->addWidget(count, 0, Qt::AlignTop);
    column->addLayout(header);
    for (const auto& row : rows) {
        column->addWidget(makeRule(this));
        // The term is copied into the callback because the local rows are gone once the
        // constructor returns.
        auto* learned = new LearnedRow(row.term, row.origin, [&section, term = row.term] { section.remove(term); }, this);
        learned->setContentsMargins(0, 8, 0, 8);
        column->addWidget(learned);
    }
    if (section.showsToggle()) {
        auto* toggle = new QPushButton(QString::fromStdString(section.toggleText()), this);
        toggle->setFlat(true);
        toggle->setFont(systemFont(12));
        toggle->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 6px 0 0 0; text-align: left; }"));
        useTextColor(*toggle, DS::accent());
        // The state flips before the redraw, since a newly built view reads rows() and
        // toggleText() in its constructor.
        connect(toggle, &QPushButton::clicked, this, [&section, redraw = std::move(redraw)] {
            section.toggle();
            redraw();
        });
        column->addWidget(toggle, 0, Qt::AlignLeft);
    }
}

} // namespace tarvish
