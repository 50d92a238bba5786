/*
 * Lays out the dictionary page as one scrolled column and keeps it in step with
 * DictionaryTabModel. Typed text goes into the model's strings, actions go to the model or its
 * imports, and results come back through refresh(), which both the import callback and the
 * application's change subscription call. The term list is built lazily: unbuilt_ holds the
 * entries still to come, built_ those that have widgets, and growList() moves entries from the
 * first to the second. sheet_ tracks the open sheet, and an import review waits until that pointer
 * is cleared.
 */
#include "Tarvish/Dictionary/DictionaryTab.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/DesignSystem/MenuButton.h"
#include "Tarvish/DesignSystem/MessageBox.h"
#include "Tarvish/DesignSystem/SettingsForm.h"
#include "Tarvish/DesignSystem/Spinner.h"
#include "Tarvish/DesignSystem/SymbolView.h"
#include "Tarvish/Dictionary/DictionaryApp.h"
#include "Tarvish/Dictionary/DictionarySheets.h"
#include "Tarvish/Dictionary/RecentlyLearnedView.h"
#include "Tarvish/Dictionary/TermRows.h"
#include "TarvishCore/Storage/DictionaryImport.h"
#include "TarvishCore/Support/BackgroundTask.h"
#include "TarvishCore/Support/Localization.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <map>

namespace tarvish {

namespace {
QString qt(const std::string& text) { return QString::fromStdString(text); }
} // namespace

namespace {
// Rows are built a batch at a time as the list is scrolled near its end. A batch fills the page about
// twice over: every row built costs the page's layout a little on each later change of the list, so the
// page opens without a stall.
constexpr std::size_t rowsPerBatch = 40;

// A rebuilt part goes later, since the click that asked for the rebuild may come from inside it.
void retire(QWidget* part) {
    if (!part) return;
    part->hide();
    part->deleteLater();
}
} // namespace

void DictionaryTab::runOnItsOwnThread(Task task) { runInBackground(std::move(task)); }

std::string DictionaryTab::title() { return L10n::tr("词典"); }

std::string DictionaryTab::subtitle() {
    return L10n::tr("人名、产品名、术语的正确写法。识别出读音相近的词时，会按这里的写法整理。");
}

DictionaryTab::DictionaryTab(std::shared_ptr<DictionaryApp> app, MainThreadExecutor& main, TermImports::Sources sources,
                             TermImports::Background background, QWidget* parent)
    : QWidget(parent), app_(std::move(app)), model_(*app_, main, std::move(sources), std::move(background)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = scroll_ = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Both signals are needed: valueChanged follows the scrolling, while rangeChanged comes once
    // the layout has taken in new rows or a new window size. Batches therefore go on being added
    // until more than one viewport's height lies below the visible part.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { growList(); });
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { growList(); });
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(26, 12, 26, 12);
    column_->setSpacing(0);
    column_->addWidget(addRow());
    column_->addWidget(statusRow());
    exportNote_ = makeNote({}, DS::warn(), content);
    exportNote_->hide();
    column_->addWidget(exportNote_);
    count_ = new PlainLabel(content);
    count_->setFont(systemFont(13, FontWeight::semibold));
    count_->setContentsMargins(0, 14, 0, 6);
    column_->addWidget(count_);
    column_->addWidget(searchRow());
    noMatch_ = makeNote({}, Foreground::secondary(), content);
    noMatch_->setContentsMargins(0, 9, 0, 9);
    column_->addWidget(noMatch_);
    // The stretch stays the last item of the column; rebuildList() counts on that when it inserts
    // the list just before it.
    column_->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    model_.imports().onChange = [this] { refresh(); };
    // Looks up the askConsent member at the time of the question, so a handler assigned later
    // takes effect. With none set, the answer is no.
    model_.imports().askConsent = [this](const TermImports::ConsentQuestion& question) {
        return askConsent ? askConsent(question) : false;
    };
    askConsent = [this](const TermImports::ConsentQuestion& question) {
        MessageBox box(QMessageBox::Question, {qt(question.message), qt(question.detail)}, this);
        auto* accept = box.addChoice(qt(question.accept), QMessageBox::AcceptRole);
        box.addChoice(qt(question.decline), QMessageBox::RejectRole);
        box.setDefaultButton(accept);
        box.exec();
        // Leaving the box in any way other than through the accept button counts as declining.
        return box.clickedButton() == accept;
    };
    changes_ = app_->observeChanges([this] { refresh(); });
    // The first refresh creates the learned view and the term list; until then learned_, list_ and
    // rows_ are null.
    refresh();
}

