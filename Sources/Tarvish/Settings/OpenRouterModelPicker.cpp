/*
 * Draws the button with the chosen model and the popover list it opens. OpenRouterModelPicker
 * watches its model and the app, and sync() turns the model's open flag into creating, refreshing
 * or removing the list window. The list reads the catalogue and the current choice through
 * callbacks; a clicked row or a submitted identifier goes back through a third one to the picker's
 * model, which stores it and closes the popover. Within the list, refresh() builds the rows and
 * filter() only decides which of them are visible.
 */
#include "Tarvish/Settings/OpenRouterModelPicker.h"

#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/DesignSystem/SettingsForm.h"
#include "Tarvish/DesignSystem/SkyBackdrop.h"
#include "Tarvish/DesignSystem/Spinner.h"
#include "Tarvish/DesignSystem/SymbolView.h"
#include "Tarvish/Settings/CleanupServiceApp.h"
#include "TarvishCore/Support/Localization.h"

#include <QBoxLayout>
#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>

#include <set>

namespace tarvish {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Measuring and drawing both take the price font from here, so the width reserved for a price fits
// its weight, semibold for a free model and regular otherwise.
QFont priceFont(const PriceTagText& tag) { return systemFont(12, tag.free ? FontWeight::semibold : FontWeight::regular); }
ViewColor priceColor(const PriceTagText& tag) { return tag.free ? DS::ok() : DS::ink2(); }

// One model of the list: the whole row is the button; it lights up under the pointer.
class ModelRow final : public QWidget {
public:
    const std::string& id() const { return id_; }

    ModelRow(OpenRouterModelListModel& list, const CatalogModel& model, QWidget* parent)
        : QWidget(parent), list_(list), id_(model.id) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        QBoxLayout* line = makeRow(this, 8);
        line->setContentsMargins(8, 6, 10, 6);
        auto* check = new SymbolView(Symbol::checkmark, DS::accent(), 12, this);
        // The check mark keeps its room while hidden, so the names line up in rows with and
        // without it.
        QSizePolicy keepRoom = check->sizePolicy();
        keepRoom.setRetainSizeWhenHidden(true);
        check->setSizePolicy(keepRoom);
        check->setVisible(list.isCurrent(model));
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        auto* name = new PlainLabel(q(displayName(model)), this);
        name->setFont(systemFont(13, FontWeight::medium));
        useTextColor(*name, DS::ink());
        auto* id = new PlainLabel(q(model.id), this);
        id->setFont(systemFont(11));
        useTextColor(*id, DS::ink3());
        names->addWidget(name);
        names->addWidget(id);
        line->addWidget(check);
        line->addLayout(names, 1);
        line->addWidget(new PriceTag(model, this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The highlight follows the identifier held by the list model, not the widget's own
        // pointer state, so a row stops being lit as soon as another one has been entered and it
        // is repainted.
        if (list_.hovered() != id_) return;
        QPainter painter(this);
        painter.fillRect(rect(), DS::navOn().resolved());
    }
    void enterEvent(QEnterEvent*) override {
        list_.pointerEntered(id_);
        update();
    }
    void leaveEvent(QEvent*) override {
        list_.pointerLeft(id_);
        update();
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        // Choosing may close the popover and rebuild the list: leave this row before that happens.
        const std::string chosen = id_;
        // The card is the context object, so Qt drops the queued call if the card is deleted
        // first. The lambda uses the copied identifier because the row and its id_ may be gone
        // when it runs.
        QMetaObject::invokeMethod(parentWidget(), [&list = list_, chosen] { list.choose(chosen); }, Qt::QueuedConnection);
    }

private:
    OpenRouterModelListModel& list_;
    std::string id_;
};

// A rounded card of rows with thin lines between them, indented under the text column.
class Card final : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 2, 0, 2);
        column->setSpacing(0);
        setMinimumHeight(12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(DS::cardBorder().resolved(), 1));
        painter.setBrush(DS::cardFill().resolved());
        // The half-pixel inset keeps the one-pixel outline inside the widget: at a width of 400
        // the path runs from 0.5 to 399.5 and its stroke covers 0 to 400.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setPen(QPen(DS::cardLine().resolved(), 1));
        bool first = true;
        for (const ModelRow* row : findChildren<ModelRow*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Rows hidden by the query are skipped, so the first visible row never gets a line
            // above it. With rows 1 and 3 visible, one line is drawn, at the top of row 3.
            if (!row->isVisibleTo(this)) continue;
            if (!first) painter.drawLine(QPointF(28, row->y() + 0.5), QPointF(width(), row->y() + 0.5));
            first = false;
        }
    }
};

} // namespace

