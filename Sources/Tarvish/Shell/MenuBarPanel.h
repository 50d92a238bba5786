#pragma once

#include "Tarvish/Shell/PanelContent.h"
#include "TarvishCore/Storage/HistoryReports.h"

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarvish {

class AppUpdater;
class Lamp;
class PlainLabel;
class ToneLabel;
class MenuBarModel;
class ShellModel;

// The panel's actions; the shell builds them.
struct MenuBarActions {
    std::function<void()> toggleDictation;
    std::function<void()> recover;
    std::function<void(PanelContent::Action open)> open; // openHome, openHistory or openSettings
    std::function<void()> checkForUpdates;
    std::function<void()> quit;
};

// The panel under the status icon: a waiting result, the status header, today's figures, the last
// result and the command rows, 320 pixels wide. Its parts are made once and change in place on every
// change of its models, so that an open panel keeps its window, its focus and the row under the pointer.
class MenuBarPanel final : public QWidget {
    Q_OBJECT
public:
    MenuBarPanel(ShellModel& app, MenuBarModel& model, AppUpdater& updater, MenuBarActions actions,
                 QWidget* parent = nullptr);

    // Counts today's figures again, off the GUI thread; the panel shows them when they arrive.
    void refreshToday();
    const HistoryStats& today() const { return today_; }
    // The texts the panel shows now, top to bottom, for tests.
    QStringList texts() const;
    // Runs the row whose title is `title`, as a click does; false when there is none or it is disabled.
    bool click(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void makePendingCard(QVBoxLayout& column);
    void makeHeader(QVBoxLayout& column);
    void makeFigures(QVBoxLayout& column);
    void makeLastCard(QVBoxLayout& column);
    void refresh();
    void refreshPendingCard();
    void refreshHeader();
    void refreshFigures();
    void refreshLastCard();
    void refreshRows();
    QWidget& rowWidget(const PanelContent::Row& row, std::size_t& dividers);
    PanelContent::RowFacts rowFacts() const;
    void run(PanelContent::Action action);

    ShellModel& app_;
    MenuBarModel& model_;
    AppUpdater& updater_;
    MenuBarActions actions_;
    HistoryStats today_;
    // Which count of today's figures is the newest, so that an older answer never replaces it.
    int todayGeneration_ = 0;
    bool copied_ = false;
    bool refreshQueued_ = false;

    QWidget* pendingCard_ = nullptr;
    QLabel* pendingText_ = nullptr;
    Lamp* lamp_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    PlainLabel* modelHelp_ = nullptr;
    QHBoxLayout* figuresRow_ = nullptr;
    std::vector<QWidget*> figures_; // its cells
    QWidget* lastCard_ = nullptr;
    ToneLabel* lastCaption_ = nullptr;
    QPushButton* lastCopy_ = nullptr;
    QLabel* lastText_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    // The rows made so far, each kept for as long as the panel lives and shown while it applies.
    std::map<PanelContent::Action, QAbstractButton*> commands_;
    std::vector<QWidget*> dividers_;
    QWidget* offlineLine_ = nullptr;
    QAbstractButton* offlineSwitch_ = nullptr;
};
} // namespace tarvish
