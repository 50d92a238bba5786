#pragma once

#include "Tarvish/MainWindow/HistoryRowModel.h"
#include "TarvishCore/Support/Executor.h"
#include "TarvishCore/Support/Lifetime.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class AppModel;
class MainThreadExecutor;

// The home page without its widgets: the greeting and tips, the searchable history list read a page at
// a time, and the actions each row gets. Main thread only; the list is read and entries are cleaned up
// again off it.
class HomeModel final : public QObject {
    Q_OBJECT
public:
    // `background` runs a task off the main thread (each on its own).
    HomeModel(AppModel& app, MainThreadExecutor& main, std::function<void(Task)> background, QObject* parent = nullptr);
    ~HomeModel() override;

    struct Tip {
        std::vector<std::string> keys;
        std::string title, detail;
    };
    std::string title() const;
    std::string subtitle() const;
    std::vector<Tip> tips() const;

    const std::vector<HistoryItem>& items() const { return items_; }
    const std::string& query() const { return query_; }
    int shown() const { return shown_; }
    // Sets the search text, as typed, and reads the list again.
    void setQuery(std::string query);
    bool canShowMore() const { return static_cast<int>(items_.size()) >= shown_; }
    // 100 entries more.
    void showMore();
    // The line shown instead of the list when it is empty; none while it holds entries.
    std::optional<std::string> emptyText() const;
    // Reads the newest `shown` entries matching the query. Reads may overlap: a read started earlier
    // never replaces the list of one started later.
    void reload();

    bool canRedo(const HistoryItem& item) const;
    // Cleans the raw transcript up again with the current options; `done` runs on the main thread.
    void redo(const HistoryItem& item, std::function<void(RedoResult)> done);
    // What the page hands the row of `item`.
    HistoryRowModel::Actions actionsFor(const HistoryItem& item);
    // The entry's recording, when it has one that exists.
    std::optional<std::filesystem::path> audioOf(const HistoryItem& item) const;
    // Stored in this run without the recording it came with.
    bool recordingNotKept(const std::string& id) const;
    bool learns() const;

    static constexpr int firstPage = 60;
    static constexpr int pageStep = 100;

signals:
    // The list or the query changed.
    void itemsChanged();
    // The dictation key or the learning switch changed: the texts are due for a rebuild and the rows for
    // new actions.
    void settingsChanged();

private:
    void rate(const HistoryItem& item, int rating);

    AppModel& app_;
    MainThreadExecutor& main_;
    std::function<void(Task)> background_;
    std::vector<HistoryItem> items_;
    std::string query_;
    int shown_ = firstPage;
    // Each read carries its generation; only a newer read than the one on show replaces the list.
    std::uint64_t reloadGeneration_ = 0;
    std::uint64_t shownGeneration_ = 0;
    std::optional<std::string> lastResultID_;
    Lifetime lifetime_;
};

} // namespace tarvish
