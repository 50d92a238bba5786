#include "Tarvish/App/AppModel.h"

#include "TarvishCore/Engine/DictationEngine.h"
#include "TarvishCore/Engine/RemoteEngine.h"
#include "TarvishCore/Platform/LoginItem.h"
#include "TarvishCore/Platform/MemoryPressure.h"
#include "TarvishCore/Platform/SystemEvents.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Rewrite/Rewriter.h"
#include "TarvishCore/Storage/CorrectionMemory.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tarvish {

namespace fs = std::filesystem;


struct AppModel::Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

namespace {

// Creates the folder with its parents and makes it owner-only; failures are left to what uses it.
void makePrivateFolder(const fs::path& folder) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    fs::permissions(folder, Files::ownerOnly, fs::perm_options::replace, ignored);
}

} // namespace

AppModel::AppModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)),
      supportDir_(environment_.supportDir) {
    // The order matters: the stores read their files before the settings and the history are opened,
    // and nothing starts the engine helper.
    models_ = std::make_shared<ModelManager>(supportDir_ / "Models", environment_.modelSession,
                                             environment_.modelEnvironment);
    corrections_ = std::make_shared<CorrectionMemory>(supportDir_);
    vocabulary_ = std::make_shared<VocabularyMemory>(supportDir_);
    dictionarySync_ = DictionarySync::load(supportDir_ / "dictionary-sync.json");
    phoneMic_ = std::move(environment_.phoneMic);

    makePrivateFolder(supportDir_);
    makePrivateFolder(supportDir_ / "History");
    settings_ = TarvishSettings::load(environment_.defaults);
    openHistory();
    watchHistoryWrites();
    carryTemporaryHistories();

    rewriter_ = std::make_shared<Rewriter>(std::nullopt, settings_.model, environment_.rewriteSession);
    engine_ = std::make_unique<DictationEngine>(rewriter_);
    engines_ = environment_.engineClient();

    // Off the GUI thread: the first start after an update waits there for the history's new layout.
    refreshLastResult(settings_.historyDays);
    onMain([this] { maintainStorage("launch", false); });
    startResourceManagement();
    startStorageMaintenance();
    // Off the GUI thread, as every later read; only once start-up can no longer end in `fatal`.
    refreshPermissions();
    loadSecrets();
    startNetworkMonitor();
    wirePhone();
    reloadVoiceProfiles();
    prepareIsolationModels();
}

// The timers and observers hold the model weakly; the helper and the stores go with it.
AppModel::~AppModel() {
    stopping_.request_stop();
    stopIsolationWork();
    for (auto& worker : workers_) worker->thread.join();
}

fs::path AppModel::defaultSupportDir() { return ModelManager::defaultRoot().parent_path(); }

void AppModel::watchHistoryWrites() {
    if (!history_) return;
    // The store may outlive the model in a worker, so the handler holds the model only weakly.
    MainThreadExecutor& main = environment_.main;
    auto failed = lifetime_.guard([this](const std::string& detail) {
        historyWriteFailure_ = detail;
        emit historyWriteFailureChanged();
    });
    history_->setWriteFailureHandler([failed, &main](const HistoryStore::StoreError& error) {
        main.post([failed, detail = error.detail()]() mutable { failed(detail); });
    });
}

void AppModel::wirePhone() {
    phoneMic_->onPhoneReady = lifetime_.guard([this] { sendDictionaryToPhone(); });
    phoneMic_->onDictionary = lifetime_.guard([this](const std::string& payload) { receiveDictionary(payload); });
    phoneMic_->update(settings_.microphoneUID == TarvishSettings::phoneMicrophoneUID);
}

void AppModel::onMain(Done action) {
    environment_.main.post(lifetime_.guard(std::move(action)));
}

void AppModel::offMain(std::function<Done()> work) {
    std::erase_if(workers_, [](const std::unique_ptr<Worker>& worker) {
        if (!*worker->finished) return false;
        worker->thread.join();
        return true;
    });
    MainThreadExecutor& main = environment_.main;
    auto worker = std::make_unique<Worker>();
    worker->thread = std::thread([work = std::move(work), alive = lifetime_.token(), &main, finished = worker->finished] {
        Done then = work();
        main.post([alive, then = std::move(then)] {
            if (alive && then) then();
        });
        *finished = true;
    });
    workers_.push_back(std::move(worker));
}

// --- Published state ---

namespace {

// Writes a published member and tells its observers when it really changed.
template <typename Value, typename Signal>
void publish(AppModel* model, Value& member, Value value, Signal signal) {
    if (member == value) return;
    member = std::move(value);
    emit(model->*signal)();
}

} // namespace

void AppModel::setSettings(const TarvishSettings& settings) {
    if (settings == settings_) return;
    TarvishSettings previous = std::exchange(settings_, settings);
    emit settingsChanged();
    settingsChangedFrom(previous);
}

