#pragma once

#include "Tarvish/App/EngineState.h"
#include "Tarvish/App/Permissions.h"
#include "Tarvish/App/PhoneMic.h"
#include "Tarvish/App/StorageUsage.h"
#include "TarvishCore/Audio/AudioDevices.h"
#include "TarvishCore/Isolation/VoiceIsolationDecision.h"
#include "TarvishCore/Isolation/VoiceProfile.h"
#include "TarvishCore/Models/DownloadFailure.h"
#include "TarvishCore/Models/ModelManager.h"
#include "TarvishCore/Platform/LoginItem.h"
#include "TarvishCore/Platform/MemoryPressure.h"
#include "TarvishCore/Platform/SystemEvents.h"
#include "TarvishCore/Rewrite/DictationContext.h"
#include "TarvishCore/Storage/DictionarySync.h"
#include "TarvishCore/Storage/HistoryItem.h"
#include "TarvishCore/Storage/HistoryStore.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Storage/VocabularyMemory.h"
#include "TarvishCore/Support/Lifetime.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvish {

class AudioHardware;
class Clock;
class CorrectionMemory;
class DictationEngine;
class HTTPSession;
class MainThreadExecutor;
class RemoteEngine;
class Rewriter;
class SerialQueue;
class Timer;
class UserDefaults;
struct EngineOptions;

// The hub of the running application: it owns every long-lived store and service (model store, history,
// memories, dictionary-sync state, rewriter and text pipeline, engine client, phone microphone), holds the
// settings and publishes the state that the windows, the panel, the HUD and the dictation controller show.
// It lives on the GUI thread; work that may block runs on threads of its own and comes back to the GUI
// thread before it writes a member. Observers hear of a change after it happened (Qt's way), never before.
class AppModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarvish::TarvishSettings settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(tarvish::EngineState engineState READ engineState NOTIFY engineStateChanged)
    Q_PROPERTY(tarvish::EngineState whisperState READ whisperState NOTIFY whisperStateChanged)
    Q_PROPERTY(std::optional<tarvish::ModelManager::Progress> download READ download NOTIFY downloadChanged)
    Q_PROPERTY(std::optional<tarvish::HistoryItem> lastResult READ lastResult WRITE setLastResult NOTIFY lastResultChanged)
    Q_PROPERTY(std::optional<std::string> pendingText READ pendingText WRITE setPendingText NOTIFY pendingTextChanged)
    Q_PROPERTY(bool triggerDown READ triggerDown WRITE setTriggerDown NOTIFY triggerDownChanged)
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY isOnlineChanged)
    Q_PROPERTY(bool triggerSeen READ triggerSeen WRITE setTriggerSeen NOTIFY triggerSeenChanged)
    Q_PROPERTY(tarvish::Permissions permissions READ permissions WRITE setPermissions NOTIFY permissionsChanged)
    Q_PROPERTY(qint64 vocabularyTick READ vocabularyTick NOTIFY vocabularyTickChanged)
    Q_PROPERTY(std::optional<tarvish::VoiceIsolation::Decision> lastIsolation READ lastIsolation WRITE setLastIsolation
                   NOTIFY lastIsolationChanged)
    Q_PROPERTY(std::optional<tarvish::StorageUsage> storage READ storage NOTIFY storageChanged)
    Q_PROPERTY(std::optional<tarvish::ModelManager::Progress> isolationDownload READ isolationDownload
                   NOTIFY isolationDownloadChanged)
    Q_PROPERTY(std::optional<tarvish::DownloadFailure> isolationFailure READ isolationFailure
                   NOTIFY isolationFailureChanged)
    Q_PROPERTY(std::vector<tarvish::VoiceProfile> voiceProfiles READ voiceProfiles NOTIFY voiceProfilesChanged)
    Q_PROPERTY(qint64 learningTick READ learningTick NOTIFY learningTickChanged)
    Q_PROPERTY(bool modelsResident READ modelsResident NOTIFY modelsResidentChanged)
    Q_PROPERTY(std::optional<std::filesystem::path> historyFallback READ historyFallback NOTIFY historyFallbackChanged)
    Q_PROPERTY(std::optional<std::string> settingsSaveFailure READ settingsSaveFailure NOTIFY settingsSaveFailureChanged)
    Q_PROPERTY(std::optional<std::string> historyWriteFailure READ historyWriteFailure
                   NOTIFY historyWriteFailureChanged)