PriceTag::PriceTag(const CatalogModel& model, QWidget* parent) : QWidget(parent) {
    const PriceTagText tag = priceTag(model);
    auto* line = tarvish::makeRow(this, 0);
    auto* text = new FigureLabel(priceFont(tag), this);
    text->setText(q(tag.text));
    text->setColor(priceColor(tag));
    line->addWidget(text);
}

OpenRouterModelList::OpenRouterModelList(std::function<const std::vector<CatalogModel>&()> models,
                                         std::function<std::string()> current,
                                         std::function<void(const std::string&)> onChoose, QWidget* parent)
    : QFrame(parent), model_(std::move(models), std::move(current), std::move(onChoose)) {
    // A thin edge keeps the popover apart from the page beneath it.
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(1, 1, 1, 1);
    auto* sky = new SkyBackdrop(this);
    frame->addWidget(sky);
    auto* column = new QVBoxLayout(sky);
    column->setContentsMargins(12, 12, 12, 10);
    column->setSpacing(10);

    auto* searchBox = new FormSection(sky);
    QBoxLayout* searchLine = makeRow(searchBox, 6);
    searchLine->setContentsMargins(8, 4, 8, 4);
    searchLine->addWidget(new SymbolView(Symbol::magnifyingGlass, DS::ink3(), 13, searchBox));
    search_ = new QLineEdit(searchBox);
    search_->setFrame(false);
    search_->setPlaceholderText(L10n::tr("搜索模型，或直接输入模型 ID").c_str());
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    searchLine->addWidget(search_, 1);
    column->addWidget(searchBox);
    // textEdited reports typing only, not setText(), so the observer below can write the query
    // back into the field without starting a loop.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setQuery(text.toStdString()); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { model_.submit(); });

    // refresh() parents the body to sky_ and adds it to bodyLayout_, so both must be set before
    // the call that ends this constructor.
    sky_ = sky;
    bodyLayout_ = new QVBoxLayout;
    column->addLayout(bodyLayout_, 1);

    auto* footnote = new PlainLabel(
        L10n::tr("价格按每次听写约 2,400 个输入、60 个输出 token 估算，实际以 OpenRouter 账单为准。没列出的模型可以直接输入 ID。")
            .c_str(),
        sky);
    footnote->setWordWrap(true);
    footnote->setFont(systemFont(11));
    useTextColor(*footnote, DS::ink3());
    column->addWidget(footnote);

    // Typing filters the rows already built; hovering only repaints the two rows it concerns.
    queryWatch_ = model_.observe([this] {
        // The field follows when the model clears the query, as choosing and submitting do. While
        // the user types, both texts are equal and the field is not rewritten, which would move
        // the cursor.
        if (search_->text().toStdString() != model_.query()) search_->setText(q(model_.query()));
        // Hover changes arrive through the same observer; comparing with the last filtered query
        // keeps them from walking through all the rows.
        if (model_.query() != filteredFor_) filter();
    });
    refresh();
}