DictionaryTab::~DictionaryTab() = default;

QWidget* DictionaryTab::addRow() {
    auto* row = new QWidget;
    auto* layout = makeRow(row, 8);
    layout->setContentsMargins(0, 10, 0, 10);
    addField_ = new QLineEdit(row);
    addField_->setPlaceholderText(qt(L10n::tr("添加词条，如 Kubernetes、张伟（可用逗号一次添加多个）")));
    addButton_ = new QPushButton(qt(L10n::tr("添加")), row);
    importButton_ = new MenuButton(qt(L10n::trIn("importButton", "导入")), row);
    menu_ = new QMenu(importButton_);
    importButton_->setMenu(menu_);
    buildMenu();
    const auto add = [this] {
        // The Return key gets here even while the button is disabled, so the check is made again.
        if (!model_.canAdd()) return;
        model_.add();
        addField_->clear();
        // QLineEdit::clear() does not emit textEdited, so the button's state has to be brought up
        // to date by hand.
        addButton_->setEnabled(model_.canAdd());
    };
    connect(addField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.newTerm = text.toStdString();
        addButton_->setEnabled(model_.canAdd());
    });
    connect(addField_, &QLineEdit::returnPressed, this, add);
    connect(addButton_, &QPushButton::clicked, this, add);
    addButton_->setEnabled(false);
    layout->addWidget(addField_, 1);
    layout->addWidget(addButton_);
    layout->addWidget(importButton_);
    return row;
}

QWidget* DictionaryTab::statusRow() {
    // Created without a parent; adding it to the column in the constructor gives it one. refresh()
    // shows it only while the review has a working text.
    status_ = new QWidget;
    auto* layout = makeRow(status_, 8);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(new Spinner(status_));
    statusText_ = makeNote({}, Foreground::secondary(), status_);
    layout->addWidget(statusText_, 1);
    auto* stop = new QPushButton(qt(L10n::tr("停止导入")), status_);
    stop->setFlat(true);
    connect(stop, &QPushButton::clicked, this, [this] { model_.imports().cancel(); });
    layout->addWidget(stop);
    return status_;
}

QWidget* DictionaryTab::searchRow() {
    auto* row = new QWidget;
    auto* layout = makeRow(row, 8);
    layout->setContentsMargins(0, 9, 0, 9);
    layout->addWidget(new SymbolView(Symbol::magnifyingGlass, Foreground::secondary(), 14, row));
    searchField_ = new QLineEdit(row);
    searchField_->setFrame(false);
    searchField_->setPlaceholderText(qt(L10n::tr("搜索词条")));
    searchField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    connect(searchField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.query = text.toStdString();
        // A new query changes nothing in the application, so no change notice leads to refresh();
        // the note and the list are redone here.
        showNoMatch();
        rebuildList();
    });
    layout->addWidget(searchField_, 1);
    return row;
}

void DictionaryTab::buildMenu() {
    auto* folder = menu_->addAction(qt(L10n::tr("从知识库 / 笔记文件夹导入…")), this, [this] { chooseFolder(); });
    auto* links = menu_->addAction(qt(L10n::tr("从文档链接导入…")), this, [this] { showLinkSheet(); });
    auto* files = menu_->addAction(qt(L10n::tr("从文件导入（Word / PDF / Markdown / CSV / TXT）…")), this, [this] { chooseFiles(); });
    auto* paste = menu_->addAction(qt(L10n::tr("粘贴词表…")), this, [this] { showPasteSheet(); });
    menu_->addSeparator();
    auto* exportCSVAction = menu_->addAction(qt(L10n::tr("导出为 CSV…")), this, [this] { exportCSV(); });
    // Tested each time the menu opens; while an import runs no other may start.
    connect(menu_, &QMenu::aboutToShow, this, [=, this] {
        const bool idle = !model_.imports().busy();
        for (auto* action : {folder, links, files, paste}) action->setEnabled(idle);
        // Exporting does not depend on the idle check: it needs only a dictionary with at least
        // one term.
        exportCSVAction->setEnabled(model_.canExport());
    });
}

