/*
 * Builds the two dialogs of a dictionary import: one to enter text or links, one to tick the terms
 * found. Both edit state the caller owns, through references, at each change and not only on
 * confirming, so that state has to outlive the sheet and keeps the edits after a cancel. The
 * confirm button is enabled from the same state, and the caller's callback runs only when that
 * button is clicked.
 */
#include "Tarvish/Dictionary/DictionarySheets.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/Help.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/DesignSystem/SettingsForm.h"
#include "Tarvish/Dictionary/DictionaryTabModel.h"
#include "TarvishCore/Support/Localization.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvish {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

QLabel* headline(const QString& text, QWidget* parent) {
    auto* label = new PlainLabel(text, parent);
    label->setFont(systemFont(15, FontWeight::semibold));
    label->setWordWrap(true);
    return label;
}

QPushButton* linkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 4px 0 0; }"));
    useTextColor(*button, DS::accent());
    return button;
}

// The bottom row of every sheet: "取消" then the default button.
QPushButton* addBottomRow(QDialog& sheet, QVBoxLayout& column, const QString& confirm) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(qt(L10n::tr("取消")), &sheet);
    // Buttons in a dialog are auto-default unless told otherwise, and with the focus on this one
    // Return would press it instead of the confirm button.
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, &sheet, &QDialog::reject);
    auto* confirmButton = new QPushButton(confirm, &sheet);
    confirmButton->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(confirmButton);
    column.addLayout(row);
    return confirmButton;
}

} // namespace

// Rows, boxes_ and review.items share one index, so the items must not be added, removed or
// reordered while the sheet is open. Without items there is only a note and no list, and boxes_
// stays empty.
ImportReviewSheet::ImportReviewSheet(ImportReview& review, std::function<void(std::vector<std::string>)> onAdd,
                                     QWidget* parent)
    : QDialog(parent), review_(review) {
    setWindowTitle(qt(review.title));
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(headline(qt(review.title), this));
    if (review.items.empty()) {
        column->addWidget(makeNote(qt(L10n::tr("没有找到新的词条（已有的不会重复添加）。")), Foreground::secondary(), this));
    } else {
        column->addWidget(makeNote(qt(L10n::tr("勾选要加入词典的词。")), Foreground::secondary(), this));
        // Has no parent yet; the scroll area takes ownership in setWidget() below.
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(4, 4, 4, 4);
        for (std::size_t i = 0; i < review.items.size(); ++i) {
            auto* row = new QHBoxLayout;
            // Qt takes a single ampersand in a checkbox's text as a shortcut marker, so a term
            // such as R&D needs it escaped to show whole.
            auto* box = new QCheckBox(withLiteralAmpersands(qt(review.items[i].term)), list);
            // Set before the signal is connected: toggled would call refresh(), and add_ is only
            // created after the list.
            box->setChecked(review.items[i].selected);
            connect(box, &QCheckBox::toggled, this, [this, i](bool on) {
                review_.items[i].selected = on;
                refresh();
            });
            boxes_.push_back(box);
            row->addWidget(box);
            row->addStretch(1);
            if (!review.items[i].detail.empty()) {
                auto* detail = new PlainLabel(qt(review.items[i].detail), list);
                detail->setFont(systemFont(11));
                useTextColor(*detail, Foreground::secondary());
                row->addWidget(detail);
            }
            rows->addLayout(row);
        }
        // Takes up the spare height, so that a short list stays at the top instead of spreading
        // out.
        rows->addStretch(1);
        auto* scroll = new QScrollArea(this);
        scroll->setWidget(list);
        scroll->setWidgetResizable(true);
        scroll->setMinimumHeight(300);
        column->addWidget(scroll, 1);
        auto* choices = new QHBoxLayout;
        auto* all = linkButton(qt(L10n::tr("全选")), this);
        auto* none = linkButton(qt(L10n::tr("全不选")), this);
        // Each box that really changes emits toggled, which stores its state again and refreshes.
        // The last refresh() covers the case where no box changes and no signal comes.
        const auto tickAll = [this](bool on) {
            review_.selectAll(on);
            for (auto* box : boxes_) box->setChecked(on);
            refresh();
        };
        connect(all, &QPushButton::clicked, this, [tickAll] { tickAll(true); });
        connect(none, &QPushButton::clicked, this, [tickAll] { tickAll(false); });
        choices->addWidget(all);
        choices->addWidget(none);
        choices->addStretch(1);
        column->addLayout(choices);
    }
    // Created without a title; the refresh() at the end of the constructor gives it its text and
    // its enabled state.
    add_ = addBottomRow(*this, *column, {});
    // The terms are collected at the click, so they reflect the latest ticks. onAdd runs while the
    // sheet is still open, and the sheet closes after it returns.
    connect(add_, &QPushButton::clicked, this, [this, onAdd = std::move(onAdd)] {
        onAdd(review_.chosenTerms());
        accept();
    });
    refresh();
}