void OpenRouterModelList::filter() {
    // Recorded even when there are no rows yet. A query typed while the catalogue is loading is
    // applied later, because refresh() ends with a call to filter().
    filteredFor_ = model_.query();
    if (groups_.empty()) return;
    const auto matching = model_.groups();
    const auto idsOf = [](const std::vector<CatalogModel>& models) {
        std::set<std::string> ids;
        for (const auto& model : models) ids.insert(model.id);
        return ids;
    };
    // The model puts the recommended group first and leaves it out when none of its entries match,
    // so only a result of two groups has one at the front. back() is the full group in both cases
    // and needs a catalogue that is not empty.
    const std::set<std::string> recommended = matching.size() == 2 ? idsOf(matching.front().models) : std::set<std::string>{};
    const std::set<std::string> all = idsOf(matching.back().models);
    for (std::size_t index = 0; index < groups_.size(); ++index) {
        // groups_ keeps the order of unfilteredGroups(), where the full group comes last. With a
        // single group, index 0 is therefore the full one.
        const bool isAll = index + 1 == groups_.size();
        const std::set<std::string>& shown = isAll ? all : recommended;
        // The recommended title and card disappear together when nothing in them matches; the full
        // group stays, even with no visible rows.
        groups_[index].title->setVisible(isAll || !recommended.empty());
        groups_[index].card->setVisible(isAll || !recommended.empty());
        for (ModelRow* row : groups_[index].card->findChildren<ModelRow*>(QString(), Qt::FindDirectChildrenOnly))
            row->setVisible(shown.contains(row->id()));
        // The separators depend on which rows are visible, so the card is repainted after each
        // change.
        groups_[index].card->update();
    }
}

void OpenRouterModelList::refresh() {
    // Deleting the body also deletes the titles, cards and rows beneath it. groups_ holds plain
    // pointers to them and must be emptied in the same step. On the first call body_ is null,
    // which delete accepts.
    delete body_;
    body_ = nullptr;
    groups_.clear();
    // With no models the body is a spinner and groups_ stays empty, which makes filter() return
    // early until a later refresh() builds the rows.
    if (model_.loading()) {
        body_ = new QWidget(sky_);
        QBoxLayout* line = makeRow(body_, 8);
        line->addStretch(1);
        line->addWidget(new Spinner(body_));
        auto* text = new PlainLabel(L10n::tr("正在读取 OpenRouter 的模型列表…").c_str(), body_);
        text->setFont(calloutFont());
        useTextColor(*text, DS::ink2());
        line->addWidget(text);
        line->addStretch(1);
        bodyLayout_->addWidget(body_, 1);
        return;
    }
    auto* scroll = new QScrollArea(sky_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The sky shows through the list, as it does through the rest of the popover.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* content = new QWidget(scroll);
    auto* groups = new QVBoxLayout(content);
    groups->setContentsMargins(0, 0, 4, 0);
    groups->setSpacing(6);
    // Every row is built once, for the whole catalogue; the query only hides rows.
    for (const auto& group : model_.unfilteredGroups()) {
        auto* title = new SpecLabel(q(group.title), DS::ink2(), content);
        groups->addWidget(title);
        auto* card = new Card(content);
        // Each row is a direct child of its card. Both the card's painting and filter() search
        // direct children only, so a wrapper widget in between would hide the rows from them.
        for (const auto& entry : group.models) card->layout()->addWidget(new ModelRow(model_, entry, card));
        groups->addWidget(card);
        groups->addSpacing(4);
        groups_.push_back({title, card});
    }
    groups->addStretch(1);
    scroll->setWidget(content);
    body_ = scroll;
    bodyLayout_->addWidget(body_, 1);
    // New rows start out visible, so a rebuild while the popover is open has to apply the present
    // query again.
    filter();
}

OpenRouterModelPicker::OpenRouterModelPicker(CleanupServiceApp& app, QWidget* parent)
    : QPushButton(parent), model_(app) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, [this] { model_.toggle(); });
    // Two sources lead to sync(): the picker's model reports opening, closing and new catalogues,
    // while the app reports its own changes, such as a setting altered elsewhere.
    modelWatch_ = model_.observe([this] { sync(); });
    appWatch_ = app.observeChanges([this] { sync(); });
    redrawOnAppearanceChange(*this);
}

OpenRouterModelPicker::~OpenRouterModelPicker() {
    qApp->removeEventFilter(this);
    // The list is created without a parent, so the picker has to delete it. Here model_, which the
    // list's callbacks read, still exists.
    delete list_;
}

void OpenRouterModelPicker::showEvent(QShowEvent* event) {
    QPushButton::showEvent(event);
    // A widget can be shown many times; the flag limits the catalogue request to the first.
    if (loadAsked_) return;
    loadAsked_ = true;
    model_.shown();
}

