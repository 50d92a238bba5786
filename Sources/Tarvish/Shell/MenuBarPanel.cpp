/*
 * Builds the status panel's fixed parts once, makes rows and figure cells when first needed, and
 * afterwards refills, shows, hides and reorders those same widgets. The constructor runs the make
 * methods, then the refresh methods, which rely on the widgets made before. Change signals from
 * the application, the panel's model, the updater and the appearance end in one queued refresh();
 * a selection change goes straight to refreshRows(), and a history change asks for new statistics
 * that arrive by callback. PanelContent turns the collected facts into texts and rows. Clicks on
 * command rows pass through run() to the actions or the models.
 */
#include "Tarvish/Shell/MenuBarPanel.h"

#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/FormRows.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/DesignSystem/Lamp.h"
#include "Tarvish/Platform/SensitiveCopy.h"
#include "Tarvish/Shell/AppUpdater.h"
#include "Tarvish/Shell/MenuBarModel.h"
#include "Tarvish/Shell/ShellModel.h"
#include "TarvishCore/Support/Localization.h"

#include <QAbstractButton>
#include <QDate>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

namespace tarvish {

namespace {

using PanelContent::Action;
using PanelContent::Row;
using PanelContent::RowFacts;

QString qt(const std::string& text) { return QString::fromStdString(text); }

// The label has no parent yet; the layout it is added to gives it one, and with it an owner. A
// limit of 1 leaves the label's own line handling as it is.
PlainLabel* label(const QFont& font, int maxLines = 1) {
    auto* widget = new PlainLabel(QString());
    widget->setFont(font);
    if (maxLines > 1) {
        widget->limitLines(maxLines);
        widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    return widget;
}

// Sets a label's text and its ink, which follows the appearance.
void setInked(QLabel& label, const QString& text, const ViewColor& color) {
    label.setText(text);
    QPalette palette = label.palette();
    // The palette stores the colour as resolved now, not the rule behind it. After an appearance
    // change the ink stays old until this runs again, which is why Appearance::changed also leads
    // to refresh().
    palette.setColor(QPalette::WindowText, color.resolved());
    label.setPalette(palette);
}

// A hairline across the panel.
class Divider final : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), DS::line().resolved()); }
};

// A hairline between groups of rows, with room above and below it.
class RowDivider final : public QWidget {
public:
    RowDivider() { setFixedHeight(9); }

protected:
    // Of the 9 pixels, 4 lie above the line, 1 is the line and 4 lie below it.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(0, 4, width(), 1, DS::line().resolved()); }
};

// A rounded card behind the waiting result.
class Card final : public QWidget {
public:
    explicit Card(ViewColor fill) : fill_(std::move(fill)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(path, fill_.resolved());
    }

private:
    ViewColor fill_;
};

// One statistics cell; all but the first carry a rule on their leading edge.
class FigureCell final : public QWidget {
public:
    explicit FigureCell(bool first) : first_(first) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(3);
        caption_ = new SpecLabel(QString(), DS::ink2());
        column->addWidget(caption_);
        auto* value = new QHBoxLayout;
        value->setSpacing(3);
        value_ = label(systemFont(17, FontWeight::semibold, FontDesign::monospaced));
        value->addWidget(value_, 0, Qt::AlignBaseline);
        unit_ = new SpecLabel(QString(), DS::ink2());
        value->addWidget(unit_, 0, Qt::AlignBottom);
        value->addStretch();
        column->addLayout(value);
    }
    void setFigure(const PanelContent::Figure& figure) {
        caption_->setText(qt(figure.caption));
        setInked(*value_, qt(figure.value), Foreground::primary());
        unit_->setText(qt(figure.unit.value_or("")));
        // A figure without a unit hides the label as well as emptying it, so that it takes no room
        // in the row.
        unit_->setVisible(figure.unit.has_value());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!first_) QPainter(this).fillRect(QRect(0, 0, 1, height()), DS::line().resolved());
    }

private:
    bool first_;
    SpecLabel* caption_;
    QLabel* value_;
    SpecLabel* unit_;
};