void DictionaryTab::refresh() {
    const auto& review = model_.imports().review;
    status_->setVisible(review.working.has_value());
    if (review.working) statusText_->setText(qt(*review.working));
    exportNote_->setVisible(model_.exportNote().has_value());
    if (model_.exportNote()) exportNote_->setText(qt(*model_.exportNote()));
    count_->setText(qt(model_.countText()));

    retire(learned_);
    // The callback is invoked by the view that refresh() replaces, so the refresh is put off to a
    // later turn of the event loop, when the view's own handler has returned.
    learned_ = new RecentlyLearnedView(model_.recentlyLearned(), [this] { QTimer::singleShot(0, this, [this] { refresh(); }); });
    column_->insertWidget(column_->indexOf(exportNote_) + 1, learned_);
    updateList();
    presentReviewIfAsked();
}

void DictionaryTab::showNoMatch() {
    const auto noMatch = model_.noMatchText();
    noMatch_->setText(qt(noMatch.value_or("")));
    noMatch_->setVisible(noMatch.has_value());
}

void DictionaryTab::updateList() {
    showNoMatch();
    // An empty dictionary shows a hint in place of rows, so going from no terms to some, or back,
    // takes a new list widget. So does the first call, when there is no list yet.
    if (!list_ || model_.dictionaryEmpty() != listShowsEmpty_) {
        rebuildList();
        return;
    }
    if (listShowsEmpty_) return;
    std::vector<DictionaryTabModel::TermEntry> entries = model_.filtered();
    // As many rows as were built stay built, each keeping its widget where its entry is unchanged, so
    // that the view stays where the user was.
    const std::size_t keep = std::min(built_.size(), entries.size());
    // Take 100 entries with 40 built and remove the fourth: 99 are left and keep is still 40. Then
    // 39 rows are reused, one is built for the entry that moved up into the fortieth place, and
    // the removed row stays behind in this map to be retired.
    std::map<std::string, BuiltRow> earlier;
    for (BuiltRow& row : built_) earlier.emplace(row.entry.term, std::move(row));
    // The layout is emptied next without touching the widgets: takeAt() hands over only the layout
    // item, so deleting it leaves the row alive to be added again in its new place.
    built_.clear();
    while (QLayoutItem* item = rows_->takeAt(0)) delete item;
    for (std::size_t index = 0; index < keep; ++index) {
        const auto same = earlier.find(entries[index].term);
        // The origin is compared as well, because a row receives it when it is built and would
        // otherwise go on showing the old one.
        if (same != earlier.end() && same->second.entry.origin == entries[index].origin) {
            built_.push_back(std::move(same->second));
            earlier.erase(same);
            rows_->addWidget(built_.back().rule);
            rows_->addWidget(built_.back().row);
        } else {
            addTermRow(std::move(entries[index]));
        }
    }
    for (auto& [term, gone] : earlier) {
        retire(gone.rule);
        retire(gone.row);
    }
    // Only entries from index keep on are taken, since those before it may have been moved from.
    // They go in reversed: with 99 entries and a keep of 40, index 40 ends up at the back, where
    // growList() takes the next one.
    unbuilt_.assign(std::make_move_iterator(entries.rbegin()),
                    std::make_move_iterator(entries.rend() - static_cast<std::ptrdiff_t>(keep)));
    // Removed rows may have brought the end of the list into view, and a list that had no rows at
    // all needs its first batch.
    growList();
}

void DictionaryTab::rebuildList() {
    retire(list_);
    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    // The row widgets are children of the old list and are deleted with it, so dropping the
    // pointers is enough.
    built_.clear();
    listShowsEmpty_ = model_.dictionaryEmpty();
    if (listShowsEmpty_) {
        rows_->addWidget(makeRule(list_));
        auto* empty = makeNote(qt(L10n::tr("手动添加，或从文件夹、文件或链接导入你常用的专有名词。")), Foreground::secondary(), list_);
        empty->setContentsMargins(0, 9, 0, 9);
        rows_->addWidget(empty);
    }
    unbuilt_ = model_.filtered();
    std::reverse(unbuilt_.begin(), unbuilt_.end()); // taken from the back, so in list order
    column_->insertWidget(column_->count() - 1, list_);
    growList();
}