void OpenRouterModelPicker::sync() {
    // The title and price may have changed, and sizeHint() is computed from both, so the layout
    // has to ask for it again.
    updateGeometry();
    update();
    // An open model without a window creates one, a closed model with a window removes it, and an
    // open model with a window refreshes it.
    if (model_.open() && !list_) {
        list_ = new OpenRouterModelList([this]() -> const std::vector<CatalogModel>& { return model_.models(); },
                                        [this] { return model_.current(); },
                                        [this](const std::string& id) { model_.choose(id); });
        list_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        list_->resize(440, 480);
        // Above the picker, as a popover with its arrow on the bottom edge; below it when the screen
        // has no room above.
        const QPoint anchor = mapToGlobal(QPoint(0, 0));
        const int above = anchor.y() - list_->height() - 6;
        // With a list height of 480, a picker at y = 600 gives 600 - 480 - 6 = 114 and the list
        // opens there. At y = 300 the result is -186, so the list goes 6 pixels below the picker
        // instead.
        list_->move(anchor.x(), above >= 0 ? above : anchor.y() + height() + 6);
        list_->show();
        list_->activateWindow();
        // A filter on the application sees the presses meant for other widgets too; it stays
        // installed only while the list is open.
        qApp->installEventFilter(this);
        return;
    }
    if (!model_.open() && list_) {
        qApp->removeEventFilter(this);
        // Not now: the list may be handling the choice that closed it.
        list_->hide();
        list_->deleteLater();
        // Cleared at once, although the widget lives until the event loop deletes it, so that
        // reopening in the meantime builds a new list and does not refresh the old one.
        list_ = nullptr;
        return;
    }
    if (list_) list_->refresh();
}

bool OpenRouterModelPicker::eventFilter(QObject* watched, QEvent* event) {
    // A press anywhere but in the list or on the picker closes the list, as a popover closes.
    if (event->type() == QEvent::MouseButtonPress && list_ && model_.open()) {
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        const bool inList = list_->frameGeometry().contains(at);
        // A press on the picker is left to its own click, which toggles on release. Closing the
        // list here as well would make that click open it again.
        const bool onPicker = rect().contains(mapFromGlobal(at));
        if (!inList && !onPicker) model_.toggle();
    }
    // The press is not consumed, so it still reaches the widget it was aimed at.
    return QPushButton::eventFilter(watched, event);
}

QSize OpenRouterModelPicker::sizeHint() const {
    // Must leave room for what paintEvent() lays out. For a title 100 wide and a price 50 wide the
    // hint is 100 + 24 + 50 + 10 = 184, while the painted chevron ends at 4 + 100 + 8 + 51 + 6 +
    // 10 = 179.
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(q(model_.buttonTitle())) + 24;
    if (const auto current = model_.currentModel()) {
        const PriceTagText tag = priceTag(*current);
        width += static_cast<int>(tabularWidth(priceFont(tag), q(tag.text))) + 10;
    }
    return {width, std::max(24, metrics.height() + 8)};
}

// Paints the whole button without calling the base class, so the style draws no frame or label. x
// moves right past each part, and without a catalogue entry the chevron directly follows the
// title.
void OpenRouterModelPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(DS::navOn().resolved());
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const QFontMetrics metrics(font());
    double x = 4;
    const QString title = q(model_.buttonTitle());
    painter.setPen(DS::ink().resolved());
    painter.drawText(QRectF(x, 0, metrics.horizontalAdvance(title) + 1, height()), Qt::AlignVCenter, title);
    x += metrics.horizontalAdvance(title) + 8;
    if (const auto current = model_.currentModel()) {
        const PriceTagText tag = priceTag(*current);
        painter.setFont(priceFont(tag));
        painter.setPen(priceColor(tag).resolved());
        const QString price = q(tag.text);
        const double priceWidth = tabularWidth(painter.font(), price) + 1;
        drawTabular(painter, QRectF(x, 0, priceWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, price);
        x += priceWidth + 6;
    }
    drawSymbol(painter, Symbol::chevronUpChevronDown, QRectF(x, height() / 2.0 - 5, 10, 10),
               Foreground::secondary().resolved(), FontWeight::semibold);
}

} // namespace tarvish
