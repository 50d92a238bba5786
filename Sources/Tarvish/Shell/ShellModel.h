#pragma once

#include "TarvishCore/Storage/HistoryItem.h"
#include "TarvishCore/Storage/HistoryReports.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Storage/VocabularyMemory.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// What the shell reads and asks of the application model: the launch decision, the panel's state and
// its actions. Main thread only; `changed` follows any change of what it reads.
class ShellModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const TarvishSettings& settings() const = 0;
    virtual void setSettings(const TarvishSettings& settings) = 0;

    // Microphone authorised and accessibility trusted, as last read.
    virtual bool microphoneAuthorized() const = 0;
    virtual bool accessibilityTrusted() const = 0;
    // The microphone status as the launch line writes it (0 not determined … 3 authorised).
    virtual int microphoneStatus() const = 0;
    // Reads the permissions again.
    virtual void refreshPermissions() = 0;
    // The model's first read of the permissions has answered: until then the two above say nothing.
    virtual bool permissionsKnown() const = 0;

    virtual bool engineReady() const = 0;
    // Why a dictation cannot start now, localised; shown while the engine is not ready.
    virtual std::string engineStatusMessage() const = 0;
    // The speech model could not be installed or loaded; prepareEngines tries again.
    virtual bool engineFailed() const = 0;
    // How a user without a network brings the speech model by hand, localised; for wherever its
    // failure is named.
    virtual std::string speechModelHelp() const = 0;
    // While the English enhancement model the user wants could not be installed: how to bring it by
    // hand, localised. Nothing otherwise.
    virtual std::optional<std::string> englishModelHelp() const = 0;
    virtual bool isOnline() const = 0;
    virtual bool rewriteConfigured() const = 0;

    virtual const std::optional<std::string>& pendingText() const = 0;
    virtual void setPendingText(const std::optional<std::string>& text) = 0;
    virtual const std::optional<HistoryItem>& lastResult() const = 0;
    // False when the history could not store the last result.
    virtual bool lastResultStored() const = 0;
    // A history write failed in this run.
    virtual bool historyWriteFailing() const = 0;
    // The history lives in a temporary folder: until the next start, or, when the disk was full, until
    // "History" has room again and the run's entries are carried there.
    virtual bool historyInTemporaryFolder() const = 0;
    virtual bool historyWaitsForRoom() const = 0;

    // Today's figures of the history since `start`, counted off the GUI thread; `done` runs on it.
    virtual void todayStats(std::chrono::system_clock::time_point start, std::function<void(HistoryStats)> done) = 0;
    virtual std::vector<std::string> addTerms(const std::vector<std::string>& terms, TermOrigin::Source source,
                                              const std::vector<std::string>& evidence) = 0;

    virtual void prepareEngines() = 0;
    // The helper is in use for the length of a dictation: the idle release waits for its end.
    virtual void setEngineInUse(bool inUse) = 0;
    virtual void applyAppearance() = 0;

    // Hooks the shell sets at launch.
    std::function<void()> onDockPolicyChange;

signals:
    void changed();
    // A dictation was added to the history, or history was removed.
    void historyChanged();
};

} // namespace tarvish