// A command row: the title, a dot, the key hint; tinted while the pointer is over it.
class CommandRow final : public QAbstractButton {
public:
    explicit CommandRow(const Row& row) {
        setRow(row);
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        // The height is that of one text line plus 7 pixels above and 7 below, fixed when the row
        // is made.
        setFixedHeight(QFontMetrics(systemFont(13)).height() + 14);
    }
    void setRow(const Row& row) {
        row_ = row;
        // The title is also kept as the button's text: the painting below reads it, and texts()
        // and click() find the row by it.
        setText(qt(row.title));
        setEnabled(row.enabled);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() && isEnabled()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 8, 8);
            painter.fillPath(path, withOpacity(Foreground::primary().resolved(), 0.08));
        }
        // The key hint and the dot are laid out from the right, each moving in from the edge of
        // this box. In a row 304 wide the box ends at 294; a hint 30 wide moves the end to 254 (30
        // plus a gap of 10), so the dot spans 247 to 254. Without a hint the dot spans 287 to 294.
        QRectF box = QRectF(rect()).adjusted(10, 0, -10, 0);
        if (row_.key) {
            painter.setFont(systemFont(11.5));
            painter.setPen(DS::ink3().resolved());
            painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, qt(*row_.key));
            // The width is measured with the painter's current font, so this has to come before
            // the title's larger font is set.
            box.setRight(box.right() - QFontMetricsF(painter.font()).horizontalAdvance(qt(*row_.key)) - 10);
        }
        if (row_.dot) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(DS::accent().resolved());
            painter.drawEllipse(QRectF(box.right() - 7, height() / 2.0 - 3.5, 7, 7));
        }
        painter.setFont(systemFont(13));
        const QColor ink = Foreground::primary().resolved();
        painter.setPen(isEnabled() ? ink : withOpacity(ink, 0.4));
        painter.drawText(QRectF(rect()).adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    Row row_;
};

// The switch of the offline row, mini sized.
class Switch final : public QAbstractButton {
public:
    explicit Switch(bool on) {
        setCheckable(true);
        setChecked(on);
        setFixedSize(26, 15);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isChecked() ? DS::accent().resolved() : DS::line().resolved());
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.setBrush(Qt::white);
        // At 26 by 15 the knob is 12 across with a margin of 1.5: its left edge is at 1.5 when off
        // and at 26 - 12 - 1.5 = 12.5 when on.
        const qreal knob = height() - 3;
        painter.drawEllipse(QRectF(isChecked() ? width() - knob - 1.5 : 1.5, 1.5, knob, knob));
    }
};

} // namespace

MenuBarPanel::MenuBarPanel(ShellModel& app, MenuBarModel& model, AppUpdater& updater, MenuBarActions actions,
                           QWidget* parent)
    : QWidget(parent), app_(app), model_(model), updater_(updater), actions_(std::move(actions)) {
    setFixedWidth(320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);
    // The order of these calls is the order of the parts from top to bottom. All of them must
    // precede the first refresh(), which uses their widgets without testing for null.
    makePendingCard(*column);
    makeHeader(*column);
    column->addWidget(new Divider);
    makeFigures(*column);
    column->addWidget(new Divider);
    makeLastCard(*column);
    rows_ = new QVBoxLayout;
    rows_->setContentsMargins(0, 4, 0, 4);
    rows_->setSpacing(0);
    column->addLayout(rows_);
    // Several changes in one turn of the event loop give one refresh.
    const auto queue = [this] {
        if (refreshQueued_) return;
        refreshQueued_ = true;
        // The timer has the panel as its context, so a refresh still queued when the panel is
        // destroyed does not run.
        QTimer::singleShot(0, this, [this] { refresh(); });
    };
    connect(&app_, &ShellModel::changed, this, queue);
    connect(&model_, &MenuBarModel::changed, this, queue);
    connect(&updater_, &AppUpdater::changed, this, queue);
    connect(&Appearance::shared(), &Appearance::changed, this, queue);
    // The selection's row changes at once, so that a panel about to open shows the read pending.
    connect(&model_, &MenuBarModel::selectionChanged, this, &MenuBarPanel::refreshRows);
    connect(&app_, &ShellModel::historyChanged, this, &MenuBarPanel::refreshToday);
    // Draws the whole panel once with the statistics today_ starts with; refreshToday() replaces
    // those figures when its answer comes.
    refresh();
    refreshToday();
}