public:
    using Done = std::function<void()>;
    using MaintenanceReport = HistoryStore::MaintenanceReport;

    // The microphone the user chose, as the settings and the voice page know it.
    struct Input {
        std::string uid;
        std::string name;
        AudioDevices::Kind kind;
        bool operator==(const Input&) const = default;
    };

    // Everything the model uses of the machine. `system()` gives the real one; tests build their own.
    struct Environment {
        std::filesystem::path supportDir;
        UserDefaults& defaults;
        MainThreadExecutor& main;
        Clock& clock;
        AudioHardware& audio;
        // The client of corvane-engine, delivering on `main`; it starts no helper until asked.
        std::function<std::unique_ptr<RemoteEngine>()> engineClient;
        ModelManager::Environment modelEnvironment;
        HTTPSession::Configuration modelSession;
        // The voice-isolation set to install; the built-in one in the application.
        IsolationManifest isolationManifest;
        // Where the private fallback folder of the history is made when "History" cannot hold it.
        std::filesystem::path privateTemporaryRoot;
        // The log folder, measured for the privacy page and trimmed by storage maintenance.
        std::filesystem::path logFolder;
        std::unique_ptr<PhoneMic> phoneMic;
        std::unique_ptr<MemoryPressure> memoryPressure; // none: no pressure events
        std::unique_ptr<WakeEvents> wake;               // none: no wake events
        std::unique_ptr<NetworkPath> network;           // none: always online
        std::unique_ptr<LoginItem> loginItem;
        std::function<Permissions()> permissions;
        // Moves keys of earlier identities and reads the stored keys; runs off the GUI thread.
        std::function<void()> loadSecrets;
        std::function<void(AppearanceMode)> applyAppearance;
        // The session of the rewriters and the model-list fetch; none: each rewriter makes its own.
        std::shared_ptr<HTTPSession> rewriteSession;
        std::shared_ptr<HTTPSession> catalogSession;
        // When start-up cannot open any history; the application ends here.
        std::function<void(const std::string& reason)> fatal;

        static Environment system(MainThreadExecutor& main);
    };

    // Builds the model and runs the start-up sequence; the work it starts finishes later.
    explicit AppModel(Environment environment, QObject* parent = nullptr);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // "Corvane" in the user's data folder; holds "History" and the memories.
    static std::filesystem::path defaultSupportDir();
    const std::filesystem::path& supportDir() const { return supportDir_; }

    // --- Published state ---

    const TarvishSettings& settings() const { return settings_; }
    // Saves a changed value and carries the change to the services that depend on it.
    void setSettings(const TarvishSettings& settings);
    const EngineState& engineState() const { return engineState_; }
    const EngineState& whisperState() const { return whisperState_; }
    const std::optional<ModelManager::Progress>& download() const { return download_; }
    const std::optional<HistoryItem>& lastResult() const { return lastResult_; }
    // `stored`: the history holds it; a dictation whose history write failed is the last result too.
    void setLastResult(const std::optional<HistoryItem>& item, bool stored = true);
    bool lastResultStored() const { return lastResultStored_; }
    // Queues a dictation's write into the history, with its recording when one is given, and then makes
    // it the last result unless that is newer, so that a read on hearing of it finds it stored. When the history answers that
    // it could not store it, the last result is marked unsaved if it is still this one; `answered` hears
    // the answer on the GUI thread (`temporaryFolder` set while the history is in its fallback folder).
    void addToHistory(const HistoryItem& item, std::vector<float> recording, std::function<void(HistoryWrite)> answered);
    // The entries of this run stored without the recording they came with, which the disk could not take.
    bool recordingNotKept(const std::string& id) const { return recordingsNotKept_.contains(id); }
    const std::optional<std::string>& pendingText() const { return pendingText_; }
    void setPendingText(const std::optional<std::string>& text);
    bool triggerDown() const { return triggerDown_; }
    void setTriggerDown(bool down);
    bool isOnline() const { return isOnline_; }
    bool triggerSeen() const { return triggerSeen_; }
    void setTriggerSeen(bool seen);
    const Permissions& permissions() const { return permissions_; }
    void setPermissions(const Permissions& permissions);
    qint64 vocabularyTick() const { return vocabularyTick_; }
    const std::optional<VoiceIsolation::Decision>& lastIsolation() const { return lastIsolation_; }
    void setLastIsolation(const std::optional<VoiceIsolation::Decision>& decision);
    const std::optional<StorageUsage>& storage() const { return storage_; }
    const std::optional<ModelManager::Progress>& isolationDownload() const { return isolationDownload_; }
    const std::optional<DownloadFailure>& isolationFailure() const { return isolationFailure_; }
    const std::vector<VoiceProfile>& voiceProfiles() const { return voiceProfiles_; }
    qint64 learningTick() const { return learningTick_; }
    // The engine helper holds its models.
    bool modelsResident() const { return modelsResident_; }
    // The private folder the history went to because "History" could not hold it; nothing normally, and
    // nothing again once a full disk had room for "History" and the run's entries were carried there.
    const std::optional<std::filesystem::path>& historyFallback() const { return historyFallback_; }
    // The temporary folder was taken because the disk was full; its entries go into "History" later.
    bool historyWaitsForRoom() const { return historyFallback_ && historyWaitsForRoom_; }
    // Why the last settings change could not be saved (it is still in effect until the application
    // ends); nothing once a save succeeded.
    const std::optional<std::string>& settingsSaveFailure() const { return settingsSaveFailure_; }
    // The database's message of the latest history write that failed in this run; nothing normally, and
    // nothing again once a later dictation was stored.
    const std::optional<std::string>& historyWriteFailure() const { return historyWriteFailure_; }
    // Which file placed by hand keeps the speech model from loading, and why; nothing once a load
    // starts. Told through `changed`.
    const std::optional<ModelFileFault>& placedModelRefusal() const { return placedModelRefusal_; }

    // --- Owned services ---

    ModelManager& models() { return *models_; }
    // Any thread; the store of the temporary folder lives on for the run once the history left it.
    HistoryStore& history() { return *sharedHistory(); }
    // For work off the main thread that may end after the model.
    std::shared_ptr<HistoryStore> sharedHistory() const {
        std::lock_guard lock(historyLock_);
        return history_;
    }
    CorrectionMemory& corrections() { return *corrections_; }
    std::shared_ptr<CorrectionMemory> sharedCorrections() const { return corrections_; }
    VocabularyMemory& vocabulary() { return *vocabulary_; }
    const DictionarySync& dictionarySync() const { return dictionarySync_; }
    Rewriter& rewriter() { return *rewriter_; }
    // For work off the main thread that may end after the model.
    std::shared_ptr<Rewriter> sharedRewriter() const { return rewriter_; }
    DictationEngine& engine() { return *engine_; }
    RemoteEngine& engines() { return *engines_; }
    PhoneMic& phoneMic() { return *phoneMic_; }
    bool harvesting() const { return harvesting_; }
    bool harvestCheckScheduled() const { return harvestCheckScheduled_; }
    bool applyingRemoteDictionary() const { return applyingRemoteDictionary_; }
    bool maintaining() const { return maintaining_; }

    // --- Hooks; an absent hook is skipped ---

    // Set where the application is put together (connectHotkeyHooks).
    std::function<void(bool suspended)> setHotkeySuspended; // the hotkey recorder suspends the monitor
    std::function<void()> onHotkeyChanged;                  // the controller re-reads the hotkey settings
    std::function<void(bool testing)> setHotkeyTesting;     // the wizard's key step: presses dictate nothing
    std::function<void()> onDockPolicyChange;               // called when showInDock changes

    // --- Engines ---

    // Installs the primary model when missing, loads it in the helper and then prepares the second
    // recognizer; `done` runs on the GUI thread when all of it is over. Returns at once while loading.
    void prepareEngines(Done done = {});
    void installWhisperIfNeeded(Done done = {});
    // After the primary model failed to install or load, its folder is looked at this often for files a
    // user places by hand, and loaded once they are whole and have not changed for the stillness.
    static constexpr std::chrono::seconds placedFilesInterval{2};
    static constexpr std::chrono::seconds placedFilesStillness{10};
    // Lets the helper load what the coming dictation needs while the user speaks.
    void warmUpForDictation();
    // Stops a helper that has been idle for the memory policy's limit.
    void releaseIfIdle();
    // The shell marks the helper in use for the length of each dictation; a release that memory
    // pressure asked for meanwhile happens when the dictation lets the helper go.
    void setEngineInUse(bool inUse);

    // --- Permissions, connectivity and services ---

    // Reads what the system allows off the GUI thread (it asks the audio server, the session bus and the
    // accessibility bus) and publishes it; a refresh asked for while one runs is answered by that one.
    // The model makes the first read when it is made.
    void refreshPermissions();
    // The first read has answered; until then `permissions()` holds defaults that say nothing.
    bool permissionsKnown() const { return permissionsKnown_; }
    // Nothing on Linux asks the user; the snapshot is refreshed.
    void requestMicrophone();
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool enabled);
    // The rewriter's back-end and model from the settings and the stored keys.
    void reloadBackend();
    bool rewriteConfigured() const;
    std::string cleanupServiceName() const;
    EngineOptions engineOptions() const;
    bool wantsWhisper() const;
    void applyAppearance();
    // Fetches the OpenRouter model list once per process (again after a failed fetch).
    void loadOpenRouterCatalog();
    static bool openRouterCatalogLoaded();

    // --- Storage ---

    // One maintenance pass; `done` gets its report. An ordinary pass asked for while another runs is
    // dropped (`done` gets nothing); a forced one ("clear all", "manual") runs right after it.
    void maintainStorage(const std::string& reason, bool force,
                         std::function<void(std::optional<MaintenanceReport>)> done = {});
    void refreshStorageUsage(Done done = {});
    // The backup export or import that runs, by the line shown meanwhile; nothing while none runs. The
    // model holds it rather than a page, so that one runs at a time however often the page is rebuilt.
    const std::optional<std::string>& backupBusy() const { return backupBusy_; }
    // The note of the backup action that ended last.
    const std::optional<std::string>& backupNote() const { return backupNote_; }
    // Marks a backup action as running; false, changing nothing, while another runs.
    bool beginBackup(std::string progress);
    void endBackup(std::string note);

    // --- Voice isolation ---

    void startIsolationDownload();
    void cancelIsolationDownload();
    void deleteIsolationModels();
    // The download size of the isolation set, "141.6 MB", in the interface language.
    static std::string isolationDownloadSize();
    void reloadVoiceProfiles();
    std::optional<VoiceProfile> voiceProfile(const std::string& device) const;
    bool hasVoiceProfile() const;
    std::optional<Input> currentInput() const;
    std::optional<std::string> isolationDevice(const std::optional<std::string>& device) const;
    bool isolationActive() const;
    // `done` gets the engine's failure, or none.
    void enrollVoice(std::vector<float> samples, const std::string& device, const std::string& name,
                     std::function<void(std::exception_ptr)> done = {});
    void deleteVoiceProfile(const std::string& device);
    void learnVoice(std::vector<float> samples, const std::string& device, const std::string& name, Done done = {});

    // --- Vocabulary learning and the phone's dictionary ---

    bool learningAvailable() const;
    void queueForLearning(const std::string& id, const std::string& text, const std::optional<DictationContext>& context,
                          const std::optional<std::string>& bundleID);
    void harvestIfDue(bool force);
    void backfillVocabularyIfNeeded();
    // How many earlier dictations the open history offer covers, counted off the GUI thread; `answered`
    // gets nothing when no offer is open.
    void readHistoryOffer(std::function<void(std::optional<int>)> answered);
    // The dictations it covers are read off the GUI thread; the offer is closed once they are queued.
    void answerHistoryOffer(bool learn);
    // The terms added to the dictionary, trimmed, in order.
    std::vector<std::string> addTerms(const std::vector<std::string>& terms, TermOrigin::Source source,
                                      const std::vector<std::string>& evidence);
    // Saves the edit, learns from it and gives the status line to show.
    void learnFromHistoryEdit(const HistoryItem& item, const std::string& edited,
                              std::function<void(std::string status)> done = {});
    void learningSwitched(bool on);
    void sendDictionaryToPhone();
    void receiveDictionary(const std::string& payload);