void DictionaryTab::growList() {
    // Scroll bar signals can arrive before the first refresh() has created the list, hence the
    // null check.
    if (!rows_ || unbuilt_.empty()) return;
    const auto* bar = scroll_->verticalScrollBar();
    // With a viewport 600 high and a maximum of 2000, a batch is due from a value of 1400 on. A
    // layout without rows gets its first batch wherever the bar stands, since the range does not
    // reflect the new list yet.
    const bool nearEnd = bar->maximum() - bar->value() <= scroll_->viewport()->height();
    if (rows_->count() > 0 && !nearEnd) return;
    for (std::size_t built = 0; built < rowsPerBatch && !unbuilt_.empty(); ++built) {
        addTermRow(std::move(unbuilt_.back()));
        unbuilt_.pop_back();
    }
}

void DictionaryTab::addTermRow(DictionaryTabModel::TermEntry entry) {
    QWidget* rule = makeRule(list_);
    // The handler keeps its own copy of the term, because entry is moved into built_ below.
    auto* row = new TermRow(entry.term, entry.origin, [this, term = entry.term] { model_.remove(term); }, list_);
    row->setContentsMargins(0, 9, 0, 9);
    rows_->addWidget(rule);
    rows_->addWidget(row);
    built_.push_back({std::move(entry), rule, row});
}

void DictionaryTab::presentReviewIfAsked() {
    auto& review = model_.imports().review;
    if (!review.isPresented || sheet_) return;
    // The list of terms passed to the callback is ignored, since the ticks are kept in the review
    // itself. Clearing isPresented on close stops the check that follows each closing sheet from
    // opening the same review again.
    showSheet(new ImportReviewSheet(review, [this](std::vector<std::string>) { model_.imports().addChosen(); }, this),
              [this] { model_.imports().review.isPresented = false; });
}

void DictionaryTab::showLinkSheet() {
    model_.showLinks = true;
    // The sheet works on model_.linkText by reference, so what was typed is still there when it is
    // opened again. The close handler covers a sheet dismissed without importing, as importLinks()
    // clears the flag on its own.
    showSheet(new TextSheet(TextSheet::linkSheet(), model_.linkText, [this] { model_.importLinks(); }, this),
              [this] { model_.showLinks = false; });
}

void DictionaryTab::showPasteSheet() {
    model_.showPaste = true;
    showSheet(new TextSheet(TextSheet::pasteSheet(), model_.pasteText, [this] { model_.importPasted(); }, this),
              [this] { model_.showPaste = false; });
}

// Opens the sheet without blocking and leaves its deletion to Qt once it closes. The cast is
// unchecked, so callers must pass a QDialog, as the review, link and paste sheets are.
void DictionaryTab::showSheet(QWidget* sheet, std::function<void()> onClose) {
    auto* dialog = static_cast<QDialog*>(sheet);
    sheet_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::finished, this, [this, dialog, onClose = std::move(onClose)] {
        // The sheet is about to be deleted, so its pointer must not be kept. The comparison leaves
        // the pointer alone if another sheet has taken its place.
        if (sheet_ == dialog) sheet_ = nullptr;
        onClose();
        // A sheet's action may have asked for the review, which waits for the sheet to go.
        QTimer::singleShot(0, this, [this] { presentReviewIfAsked(); });
    });
    dialog->open();
}

void DictionaryTab::chooseFolder() {
    QFileDialog dialog(this, {}, QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, qt(L10n::tr("扫描")));
    dialog.setWindowTitle(qt(L10n::tr("选择你的知识库或笔记文件夹，Corvane会找出里面的专有名词")));
    // The list is tested for emptiness because front() below needs at least one element.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    model_.imports().importFromFolder(dialog.selectedFiles().front().toStdString());
}

void DictionaryTab::chooseFiles() {
    QStringList patterns;
    // The extensions md and csv, for example, would make the filter "(*.md *.csv)".
    for (const auto& extension : DictionaryImport::supportedExtensions()) patterns << "*." + qt(extension);
    const QStringList chosen = QFileDialog::getOpenFileNames(this, {}, QDir::homePath(), "(" + patterns.join(' ') + ")");
    std::vector<std::filesystem::path> files;
    for (const auto& file : chosen) files.emplace_back(file.toStdString());
    model_.imports().importFromFiles(files);
}

void DictionaryTab::exportCSV() {
    const QString file = QFileDialog::getSaveFileName(this, {}, QDir::home().filePath(qt(DictionaryTabModel::exportFileName())),
                                                      QStringLiteral("CSV (*.csv)"));
    // A cancelled dialog returns an empty name.
    if (file.isEmpty()) return;
    model_.exportCSV(file.toStdString());
    // An export changes the model's note but no terms, so no change notice brings the page up to
    // date.
    refresh();
}

} // namespace tarvish
