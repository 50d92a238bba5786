#pragma once

#include "TarvishCore/Platform/Workspace.h"
#include "TarvishCore/Support/Executor.h"
#include "TarvishCore/Support/Lifetime.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class AppModel;
struct TarvishSettings;

// The privacy and data page without its view: what goes to the cleanup service, the applications whose
// text is never read, learning, how long history and recordings stay, clearing history and habits, and
// the backup export and import. Settings are written through the application model at once; the page
// keeps only the history offer it read. Whether a backup action runs, and the note of the last one, are
// the application model's: its backupChanged signal tells of them. Main thread only.
class PrivacyTabModel {
public:
    struct Application {
        std::string identifier;
        std::string name;
        bool operator==(const Application&) const = default;
    };
    struct RetentionChoice {
        std::string label;
        std::optional<std::int64_t> value; // none: forever, or no limit
    };
    struct Services {
        MainThreadExecutor& main;
        // Runs a backup export or import away from the main thread.
        std::function<void(Task)> background;
        std::function<std::vector<RunningApplication>()> runningApplications;
        // The name an application's desktop entry gives it.
        std::function<std::optional<std::string>(const std::string& identifier)> displayName;
        // This application's own identifier, never offered for exclusion.
        std::string ownIdentifier;
    };

    PrivacyTabModel(AppModel& app, Services services);
    ~PrivacyTabModel();

    // When the page comes into view, and whenever the model's vocabulary counter moved; the offer is
    // counted off the main thread, and only the latest read replaces it. Once read, it is read again
    // whenever the model measures the history anew.
    void readHistoryOffer();

    bool sendContext() const;
    void setSendContext(bool on);
    // The "添加…" menu: running applications by name, this one left out, each identifier once.
    std::vector<Application> runningApps() const;
    // The excluded applications in stored order, named by their desktop entries where one exists.
    std::vector<Application> excluded() const;
    void exclude(const std::string& identifier);
    void include(const std::string& identifier);

    bool learnFromEdits() const;
    void setLearnFromEdits(bool on);
    bool learnByReadingScreen() const;
    void setLearnByReadingScreen(bool on);
    const std::optional<int>& historyOffer() const { return historyOffer_; }
    // The two lines of the offer row.
    std::vector<std::string> historyOfferLines() const;
    void answerHistoryOffer(bool learn);

    static std::vector<RetentionChoice> historyChoices();
    static std::vector<RetentionChoice> audioDayChoices();
    static std::vector<RetentionChoice> audioCapChoices();
    std::optional<std::int64_t> historyDays() const;
    void setHistoryDays(std::optional<std::int64_t> days);
    bool showsForeverWarning() const;
    bool keepAudio() const;
    void setKeepAudio(bool on);
    std::optional<std::int64_t> audioDays() const;
    void setAudioDays(std::optional<std::int64_t> days);
    std::optional<std::int64_t> audioCapMB() const;
    void setAudioCapMB(std::optional<std::int64_t> megabytes);

    // Every history row and recording, at once and without asking; then a forced maintenance pass.
    void clearAllHistory();
    std::int64_t habitsCount() const;
    std::string clearHabitsTitle() const;
    void clearHabits();

    // The file name the save dialog proposes, dated in UTC.
    static std::string backupFileName(std::chrono::system_clock::time_point now);
    // The export and import run away from the main thread, one at a time; meanwhile `busy` says which
    // one runs and both buttons are disabled. Asked for while one runs, they do nothing.
    void exportTo(const std::filesystem::path& file);
    void importFrom(const std::filesystem::path& file);
    const std::optional<std::string>& busy() const;
    const std::optional<std::string>& migrationNote() const;

    // Told when the offer the page holds changed.
    std::function<void()> onChange;

private:
    void edit(const std::function<void(TarvishSettings&)>& change);
    void changed() const;
    // Runs `work` in the background unless a backup action runs, and hands its note to the application
    // model on the main thread, whether the page is still there or not.
    void runBackup(std::string progress, std::function<std::function<std::string()>()> work);

    AppModel& app_;
    Services services_;
    std::optional<int> historyOffer_;
    bool offerRead_ = false;
    std::uint64_t offerGeneration_ = 0;
    QObject connections_; // the signal connections end with this object
    Lifetime lifetime_;
};

} // namespace tarvish