signals:
    void settingsChanged();
    void engineStateChanged();
    void whisperStateChanged();
    void downloadChanged();
    void lastResultChanged();
    void pendingTextChanged();
    void triggerDownChanged();
    void isOnlineChanged();
    void triggerSeenChanged();
    void permissionsChanged();
    void vocabularyTickChanged();
    void lastIsolationChanged();
    void storageChanged();
    void isolationDownloadChanged();
    void isolationFailureChanged();
    void voiceProfilesChanged();
    void learningTickChanged();
    void modelsResidentChanged();
    void settingsSaveFailureChanged();
    void historyWriteFailureChanged();
    void historyFallbackChanged();
    void recordingsNotKeptChanged();
    void backupChanged();
    // Something the views read changed that has no property of its own (the rewriter's back-end, the
    // login item, the installed isolation set).
    void changed();
    // The OpenRouter model list was replaced.
    void openRouterModelsLoaded();

private:
    // Start-up steps.
    void openHistory();
    // A full disk sent the history to a temporary folder: after a write there, "History" is tried again,
    // and once it opens the run's entries go there and the history goes on there.
    void tryHistoryFolderAgain();
    void moveHistoryTo(std::shared_ptr<HistoryStore> store);
    // What earlier runs kept in temporary folders for lack of space goes into "History"; off this thread.
    void carryTemporaryHistories();
    // A failed history write reaches `historyWriteFailure` on the GUI thread.
    void watchHistoryWrites();
    void wirePhone();
    void startResourceManagement();
    void startStorageMaintenance();
    void startNetworkMonitor();
    void loadSecrets();
    void prepareIsolationModels();
    void adoptBundledIsolation();

    void saveSettings();
    void settingsChangedFrom(const TarvishSettings& previous);
    void networkUpdate(bool online);
    void onMemoryPressure();

    // Runs `work` on a thread of its own; the action it returns runs on the GUI thread while the model
    // lives.
    void offMain(std::function<Done()> work);
    // Runs `action` on the GUI thread later, while the model lives.
    void onMain(Done action);

    void setEngineState(EngineState state);
    void setWhisperState(EngineState state);
    void setDownload(std::optional<ModelManager::Progress> progress);
    void setIsolationDownload(std::optional<ModelManager::Progress> progress);
    void setIsolationFailure(std::optional<DownloadFailure> failure);
    void setVoiceProfiles(std::vector<VoiceProfile> profiles);
    void setStorage(StorageUsage usage);
    void bumpVocabularyTick();
    void bumpLearningTick();
    void setOnline(bool online);
    void setModelsResident(bool resident);
    void setPlacedModelRefusal(std::optional<ModelFileFault> fault);
    // Reads the newest entry off the GUI thread and makes it the last result, unless one was set meanwhile;
    // `pruneDays`: entries older than that go first.
    void refreshLastResult(std::optional<std::int64_t> pruneDays = std::nullopt);

    // One recognizer's preparation: install when missing, then load and wait.
    struct Preparation;
    void prepare(const Preparation& preparation, std::function<void(bool installed)> then);
    // After a failed installation or load of the primary model (no network on a first run, a copy cut
    // short): its folder is looked at every few seconds on one queue off the GUI thread, and the model
    // loads once the files a user placed by hand are all there and whole and have not changed for
    // `placedFilesStillness`. Files that failed to load are loaded again only once they changed.
    struct PlacedFilesLook {
        std::optional<std::string> stamp;     // see ModelManager::senseVoiceFilesStamp
        bool judged = false;                  // the stamp had not changed since the last look
        std::optional<ModelFileFault> fault;  // see ModelManager::placedSenseVoiceFault, once judged
    };
    void watchForPlacedModelFiles(bool afterFailedLoad);
    void lookForPlacedModelFiles();
    void placedModelFilesSeen(PlacedFilesLook look);
    void releaseUnderPressure();

    void runMaintenance(const std::string& reason, bool force,
                        std::function<void(std::optional<MaintenanceReport>)> done);
    void finishMaintenance();

    void stopIsolationWork();
    void isolationDownloadEnded(const std::string& id, std::exception_ptr error);

    void harvestBatch(std::shared_ptr<Rewriter> rewriter, bool force, int batches, int added);
    void finishHarvest(int batches, int added);
    std::shared_ptr<Rewriter> learningRewriter() const;

    Environment environment_;
    Lifetime lifetime_; // lets work that ends after the model do nothing
    // The threads of work off the GUI thread; the model stops and waits for them when it goes, so that
    // none outlives what it uses. `stopping_` ends their downloads early.
    std::stop_source stopping_;
    struct Worker;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::filesystem::path supportDir_;

    TarvishSettings settings_;
    EngineState engineState_;
    EngineState whisperState_;
    std::optional<ModelManager::Progress> download_;
    std::optional<HistoryItem> lastResult_;
    std::uint64_t lastResultSets_ = 0; // how often it was set: a read started before a set is stale
    bool lastResultStored_ = true;
    std::optional<std::string> pendingText_;
    bool triggerDown_ = false;
    bool isOnline_ = true;
    bool speechDownloadOffline_ = false; // the speech model's last download failed for want of a network
    bool triggerSeen_ = false;
    Permissions permissions_;
    bool readingPermissions_ = false;
    bool permissionsKnown_ = false;
    std::shared_ptr<ModelManager> models_;
    std::shared_ptr<HistoryStore> history_;
    std::optional<std::filesystem::path> historyFallback_;
    // The fallback was for lack of space, not a damaged file: "History" is worth trying again.
    bool historyWaitsForRoom_ = false;
    bool historyFolderTried_ = false; // a try is under way
    mutable std::mutex historyLock_;  // guards the pointer `history_` for readers off the GUI thread
    std::shared_ptr<HistoryStore> historyLeft_; // the temporary folder's store, for what still holds it
    std::optional<std::string> historyWriteFailure_;
    std::optional<ModelFileFault> placedModelRefusal_;
    std::set<std::string> recordingsNotKept_;
    std::shared_ptr<CorrectionMemory> corrections_;
    std::shared_ptr<VocabularyMemory> vocabulary_;
    qint64 vocabularyTick_ = 0;
    bool harvesting_ = false;
    bool harvestCheckScheduled_ = false;
    std::unique_ptr<Timer> harvestCheck_;
    DictionarySync dictionarySync_;
    bool applyingRemoteDictionary_ = false;
    std::shared_ptr<Rewriter> rewriter_;
    std::unique_ptr<DictationEngine> engine_;
    std::unique_ptr<RemoteEngine> engines_;
    std::unique_ptr<PhoneMic> phoneMic_;
    std::optional<VoiceIsolation::Decision> lastIsolation_;
    std::unique_ptr<Timer> idleTimer_;
    std::unique_ptr<Timer> placedFilesWatch_;
    std::unique_ptr<SerialQueue> placedFilesLooks_;
    std::optional<std::string> placedFilesStamp_;
    std::chrono::system_clock::time_point placedFilesStillSince_;
    std::optional<std::string> loadingPlacedStamp_; // the placed files a load was started for
    std::optional<std::string> failedPlacedStamp_;
    bool placedFilesBaseline_ = false; // the next look finds the files that failed to load
    bool lookingForPlacedFiles_ = false;
    std::unique_ptr<Timer> storageTimer_;
    bool maintaining_ = false;
    // Forced passes asked for while another pass ran, run right after it in order.
    struct QueuedMaintenance {
        std::string reason;
        std::function<void(std::optional<MaintenanceReport>)> done;
    };
    std::vector<QueuedMaintenance> queuedMaintenance_;
    std::optional<StorageUsage> storage_;
    std::optional<std::string> backupBusy_;
    std::optional<std::string> backupNote_;
    std::optional<ModelManager::Progress> isolationDownload_;
    std::optional<DownloadFailure> isolationFailure_;
    std::optional<std::string> isolationTaskID_;
    struct IsolationTask;
    std::shared_ptr<IsolationTask> isolationTask_;
    std::shared_ptr<IsolationTask> lastIsolationTask_;
    std::vector<VoiceProfile> voiceProfiles_;
    qint64 learningTick_ = 0;
    bool modelsResident_ = false;
    std::optional<std::string> settingsSaveFailure_;
    // Memory pressure that arrived while a dictation held the helper: released once it is let go.
    bool releaseAfterDictation_ = false;
    // The old single voice profile could not be moved; said once in the log.
    bool legacyProfileStuck_ = false;
};

} // namespace tarvish
