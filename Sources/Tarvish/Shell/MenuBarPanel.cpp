#include "Tarvish/Shell/MenuBarPanel.h"

#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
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
#include <QTimer>

namespace tarvish {

namespace {

using PanelContent::Action;
using PanelContent::Row;

QString qt(const std::string& text) { return QString::fromStdString(text); }

QLabel* label(const QString& text, const QFont& font, const ViewColor& color, int maxLines = 1) {
    auto* widget = new PlainLabel(text);
    widget->setFont(font);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color.resolved());
    widget->setPalette(palette);
    if (maxLines > 1) {
        widget->setWordWrap(true);
        widget->setMaximumHeight(QFontMetrics(font).lineSpacing() * maxLines);
        widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    return widget;
}

// A hairline across the panel.
class Divider final : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), DS::line().resolved()); }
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
    FigureCell(const PanelContent::Figure& figure, bool first) : first_(first) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(3);
        column->addWidget(new SpecLabel(qt(figure.caption), DS::ink2()));
        auto* value = new QHBoxLayout;
        value->setSpacing(3);
        value->addWidget(label(qt(figure.value), systemFont(17, FontWeight::semibold, FontDesign::monospaced),
                               Foreground::primary()), 0, Qt::AlignBaseline);
        if (figure.unit) value->addWidget(new SpecLabel(qt(*figure.unit), DS::ink2()), 0, Qt::AlignBottom);
        value->addStretch();
        column->addLayout(value);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!first_) QPainter(this).fillRect(QRect(0, 0, 1, height()), DS::line().resolved());
    }

private:
    bool first_;
};

// A command row: the title, a dot, the key hint; tinted while the pointer is over it.
class CommandRow final : public QAbstractButton {
public:
    explicit CommandRow(const Row& row) {
        setRow(row);
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(QFontMetrics(systemFont(13)).height() + 14);
    }
    void setRow(const Row& row) {
        row_ = row;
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
        QRectF box = QRectF(rect()).adjusted(10, 0, -10, 0);
        if (row_.key) {
            painter.setFont(systemFont(11.5));
            painter.setPen(DS::ink3().resolved());
            painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, qt(*row_.key));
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
        const qreal knob = height() - 3;
        painter.drawEllipse(QRectF(isChecked() ? width() - knob - 1.5 : 1.5, 1.5, knob, knob));
    }
};

} // namespace

MenuBarPanel::MenuBarPanel(ShellModel& app, MenuBarModel& model, AppUpdater& updater, MenuBarActions actions,
                           QWidget* parent)
    : QWidget(parent), app_(app), model_(model), updater_(updater), actions_(std::move(actions)) {
    setFixedWidth(320);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    for (QObject* source : {static_cast<QObject*>(&app_), static_cast<QObject*>(&model_),
                            static_cast<QObject*>(&updater_), static_cast<QObject*>(&Appearance::shared())}) {
        // Several changes in one turn of the event loop give one rebuild.
        const auto queue = [this] {
            if (rebuildQueued_) return;
            rebuildQueued_ = true;
            QTimer::singleShot(0, this, [this] { rebuild(); });
        };
        if (source == &app_) connect(&app_, &ShellModel::changed, this, queue);
        if (source == &model_) connect(&model_, &MenuBarModel::changed, this, queue);
        if (source == &updater_) connect(&updater_, &AppUpdater::changed, this, queue);
        if (source == &Appearance::shared()) connect(&Appearance::shared(), &Appearance::changed, this, queue);
    }
    connect(&model_, &MenuBarModel::selectionChanged, this, &MenuBarPanel::showSelection);
    connect(&app_, &ShellModel::historyChanged, this, &MenuBarPanel::refreshToday);
    rebuild();
    refreshToday();
}

void MenuBarPanel::refreshToday() {
    const int generation = ++todayGeneration_;
    const QDateTime midnight = QDate::currentDate().startOfDay();
    const auto start = std::chrono::system_clock::time_point(std::chrono::milliseconds(midnight.toMSecsSinceEpoch()));
    app_.todayStats(start, [this, alive = QPointer<MenuBarPanel>(this), generation](HistoryStats stats) {
        if (!alive || generation != todayGeneration_) return;
        today_ = stats;
        rebuild();
    });
}

void MenuBarPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // The panel floats over whatever lies below it: a hairline keeps its edge.
    painter.setPen(DS::line().resolved());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void MenuBarPanel::rebuild() {
    rebuildQueued_ = false;
    selectionRow_ = nullptr;
    delete content_;
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);
    if (app_.pendingText()) addPendingCard(*column, *app_.pendingText());
    addHeader(*column);
    column->addWidget(new Divider);
    addFigures(*column);
    column->addWidget(new Divider);
    if (app_.lastResult()) addLastCard(*column);
    addRows(*column);
    adjustSize();
}

void MenuBarPanel::addPendingCard(QVBoxLayout& column, const std::string& text) {
    auto* card = new Card(DS::warn().withOpacity(0.12));
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(10, 10, 10, 10);
    inside->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->addWidget(new SpecLabel(qt(L10n::tr("没找到输入框 · 待复制")), DS::warn()));
    top->addStretch();
    auto* copy = new QPushButton(qt(L10n::tr("复制")));
    GlowButtonStyle::apply(*copy);
    connect(copy, &QPushButton::clicked, this, [this, text] {
        copySensitiveText(text);
        app_.setPendingText(std::nullopt);
    });
    top->addWidget(copy);
    inside->addLayout(top);
    inside->addWidget(label(qt(text), systemFont(12.5), Foreground::primary(), 3));
    column.addWidget(card);
    column.addSpacing(6);
}

