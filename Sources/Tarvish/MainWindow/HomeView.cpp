#include "Tarvish/MainWindow/HomeView.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/FormRows.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/DesignSystem/RowColumn.h"
#include "Tarvish/DesignSystem/RowSlice.h"
#include "Tarvish/DesignSystem/SettingsForm.h"
#include "Tarvish/DesignSystem/SymbolView.h"
#include "Tarvish/MainWindow/HistoryPlayer.h"
#include "Tarvish/MainWindow/HistoryRow.h"
#include "Tarvish/MainWindow/HomeModel.h"
#include "Tarvish/MainWindow/SettingsPage.h"
#include "Tarvish/Platform/SensitiveCopy.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

namespace tarvish {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// One tip: the keys in a column (sized by the caller), then the title over its explanation.
struct TipRow {
    QWidget* row;
    QWidget* keys;
};

TipRow keyRow(const HomeModel::Tip& tip, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* keys = new QWidget(row);
    auto* keyLine = new QHBoxLayout(keys);
    keyLine->setContentsMargins(0, 0, 0, 0);
    keyLine->setSpacing(4);
    for (std::size_t index = 0; index < tip.keys.size(); ++index) {
        if (index > 0) keyLine->addWidget(new ToneLabel(QStringLiteral("+"), Foreground::tertiary(), systemFont(12), keys));
        keyLine->addWidget(new Keycap(qt(tip.keys[index]), false, keys));
    }
    keyLine->addStretch(1);
    line->addWidget(keys, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(new ToneLabel(qt(tip.title), Foreground::primary(), systemFont(13), row));
    auto* detail = new ToneLabel(qt(tip.detail), Foreground::secondary(), calloutFont(), row);
    detail->setWordWrap(true);
    words->addWidget(detail);
    line->addLayout(words, 1);
    return {row, keys};
}

QLabel* sectionHeader(const QString& text, QWidget* parent) {
    return new ToneLabel(text, Foreground::secondary(), systemFont(12, FontWeight::semibold), parent);
}

} // namespace

HomeView::HomeView(std::unique_ptr<HomeModel> model, HistoryPlayer& player, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), player_(player) {
    auto* content = new QWidget;
    // The page grows as the history's rows come in; what is already on screen stays as drawn.
    content->setAttribute(Qt::WA_StaticContents);
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(18, 16, 18, 18);
    form->setSpacing(8);
    form->addWidget(sectionHeader(qt(L10n::tr("快捷键")), content));
    tips_ = new FormSection(content);
    new QVBoxLayout(tips_);
    form->addWidget(tips_);
    form->addSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(sectionHeader(qt(L10n::tr("历史")), content));
    header->addStretch(1);
    auto* kept = new ToneLabel(qt(L10n::tr("只保存在这台电脑上")), Foreground::secondary(), systemFont(11), content);
    kept->setWordWrap(false); // beside a stretch, a wrapping label is squeezed to its narrowest
    header->addWidget(kept);
    form->addLayout(header);
    form->addWidget(historySection());
    form->addStretch(1);

    page_ = new SettingsPage(qt(model_->title()), qt(model_->subtitle()), content, std::nullopt, this);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(page_);

    moreRows_ = new QTimer(this);
    moreRows_->setSingleShot(true);
    connect(moreRows_, &QTimer::timeout, this, [this] {
        firstFrameOver_ = true;
        placeRows();
    });
    connect(model_.get(), &HomeModel::itemsChanged, this, &HomeView::showItems);
    connect(model_.get(), &HomeModel::settingsChanged, this, &HomeView::rebuildTexts);
    rebuildTexts();
    showItems();
    model_->reload();
}

HomeView::~HomeView() = default;

QWidget* HomeView::historySection() {
    auto* section = new FormSection;
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(14, 10, 14, 10);
    stack->setSpacing(4);
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    searchRow->addWidget(new SymbolView(Symbol::magnifyingGlass, Foreground::secondary(), 13, section));
    search_ = new QLineEdit(section);
    search_->setFrame(false);
    search_->setPlaceholderText(qt(L10n::tr("搜索历史")));
    search_->setAttribute(Qt::WA_MacShowFocusRect, false);
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { model_->setQuery(text.toStdString()); });
    searchRow->addWidget(search_, 1);
    stack->addLayout(searchRow);
    empty_ = new ToneLabel({}, Foreground::secondary(), systemFont(12.5), section);
    empty_->setWordWrap(true);
    empty_->setContentsMargins(0, 6, 0, 6);
    stack->addWidget(empty_);
    list_ = new RowColumn(section);
    stack->addWidget(list_);
    auto* more = new QPushButton(qt(L10n::tr("显示更多")), section);
    more->setFlat(true);
    more->setCursor(Qt::PointingHandCursor);
    connect(more, &QPushButton::clicked, this, [this] { model_->showMore(); });
    more_ = more;
    stack->addWidget(more_, 0, Qt::AlignLeft);
    return section;
}