void AppModel::setLastResult(const std::optional<HistoryItem>& item, bool stored) {
    ++lastResultSets_;
    if (lastResultStored_ != stored) {
        lastResultStored_ = stored;
        lastResult_ = item;
        emit lastResultChanged();
        return;
    }
    publish(this, lastResult_, item, &AppModel::lastResultChanged);
}
void AppModel::setPendingText(const std::optional<std::string>& text) {
    publish(this, pendingText_, text, &AppModel::pendingTextChanged);
}
void AppModel::setTriggerDown(bool down) { publish(this, triggerDown_, down, &AppModel::triggerDownChanged); }
void AppModel::setTriggerSeen(bool seen) { publish(this, triggerSeen_, seen, &AppModel::triggerSeenChanged); }
void AppModel::setPermissions(const Permissions& permissions) {
    publish(this, permissions_, permissions, &AppModel::permissionsChanged);
}
void AppModel::setLastIsolation(const std::optional<VoiceIsolation::Decision>& decision) {
    publish(this, lastIsolation_, decision, &AppModel::lastIsolationChanged);
}
void AppModel::setEngineState(EngineState state) {
    publish(this, engineState_, std::move(state), &AppModel::engineStateChanged);
}
void AppModel::setWhisperState(EngineState state) {
    publish(this, whisperState_, std::move(state), &AppModel::whisperStateChanged);
}
void AppModel::setDownload(std::optional<ModelManager::Progress> progress) {
    publish(this, download_, std::move(progress), &AppModel::downloadChanged);
}
void AppModel::setIsolationDownload(std::optional<ModelManager::Progress> progress) {
    publish(this, isolationDownload_, std::move(progress), &AppModel::isolationDownloadChanged);
}
void AppModel::setIsolationFailure(std::optional<DownloadFailure> failure) {
    publish(this, isolationFailure_, std::move(failure), &AppModel::isolationFailureChanged);
}
void AppModel::setVoiceProfiles(std::vector<VoiceProfile> profiles) {
    publish(this, voiceProfiles_, std::move(profiles), &AppModel::voiceProfilesChanged);
}
void AppModel::setStorage(StorageUsage usage) {
    publish(this, storage_, std::optional<StorageUsage>(std::move(usage)), &AppModel::storageChanged);
}
void AppModel::setOnline(bool online) { publish(this, isOnline_, online, &AppModel::isOnlineChanged); }
void AppModel::setModelsResident(bool resident) {
    publish(this, modelsResident_, resident, &AppModel::modelsResidentChanged);
}
void AppModel::setPlacedModelRefusal(std::optional<ModelFileFault> fault) {
    publish(this, placedModelRefusal_, std::move(fault), &AppModel::changed);
}
void AppModel::bumpVocabularyTick() {
    ++vocabularyTick_;
    emit vocabularyTickChanged();
}
void AppModel::bumpLearningTick() {
    ++learningTick_;
    emit learningTickChanged();
}

void AppModel::addToHistory(const HistoryItem& item, std::vector<float> recording,
                            std::function<void(HistoryWrite)> answered) {
    MainThreadExecutor& main = environment_.main;
    auto written = lifetime_.guard([this, id = item.id, answered = std::move(answered)](HistoryWrite answer) {
        // The store answers in the order of its writes: a failure reported before this one is over.
        if (answer.stored)
            publish(this, historyWriteFailure_, std::optional<std::string>(), &AppModel::historyWriteFailureChanged);
        if (!answer.stored && lastResult_ && lastResult_->id == id) {
            const auto unsaved = lastResult_;
            setLastResult(unsaved, false);
        }
        if (answer.withoutRecording && recordingsNotKept_.insert(id).second) emit recordingsNotKeptChanged();
        answer.temporaryFolder = answer.stored && historyWaitsForRoom_;
        if (answered) answered(answer);
        if (answer.temporaryFolder) tryHistoryFolderAgain();
    });
    history_->queueAdd(item, std::move(recording), [written, &main](HistoryWrite answer) {
        main.post([written, answer]() mutable { written(answer); });
    });
    // Announced only now, so that a read on hearing of it waits for the write. An earlier dictation
    // written again (it waited for room) leaves a newer last result alone.
    if (!lastResult_ || lastResult_->createdAt <= item.createdAt) setLastResult(item);
}

void AppModel::refreshLastResult(std::optional<std::int64_t> pruneDays) {
    const std::uint64_t asked = lastResultSets_;
    offMain([this, history = history_, pruneDays, now = environment_.clock.now(), asked]() -> Done {
        if (pruneDays) history->prune(pruneDays, now);
        auto newest = history->recent(1);
        return [this, asked, newest = std::move(newest)] {
            // A dictation stored meanwhile is newer than what the read found.
            if (lastResultSets_ != asked) return;
            setLastResult(newest.empty() ? std::nullopt : std::optional<HistoryItem>(newest.front()));
        };
    });
}

} // namespace tarvish