// Has to follow each change to the selection, since the button's text and state are both worked
// out from the review and not updated by themselves.
void ImportReviewSheet::refresh() {
    add_->setText(qt(review_.addButtonText()));
    add_->setEnabled(review_.canAdd());
}

// The values go by position: title, help, note, confirm title, monospaced, width, editor height
// and the check that enables the button. Two of the same type swapped, such as 520 and 160, would
// still compile.
TextSheet::Texts TextSheet::linkSheet() {
    return {qt(L10n::tr("从文档链接导入")),
            qt(L10n::tr("支持公开的 Google 文档、表格、幻灯片和普通网页。飞书、Notion 等要登录的文档，先导出成文件再用「从文件导入」。")),
            qt(L10n::tr("每行一个链接。")),
            qt(L10n::tr("读取")),
            true,
            520,
            160,
            DictionaryTabModel::linkSheetCanImport};
}

// The empty second value is the help text, which makes the constructor show a plain headline
// instead of a header with help.
TextSheet::Texts TextSheet::pasteSheet() {
    return {qt(L10n::tr("粘贴词表")),
            {},
            qt(L10n::tr("每行一个，或用逗号隔开。")),
            qt(L10n::tr("下一步")),
            false,
            460,
            220,
            DictionaryTabModel::pasteSheetCanImport};
}

// `text` is both input and output: it fills the editor at first and then receives each edit, so a
// caller that passes the same string again brings back what was typed before.
TextSheet::TextSheet(Texts texts, std::string& text, std::function<void()> onImport, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(texts.title);
    setFixedWidth(texts.width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    if (texts.help.isEmpty()) column->addWidget(headline(texts.title, this));
    else column->addWidget(new HelpHeader(texts.title, texts.help, this));
    column->addWidget(makeNote(texts.note, Foreground::secondary(), this));
    editor_ = new QPlainTextEdit(this);
    editor_->setPlainText(qt(text));
    if (texts.monospaced) {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(12);
        editor_->setFont(mono);
    }
    editor_->setFixedHeight(texts.editorHeight);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid rgba(128,128,128,77); border-radius: 6px; }"));
    column->addWidget(editor_);
    import_ = addBottomRow(*this, *column, texts.importTitle);
    // The reference reaches the caller's string, not something local to the constructor, so it
    // stays valid for as long as that string does. The check runs on the text just stored, so the
    // button and the string cannot disagree.
    const auto follow = [this, &text, canImport = texts.canImport] {
        text = editor_->toPlainText().toStdString();
        import_->setEnabled(canImport(text));
    };
    // Connected only after the editor was filled and import_ created, because follow uses both.
    // The direct call below then sets the button for the initial text, for which no signal
    // arrives.
    connect(editor_, &QPlainTextEdit::textChanged, this, follow);
    follow();
    // The reverse order of the review sheet: this one is closed before onImport runs, so what the
    // callback opens does not appear over it. The caller's string is already up to date by then,
    // as each edit stored it.
    connect(import_, &QPushButton::clicked, this, [this, onImport = std::move(onImport)] {
        accept();
        onImport();
    });
}

} // namespace tarvish