void MenuBarPanel::refreshToday() {
    // Each request takes a new number, and an answer bearing an older one is dropped. If requests
    // 4 and 5 are both open and 4 answers last, it cannot overwrite the newer figures.
    const int generation = ++todayGeneration_;
    // Today begins at local midnight, converted to a point in time through milliseconds since the
    // epoch.
    const QDateTime midnight = QDate::currentDate().startOfDay();
    const auto start = std::chrono::system_clock::time_point(std::chrono::milliseconds(midnight.toMSecsSinceEpoch()));
    app_.todayStats(start, [this, alive = QPointer<MenuBarPanel>(this), generation](HistoryStats stats) {
        // The guard is tested first because the generation is a member: with the panel gone,
        // reading it would touch freed memory.
        if (!alive || generation != todayGeneration_) return;
        today_ = stats;
        refreshFigures();
    });
}

void MenuBarPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // The panel floats over whatever lies below it: a hairline keeps its edge.
    painter.setPen(DS::line().resolved());
    // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size.
    // Without the -1 those two edges would fall outside the widget and be cut off.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void MenuBarPanel::refresh() {
    // Cleared before the work starts, so a change signalled during the refresh queues another one
    // instead of being lost.
    refreshQueued_ = false;
    refreshPendingCard();
    refreshHeader();
    refreshFigures();
    refreshLastCard();
    refreshRows();
}

void MenuBarPanel::makePendingCard(QVBoxLayout& column) {
    auto* card = new Card(DS::warn().withOpacity(0.12));
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(10, 10, 10, 10);
    inside->setSpacing(6);
    auto* top = new QHBoxLayout;
    // Beside the button, on two lines where a language needs them.
    auto* caption = new ToneLabel(qt(L10n::tr("没找到输入框 · 待复制")), DS::warn(), systemFont(11.5, FontWeight::medium));
    caption->keepEveryLine();
    top->addWidget(caption, 1, Qt::AlignVCenter);
    auto* copy = new QPushButton(qt(L10n::tr("复制")));
    GlowButtonStyle::apply(*copy);
    connect(copy, &QPushButton::clicked, this, [this] {
        // The text may have gone since the card was last drawn. It is copied before it is cleared,
        // because clearing takes it away from the application model.
        if (!app_.pendingText()) return;
        copySensitiveText(*app_.pendingText());
        app_.setPendingText(std::nullopt);
    });
    top->addWidget(copy);
    inside->addLayout(top);
    pendingText_ = label(systemFont(12.5), 3);
    inside->addWidget(pendingText_);
    // The card's room below it goes with the card.
    auto* room = new QWidget;
    auto* stack = new QVBoxLayout(room);
    stack->setContentsMargins(0, 0, 0, 6);
    stack->addWidget(card);
    pendingCard_ = room;
    column.addWidget(room);
}

void MenuBarPanel::refreshPendingCard() {
    const auto& pending = app_.pendingText();
    // The old text stays in the label when nothing is pending; the hidden card keeps it from
    // showing.
    if (pending) setInked(*pendingText_, qt(*pending), Foreground::primary());
    pendingCard_->setVisible(pending.has_value());
}

void MenuBarPanel::makeHeader(QVBoxLayout& column) {
    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 10, 10, 12);
    header->setSpacing(10);
    // The lamp stands beside the title, however many lines follow it.
    lamp_ = new Lamp(Lamp::Kind::ready);
    auto* lampColumn = new QVBoxLayout;
    // Half the difference in height centres the lamp on the title's first line: a line of 17 and a
    // lamp of 9 give 4 pixels above it. The stretch below keeps it there as the texts grow.
    lampColumn->addSpacing((QFontMetrics(systemFont(13, FontWeight::semibold)).height() - lamp_->height()) / 2);
    lampColumn->addWidget(lamp_);
    lampColumn->addStretch();
    header->addLayout(lampColumn);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = label(systemFont(13, FontWeight::semibold));
    texts->addWidget(title_);
    subtitle_ = label(systemFont(11.5), 4);
    texts->addWidget(subtitle_);
    // Whole, however many lines it takes, and selectable: its addresses are for copying.
    modelHelp_ = label(systemFont(11.5));
    modelHelp_->setWordWrap(true);
    modelHelp_->keepEveryLine();
    modelHelp_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addSpacing(4);
    texts->addWidget(modelHelp_);
    header->addLayout(texts, 1);
    column.addLayout(header);
}