void MenuBarPanel::addHeader(QVBoxLayout& column) {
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

    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 10, 10, 12);
    header->setSpacing(10);
    header->addWidget(new Lamp(PanelContent::lampKind(status)), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(qt(PanelContent::title(status)), systemFont(13, FontWeight::semibold), Foreground::primary()));
    texts->addWidget(label(qt(PanelContent::subtitle(status)), systemFont(11.5), DS::ink3(), 4));
    header->addLayout(texts, 1);
    column.addLayout(header);
}

void MenuBarPanel::addFigures(QVBoxLayout& column) {
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    const std::string words = L10n::integer(today_.words);
    bool first = true;
    for (const auto& figure : PanelContent::figures(today_, words)) {
        row->addWidget(new FigureCell(figure, first), 1);
        first = false;
    }
    column.addLayout(row);
}

void MenuBarPanel::addLastCard(QVBoxLayout& column) {
    const HistoryItem& item = *app_.lastResult();
    auto* card = new QWidget;
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(10, 10, 10, 10);
    inside->setSpacing(6);
    auto* top = new QHBoxLayout;
    std::string caption = L10n::tr("上一条");
    if (item.appName) caption += " · " + *item.appName;
    caption += " · " + L10n::decimal(item.latencySeconds, 1) + "s";
    if (!app_.lastResultStored()) caption += " · " + L10n::tr("未存进历史");
    top->addWidget(new SpecLabel(qt(caption), DS::ink2()));
    top->addStretch();
    auto* copy = new QPushButton(qt(copied_ ? L10n::tr("已复制") : L10n::tr("复制")));
    GhostButtonStyle::apply(*copy);
    connect(copy, &QPushButton::clicked, this, [this, text = item.text] {
        copySensitiveText(text);
        copied_ = true;
        // Each copy sets its own reset, and a reset only ever turns the label back.
        QTimer::singleShot(1200, this, [this] {
            copied_ = false;
            rebuild();
        });
        rebuild();
    });
    top->addWidget(copy);
    inside->addLayout(top);
    inside->addWidget(label(qt(item.text), systemFont(12.5), Foreground::primary(), 2));
    column.addWidget(card);
    column.addWidget(new Divider);
}

PanelContent::RowFacts MenuBarPanel::rowFacts() const {
    PanelContent::RowFacts facts;
    facts.activity = model_.activity();
    facts.hotkeyLabel = app_.settings().hotkeyLabel();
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

void MenuBarPanel::showSelection() {
    const auto row = PanelContent::selectionRow(rowFacts());
    // A row that is not there yet is built while the panel opens, before it shows.
    if (row && !selectionRow_) return rebuild();
    if (!selectionRow_) return;
    if (row) static_cast<CommandRow*>(selectionRow_)->setRow(*row);
    selectionRow_->setVisible(row.has_value());
    adjustSize();
}

void MenuBarPanel::addRows(QVBoxLayout& column) {
    column.addSpacing(4);
    for (const Row& row : PanelContent::rows(rowFacts())) {
        switch (row.kind) {
        case Row::Kind::divider:
            column.addSpacing(4);
            column.addWidget(new Divider);
            column.addSpacing(4);
            break;
        case Row::Kind::offlineSwitch: {
            auto* line = new QHBoxLayout;
            line->setContentsMargins(10, 4, 10, 4);
            line->addWidget(label(qt(row.title), systemFont(13), Foreground::primary()));
            line->addStretch();
            auto* toggle = new Switch(app_.settings().provider == ProviderKind::offline);
            toggle->setAccessibleName(qt(row.title));
            connect(toggle, &Switch::toggled, this, [this](bool on) {
                TarvishSettings settings = app_.settings();
                settings.provider = on ? ProviderKind::offline : model_.providerBeforeOffline();
                if (on) model_.setProviderBeforeOffline(app_.settings().provider);
                app_.setSettings(settings);
            });
            line->addWidget(toggle);
            column.addLayout(line);
            break;
        }
        case Row::Kind::command: {
            auto* button = new CommandRow(row);
            connect(button, &QAbstractButton::clicked, this, [this, action = row.action] { run(action); });
            if (row.action == Action::addTerm) selectionRow_ = button;
            column.addWidget(button);
            break;
        }
        }
    }
    column.addSpacing(4);
}

void MenuBarPanel::run(Action action) {
    switch (action) {
    case Action::toggleDictation: return actions_.toggleDictation();
    case Action::retryModel: return app_.prepareEngines();
    case Action::addTerm:
        if (const auto term = model_.selection()) {
            app_.addTerms({*term}, TermOrigin::Source::manual, {});
            model_.setAddedTerm(*term);
        }
        return;
    case Action::recover: return actions_.recover();
    case Action::openHome:
    case Action::openHistory:
    case Action::openSettings: return actions_.open(action);
    case Action::checkForUpdates: return actions_.checkForUpdates();
    case Action::quit: return actions_.quit();
    }
}

QStringList MenuBarPanel::texts() const {
    QStringList texts;
    for (const QWidget* widget : content_->findChildren<QWidget*>()) {
        if (const auto* text = qobject_cast<const QLabel*>(widget)) texts << text->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) texts << button->text();
        else if (const auto* caption = dynamic_cast<const PaddedText*>(widget)) texts << caption->text();
    }
    return texts;
}

bool MenuBarPanel::click(const QString& title) {
    for (QAbstractButton* button : content_->findChildren<QAbstractButton*>()) {
        if (button->text() != title) continue;
        if (!button->isEnabled()) return false;
        button->click();
        return true;
    }
    return false;
}

} // namespace tarvish
