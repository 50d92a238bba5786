/*
 * Draws the voice-print settings as a switch row followed by rows rebuilt from a VoicePrintSection
 * model. The view keeps no copy of the settings: refresh() reads the source and the model anew.
 * Switch changes go to the source, while row buttons go to the model's perform(), which reports
 * back through onChange. If the model then holds a pending confirmation, the view puts the
 * question and answers with confirm() or dismissConfirmation().
 */
#include "Tarvish/Voice/OnlyMyVoiceSectionView.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/FormRows.h"
#include "Tarvish/DesignSystem/Help.h"
#include "Tarvish/DesignSystem/MessageBox.h"
#include "Tarvish/DesignSystem/SymbolView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QScopedValueRollback>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvish {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

OnlyMyVoiceSectionView::OnlyMyVoiceSectionView(VoicePrintSection::Source& source, QWidget* parent)
    : QWidget(parent), source_(source), model_(source), toggle_(new QCheckBox), rows_(new QVBoxLayout) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toggle_->setAccessibleName(text(VoicePrintSection::switchTitle()));
    layout->addWidget(FormRows::row(new HelpHeader(text(VoicePrintSection::switchTitle()), text(VoicePrintSection::switchHelp())),
                                    {toggle_}));
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    layout->addLayout(rows_);
    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
        // Only a real difference is passed on. The refresh afterwards reads the setting back, so
        // the switch falls back to its old position if the source did not take the new value.
        if (on != source_.onlyMyVoice()) source_.setOnlyMyVoice(on);
        refresh();
    });
    // Redraws first, so the rows are current when the question opens on top of them.
    model_.onChange = [this] {
        refresh();
        if (model_.confirmation()) askToConfirm();
    };
    refresh();
}

void OnlyMyVoiceSectionView::refresh() {
    // With signals blocked, setChecked() cannot emit toggled, whose handler would call refresh()
    // again in the middle of this one.
    toggle_->blockSignals(true);
    toggle_->setChecked(source_.onlyMyVoice());
    toggle_->setEnabled(model_.switchEnabled());
    toggle_->blockSignals(false);
    // Rows are not updated in place: they are removed and built again, so no pointer to a row
    // widget may be kept across a refresh.
    FormRows::clear(*rows_);
    for (const VoicePrintSection::Row& row : model_.rows()) rows_->addWidget(build(row));
}

QWidget* OnlyMyVoiceSectionView::build(const VoicePrintSection::Row& row) {
    using Kind = VoicePrintSection::Row::Kind;
    if (row.kind == Kind::hint) return new ToneLabel(text(row.title), Foreground::secondary(), calloutFont());
    if (row.kind == Kind::lastIsolation) return new ToneLabel(text(row.title), Foreground::secondary(), systemFont(11));
    QWidget* leading = row.kind == Kind::failure ? new SymbolView(Symbol::exclamationTriangleFill, DS::warn(), 13) : nullptr;
    auto* box = FormRows::row(FormRows::label(text(row.title), text(row.subtitle), leading), {});
    // The cast relies on FormRows::row() laying its box out with a QHBoxLayout; the bar and the
    // buttons are appended to it.
    auto* layout = static_cast<QHBoxLayout*>(box->layout());
    if (row.kind == Kind::download) {
        auto* bar = new QProgressBar;
        bar->setFixedWidth(120);
        // Thousandths make the bar move more finely than the percent text: a fraction of 0.4567
        // sets 456.
        bar->setRange(0, 1000);
        bar->setValue(int(row.fraction * 1000));
        bar->setTextVisible(false);
        layout->addWidget(bar);
        auto* percent = new ToneLabel(text(row.percent), Foreground::secondary(), systemFont(12, FontWeight::regular, FontDesign::monospaced));
        percent->setMinimumWidth(34);
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        percent->setWordWrap(false);
        layout->addWidget(percent);
        layout->setSpacing(10);
    }
    for (const VoicePrintSection::Button& button : row.buttons) {
        QAbstractButton* made = FormRows::button(text(button.title), false, button.destructive);
        // The row is captured by value because the one passed in belongs to a temporary list that
        // is gone by the time of a click.
        connect(made, &QAbstractButton::clicked, this, [this, row, action = button.action] { model_.perform(row, action); });
        layout->addWidget(made, 0, Qt::AlignVCenter);
    }
    return box;
}

void OnlyMyVoiceSectionView::askToConfirm() {
    // The model changes while its box is open (a download's progress, a refresh); it asks once.
    if (confirming_) return;
    // A copy, since answering the question resets the model's confirmation.
    const VoicePrintSection::Confirmation question = *model_.confirmation();
    if (onConfirm) return onConfirm(question);
    // Stays set until the function returns, so changes reported while the box runs its event loop,
    // or by the answer itself, open no second box.
    const QScopedValueRollback guard(confirming_, true);
    MessageBox box(QMessageBox::Warning, {text(question.title), text(question.message)}, this);
    box.setWindowTitle(text(question.title));
    QPushButton* action = box.addChoice(text(question.action), QMessageBox::DestructiveRole);
    box.addCancel();
    box.exec();
    if (box.clickedButton() == action)
        model_.confirm();
    else
        model_.dismissConfirmation();
}

} // namespace tarvish