void MenuBarPanel::refreshHeader() {
    // One snapshot feeds the lamp, the title and the subtitle, so the three describe the same
    // state.
    PanelContent::Status status;
    status.activity = model_.activity();
    status.permissionsGranted = app_.microphoneAuthorized() && app_.accessibilityTrusted();
    status.engineReady = app_.engineReady();
    status.engineFailed = app_.engineFailed();
    status.engineStatusMessage = app_.engineStatusMessage();
    status.isOnline = app_.isOnline();
    status.providerIsOffline = app_.settings().provider == ProviderKind::offline;
    status.rewriteConfigured = app_.rewriteConfigured();
    status.hotkeyLabel = app_.settings().hotkeyLabel();
    status.tapToToggle = app_.settings().tapToToggle;
    lamp_->setKind(PanelContent::lampKind(status));
    setInked(*title_, qt(PanelContent::title(status)), Foreground::primary());
    setInked(*subtitle_, qt(PanelContent::subtitle(status)), DS::ink3());
    // The speech model's help, or else the English model's, under a line that names it.
    std::optional<std::string> help;
    // A missing speech model goes first: while the status names one, the English model's help is
    // not asked for. Otherwise that help appears in the idle state alone and leaves the header
    // during recording and processing.
    if (PanelContent::namesMissingModel(status)) help = app_.speechModelHelp();
    else if (const auto english = app_.englishModelHelp(); english && status.activity == DictationActivity::idle)
        help = L10n::tr("英文增强模型没装好，先不做英文增强。") + "\n" + *english;
    if (help) setInked(*modelHelp_, qt(*help), DS::ink2());
    modelHelp_->setVisible(help.has_value());
}

void MenuBarPanel::makeFigures(QVBoxLayout& column) {
    figuresRow_ = new QHBoxLayout;
    figuresRow_->setSpacing(0);
    column.addLayout(figuresRow_);
}

void MenuBarPanel::refreshFigures() {
    const auto figures = PanelContent::figures(today_, L10n::integer(today_.words));
    while (figures_.size() < figures.size()) {
        // The test for the first cell is made before the new one is added, so just the leftmost
        // cell goes without a rule. Cells are made on the first call and reused later.
        figures_.push_back(new FigureCell(figures_.empty()));
        figuresRow_->addWidget(figures_.back(), 1);
    }
    // The cast holds because this method puts nothing but FigureCell objects into the list.
    for (std::size_t index = 0; index < figures.size(); ++index)
        static_cast<FigureCell*>(figures_[index])->setFigure(figures[index]);
}

void MenuBarPanel::makeLastCard(QVBoxLayout& column) {
    // The card and the divider under it share this container, so hiding it removes both and leaves
    // no stray line above the rows.
    lastCard_ = new QWidget;
    auto* outer = new QVBoxLayout(lastCard_);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* card = new QWidget;
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(10, 10, 10, 10);
    inside->setSpacing(6);
    auto* top = new QHBoxLayout;
    // Beside the button, on two lines where a language needs them.
    lastCaption_ = new ToneLabel(QString(), DS::ink2(), systemFont(11.5, FontWeight::medium));
    lastCaption_->keepEveryLine();
    top->addWidget(lastCaption_, 1, Qt::AlignVCenter);
    lastCopy_ = new QPushButton(qt(L10n::tr("复制")));
    GhostButtonStyle::apply(*lastCopy_);
    connect(lastCopy_, &QPushButton::clicked, this, [this] {
        // The button can outlive the result it was drawn for, so the result is looked up at the
        // click.
        if (!app_.lastResult()) return;
        copySensitiveText(app_.lastResult()->text);
        copied_ = true;
        // Each copy sets its own reset, and a reset only ever turns the label back.
        QTimer::singleShot(1200, this, [this] {
            copied_ = false;
            refreshLastCard();
        });
        refreshLastCard();
    });
    top->addWidget(lastCopy_);
    inside->addLayout(top);
    lastText_ = label(systemFont(12.5), 2);
    inside->addWidget(lastText_);
    outer->addWidget(card);
    outer->addWidget(new Divider);
    column.addWidget(lastCard_);
}

