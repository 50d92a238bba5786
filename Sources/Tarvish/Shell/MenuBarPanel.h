#pragma once

#include "Tarvish/Shell/PanelContent.h"
#include "TarvishCore/Storage/HistoryReports.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class QVBoxLayout;

namespace tarvish {

class AppUpdater;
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
// result and the command rows, 320 pixels wide. It rebuilds itself on every change of its models but the
// selection, whose row it updates in place.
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
    void rebuild();
    void addHeader(QVBoxLayout& column);
    void addFigures(QVBoxLayout& column);
    void addPendingCard(QVBoxLayout& column, const std::string& text);
    void addLastCard(QVBoxLayout& column);
    void addRows(QVBoxLayout& column);
    PanelContent::RowFacts rowFacts() const;
    // Puts the model's selection into its row without rebuilding the others.
    void showSelection();
    void run(PanelContent::Action action);

    ShellModel& app_;
    MenuBarModel& model_;
    AppUpdater& updater_;
    MenuBarActions actions_;
    HistoryStats today_;
    // Which count of today's figures is the newest, so that an older answer never replaces it.
    int todayGeneration_ = 0;
    bool copied_ = false;
    QWidget* content_ = nullptr;
    QAbstractButton* selectionRow_ = nullptr; // in content_, while it has one
    bool rebuildQueued_ = false;
};

} // namespace tarvish