void HomeView::rebuildTexts() {
    // The subtitle, the tips and the empty line name the dictation key.
    auto* tipsStack = static_cast<QVBoxLayout*>(tips_->layout());
    FormRows::clear(*tipsStack);
    tipsStack->setContentsMargins(14, 12, 14, 12);
    tipsStack->setSpacing(12);
    // One key column for all tips, as wide as the widest keys: keys are named by words, not symbols.
    std::vector<QWidget*> keyColumns;
    int keysWidth = 84;
    for (const HomeModel::Tip& tip : model_->tips()) {
        const TipRow made = keyRow(tip, tips_);
        tipsStack->addWidget(made.row);
        keyColumns.push_back(made.keys);
        keysWidth = std::max(keysWidth, made.keys->sizeHint().width());
    }
    for (QWidget* keys : keyColumns) keys->setFixedWidth(keysWidth);
    page_->header().setSubtitle(qt(model_->subtitle()));
    // The rows' actions follow the learning switch; each row takes them in place, keeping what the user
    // has open in it.
    showItems();
}

HistoryRow* HomeView::row(const std::string& id) const {
    auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : found->second;
}

void HomeView::showItems() {
    const auto emptyText = model_->emptyText();
    empty_->setVisible(emptyText.has_value());
    if (emptyText) empty_->setText(qt(*emptyText));
    more_->setVisible(model_->canShowMore());

    // Rows keep their own state across reloads, by the entry's identity; those no longer listed go.
    std::set<std::string> listed;
    for (const HistoryItem& item : model_->items()) listed.insert(item.id);
    for (auto entry = rows_.begin(); entry != rows_.end();) {
        if (listed.contains(entry->first)) {
            ++entry;
            continue;
        }
        // Out of the list at once, so that the places of the rows that stay are counted without it.
        list_->remove(entry->second);
        entry->second->hide();
        entry->second->deleteLater();
        entry = rows_.erase(entry);
    }
    nextRow_ = 0;
    placeRows();
}

void HomeView::paintEvent(QPaintEvent* event) {
    if (!firstFrameOver_) {
        firstFrameOver_ = true;
        if (moreRows_->isActive()) moreRows_->start(afterFirstFrame); // the rows that waited for this frame
    }
    QWidget::paintEvent(event);
}

void HomeView::placeRows() {
    // A page on screen is drawn before its first rows are made: the window's first frame is the
    // longest of all, and rows made in the same turn would make it longer still. Should the frame not
    // come (a window kept covered), the rows do not wait for it for long.
    if (isVisible() && !firstFrameOver_) {
        if (!moreRows_->isActive()) moreRows_->start(firstFrameWait);
        return;
    }
    QElapsedTimer slice;
    slice.start();
    const std::vector<HistoryItem>& items = model_->items();
    for (; nextRow_ < items.size(); ++nextRow_) {
        const HistoryItem& item = items[nextRow_];
        HistoryRow* row = this->row(item.id);
        if (row) {
            row->model().setInputs(item, model_->learns(), model_->actionsFor(item));
        } else {
            if (slice.elapsed() >= rowSlice.count()) {
                moreRows_->start(0);
                return;
            }
            row = makeRow(item);
            rows_[item.id] = row;
        }
        const int index = static_cast<int>(nextRow_);
        if (list_->indexOf(row) != index) list_->insert(index, row);
    }
}

HistoryRow* HomeView::makeRow(const HistoryItem& item) {
    HistoryRowModel::Services services;
    services.later = [this](std::chrono::milliseconds delay, std::function<void()> action) {
        QTimer::singleShot(delay, this, std::move(action));
    };
    services.copyText = copySensitiveText;
    services.log = [](const std::string& line) { Log::info(line); };
    services.isPlaying = [this](const std::string& id) { return player_.playingID() == id; };
    services.stopPlayback = [this] { player_.stop(); };
    services.recordingNotKept = [this](const std::string& id) { return model_->recordingNotKept(id); };
    return new HistoryRow(std::make_unique<HistoryRowModel>(item, model_->learns(), model_->actionsFor(item),
                                                            std::move(services)),
                          model_->audioOf(item), player_);
}

} // namespace tarvish