void MenuBarPanel::refreshLastCard() {
    // Hidden first, then left early: everything below dereferences the last result.
    lastCard_->setVisible(app_.lastResult().has_value());
    if (!app_.lastResult()) return;
    const HistoryItem& item = *app_.lastResult();
    std::string caption = L10n::tr("上一条");
    // Optional parts are left out together with their separator: a stored result without an
    // application name shows just the heading and the latency.
    if (item.appName) caption += " · " + *item.appName;
    caption += " · " + L10n::decimal(item.latencySeconds, 1) + "s";
    if (!app_.lastResultStored()) caption += " · " + L10n::tr("未存进历史");
    lastCaption_->setText(qt(caption));
    lastCopy_->setText(qt(copied_ ? L10n::tr("已复制") : L10n::tr("复制")));
    setInked(*lastText_, qt(item.text), Foreground::primary());
}

// Gathers from the model, the settings, the engine and the updater what PanelContent::rows() needs
// to choose the rows, so that choice reads no live object itself.
PanelContent::RowFacts MenuBarPanel::rowFacts() const {
    PanelContent::RowFacts facts;
    facts.activity = model_.activity();
    facts.hotkeyLabel = app_.settings().hotkeyLabel();
    facts.tapToToggle = app_.settings().tapToToggle;
    facts.doubleTapHandsFree = app_.settings().doubleTapHandsFree;
    facts.engineFailed = app_.engineFailed();
    facts.selection = model_.selection();
    facts.selectionPending = model_.selectionPending();
    facts.addedTerm = model_.addedTerm();
    facts.recoverableSeconds = model_.recoverableSeconds();
    facts.updaterConfigured = updater_.isConfigured();
    facts.updaterCanCheck = updater_.canCheck();
    facts.waitingVersion = updater_.waitingVersion();
    return facts;
}

// Each row keeps its widget: the rows that apply are put in their order and shown, the others hidden.
void MenuBarPanel::refreshRows() {
    const RowFacts facts = rowFacts();
    std::vector<QWidget*> shown;
    // Counts the dividers used in this pass. It starts at zero each time, so the same divider
    // widgets are handed out again from the first.
    std::size_t dividers = 0;
    // Widgets missing so far are made here and appended to the layout, before the loop below
    // settles the order.
    for (const Row& row : PanelContent::rows(facts)) shown.push_back(&rowWidget(row, dividers));
    for (std::size_t index = 0; index < shown.size(); ++index) {
        // A widget already in its place is left alone. With A, B, C in the layout and A, C wanted,
        // A stays, C moves from 2 to 1 and B is pushed to 2, where the last loop hides it.
        if (rows_->indexOf(shown[index]) != static_cast<int>(index)) {
            rows_->removeWidget(shown[index]);
            rows_->insertWidget(static_cast<int>(index), shown[index]);
        }
        shown[index]->show();
    }
    // The wanted rows now fill the first places, so whatever follows belongs to rows that do not
    // apply. They stay in the layout for later use.
    for (int index = static_cast<int>(shown.size()); index < rows_->count(); ++index)
        if (QWidget* widget = rows_->itemAt(index)->widget()) widget->hide();
}

QWidget& MenuBarPanel::rowWidget(const Row& row, std::size_t& dividers) {
    switch (row.kind) {
    case Row::Kind::divider:
        // Dividers are interchangeable and taken by count: when two exist and a third is asked
        // for, the count equals the size and one more is made.
        if (dividers == dividers_.size()) {
            dividers_.push_back(new RowDivider);
            rows_->addWidget(dividers_.back());
        }
        return *dividers_[dividers++];
    case Row::Kind::offlineSwitch: {
        if (!offlineLine_) {
            offlineLine_ = new QWidget;
            auto* line = new QHBoxLayout(offlineLine_);
            line->setContentsMargins(10, 4, 10, 4);
            line->addWidget(label(systemFont(13)));
            line->addStretch();
            offlineSwitch_ = new Switch(false);
            connect(offlineSwitch_, &Switch::toggled, this, [this](bool on) {
                // The settings are copied whole, changed in one field and handed back, so the
                // other settings keep their values.
                TarvishSettings settings = app_.settings();
                settings.provider = on ? ProviderKind::offline : model_.providerBeforeOffline();
                // The earlier provider is remembered before setSettings(), while the application
                // still holds it. Turning the switch on with provider A stores A and sets offline;
                // turning it off sets A again.
                if (on) model_.setProviderBeforeOffline(app_.settings().provider);
                app_.setSettings(settings);
            });
            line->addWidget(offlineSwitch_);
            rows_->addWidget(offlineLine_);
        }
        // The line holds a single label, so the first one found is its title.
        setInked(*offlineLine_->findChild<QLabel*>(), qt(row.title), Foreground::primary());
        offlineSwitch_->setAccessibleName(qt(row.title));
        // Setting the switch from the settings must not look like a user's click: without the
        // blocker, toggled would run the handler above and write the settings from within a
        // refresh.
        const QSignalBlocker quiet(offlineSwitch_);
        offlineSwitch_->setChecked(app_.settings().provider == ProviderKind::offline);
        // Setting an unchanged state does not repaint the switch, yet its colours may have changed
        // with the appearance.
        offlineSwitch_->update();
        return *offlineLine_;
    }
    case Row::Kind::command: break;
    }
    // A first lookup adds an empty entry, which the test below fills. The action is the key, so a
    // list must not hold the same action twice: both rows would share one widget, and the later
    // place would win.
    auto& button = commands_[row.action];
    if (!button) {
        button = new CommandRow(row);
        // The action is captured by value, since the row is a reference that need not last beyond
        // this call.
        connect(button, &QAbstractButton::clicked, this, [this, action = row.action] { run(action); });
        rows_->addWidget(button);
    }
    // Reused buttons need this on each pass, because the title, the hint, the dot and the enabled
    // state can change while the action stays the same.
    static_cast<CommandRow*>(button)->setRow(row);
    return *button;
}

void MenuBarPanel::run(Action action) {
    switch (action) {
    case Action::toggleDictation: return actions_.toggleDictation();
    case Action::retryModel: return app_.prepareEngines();
    case Action::addTerm:
        // A copy, so the term stays intact if adding it changes the selection. While a read is
        // pending the selection is empty and nothing is added.
        if (const auto term = model_.selection()) {
            app_.addTerms({*term}, TermOrigin::Source::manual, {});
            // Recorded in the panel's model, from where it reaches the rows through rowFacts() at
            // the refresh this sets off.
            model_.setAddedTerm(*term);
        }
        return;
    case Action::recover: return actions_.recover();
    case Action::openHome:
    case Action::openHistory:
    // The three share one callback, which receives the action to tell which window is meant.
    case Action::openSettings: return actions_.open(action);
    case Action::checkForUpdates: return actions_.checkForUpdates();
    case Action::quit: return actions_.quit();
    }
}

QStringList MenuBarPanel::texts() const {
    QStringList texts;
    // The texts come in the order of the widget tree, which can differ from the order on screen
    // once rows have moved in the layout. The offline switch has no text and adds an empty string
    // when its row is shown.
    for (const QWidget* widget : findChildren<QWidget*>()) {
        // Visibility is asked relative to the panel, so the answer is the same before the panel
        // itself has been shown.
        if (!widget->isVisibleTo(this)) continue;
        if (const auto* text = qobject_cast<const QLabel*>(widget)) texts << text->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) texts << button->text();
        else if (const auto* caption = dynamic_cast<const PaddedText*>(widget)) texts << caption->text();
    }
    return texts;
}

bool MenuBarPanel::click(const QString& title) {
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        // The first visible match decides. Both cards have a copy button with the same title:
        // while a text is pending its button comes first in the tree, otherwise its card is hidden
        // and the last result's button is taken.
        if (button->text() != title || !button->isVisibleTo(this)) continue;
        // A disabled match ends the search with false, so a true result means that a button was
        // really clicked.
        if (!button->isEnabled()) return false;
        button->click();
        return true;
    }
    return false;
}

} // namespace tarvish
