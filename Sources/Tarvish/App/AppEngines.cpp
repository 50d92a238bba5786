// Installing and loading the speech models, and giving the helper's memory back.

#include "Tarvish/App/AppModel.h"

#include "TarvishCore/Engine/RemoteEngine.h"
#include "TarvishCore/Models/DownloadFailure.h"
#include "TarvishCore/Platform/MemoryPressure.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <fmt/format.h>

#include <utility>

namespace tarvish {

// What differs between the primary recognizer and the second one.
struct AppModel::Preparation {
    void (AppModel::*setState)(EngineState);
    bool (ModelManager::*installed)() const;
    void (ModelManager::*install)(const ModelManager::ProgressHandler&, std::stop_token) const;
    const char* downloading;
    const char* loading;
    const char* failed;
    bool whisper;
    double timeout; // seconds the helper may take to report the recognizer ready
};

void AppModel::prepareEngines(Done done) {
    if (engineState_.isLoading()) {
        if (done) done();
        return;
    }
    static const Preparation senseVoice{&AppModel::setEngineState, &ModelManager::hasSenseVoice,
                                        &ModelManager::installSenseVoice,   L10n::noop("下载语音模型"),
                                        L10n::noop("加载语音模型"),                      L10n::noop("语音模型加载失败，请在设置里重新下载"),
                                        false,                               60};
    prepare(senseVoice, [this, done](bool installed) {
        setModelsResident(engines_->isRunning());
        if (!installed) {
            if (done) done();
            return;
        }
        installWhisperIfNeeded(done);
    });
}

void AppModel::installWhisperIfNeeded(Done done) {
    if (!settings_.useSecondEngine) {
        setWhisperState(EngineState::notLoaded());
        if (done) done();
        return;
    }
    if (whisperState_.isLoading()) {
        if (done) done();
        return;
    }
    static const Preparation whisper{&AppModel::setWhisperState, &ModelManager::hasWhisper,
                                     &ModelManager::installWhisper,  L10n::noop("下载英文增强模型"),
                                     L10n::noop("准备英文增强模型（首次约 2 分钟）"), L10n::noop("英文增强模型加载失败"),
                                     true,                             900};
    prepare(whisper, [done](bool) {
        if (done) done();
    });
}

void AppModel::prepare(const Preparation& preparation, std::function<void(bool installed)> then) {
    auto load = [this, &preparation, then] {
        (this->*preparation.setState)(EngineState::loading(L10n::tr(preparation.loading)));
        if (!preparation.whisper) setPlacedModelRefusal(std::nullopt);
        engines_->warmUp(preparation.whisper, false);
        engines_->waitLoaded(preparation.whisper, preparation.timeout,
                             lifetime_.guard([this, &preparation, then](RemoteEngine::Readiness readiness) {
                                 const bool ready = preparation.whisper ? readiness.whisper : readiness.sense;
                                 (this->*preparation.setState)(ready ? EngineState::ready()
                                                                     : EngineState::failed(L10n::tr(preparation.failed)));
                                 // Files a user placed may be replaced by good ones: those are noticed.
                                 if (!ready && !preparation.whisper) watchForPlacedModelFiles(true);
                                 then(true);
                             }));
    };
    auto install = [this, &preparation, load, then] {
        (this->*preparation.setState)(EngineState::loading(L10n::tr(preparation.downloading)));
        MainThreadExecutor& main = environment_.main;
        auto models = models_;
        auto shown = lifetime_.guard([this](const ModelManager::Progress& report) { setDownload(report); });
        offMain([this, shown, &main, models, &preparation, load, then, stop = stopping_.get_token()]() -> Done {
            // Each report goes to the GUI thread on its own, ahead of the result posted after it.
            auto progress = [shown, &main](const ModelManager::Progress& report) {
                main.post([shown, report]() mutable { shown(report); });
            };
            std::exception_ptr failure;
            try {
                ((*models).*preparation.install)(progress, stop);
            } catch (...) {
                failure = std::current_exception();
            }
            // Files a user placed that the download could not replace say why they were not taken.
            const auto refusal = failure && !preparation.whisper ? models->placedSenseVoiceFault() : std::nullopt;
            return [this, &preparation, failure, refusal, load, then] {
                setDownload(std::nullopt);
                if (!failure) {
                    load();
                    return;
                }
                const DownloadFailure shown(failure);
                Log::info("speech model: download failed: " + shown.detail);
                (this->*preparation.setState)(EngineState::failed(shown.message));
                if (!preparation.whisper) {
                    speechDownloadOffline_ = shown.offline;
                    setPlacedModelRefusal(refusal);
                    watchForPlacedModelFiles(false);
                }
                then(false);
            };
        });
    };
    // The rule reads the voice-activity model whole, which the GUI thread must not wait for.
    (this->*preparation.setState)(EngineState::loading(L10n::tr(preparation.loading)));
    offMain([models = models_, &preparation, load, install]() -> Done {
        const bool installed = ((*models).*preparation.installed)();
        return [installed, load, install] { installed ? load() : install(); };
    });
}

void AppModel::watchForPlacedModelFiles(bool afterFailedLoad) {
    placedFilesStamp_.reset();
    failedPlacedStamp_ = afterFailedLoad ? loadingPlacedStamp_ : std::nullopt;
    // Files that failed to load without the watch seeing them are the ones its first look finds.
    placedFilesBaseline_ = afterFailedLoad && !loadingPlacedStamp_;
    loadingPlacedStamp_.reset();
    if (!placedFilesLooks_) placedFilesLooks_ = std::make_unique<SerialQueue>("corvane.placed-model-files");
    placedFilesWatch_ = environment_.clock.schedule(placedFilesInterval, true, environment_.main,
                                                    lifetime_.guard([this] { lookForPlacedModelFiles(); }));
}

void AppModel::lookForPlacedModelFiles() {
    // A retry or the network's return took over.
    if (engineState_.kind != EngineState::Kind::failed) {
        placedFilesWatch_.reset();
        return;
    }
    if (lookingForPlacedFiles_) return;
    lookingForPlacedFiles_ = true;
    // Files are judged only once they have stopped changing: a copy under way is not refused.
    auto seen = lifetime_.guard([this](PlacedFilesLook look) { placedModelFilesSeen(std::move(look)); });
    placedFilesLooks_->post([models = models_, &main = environment_.main, previous = placedFilesStamp_, seen] {
        PlacedFilesLook look{models->senseVoiceFilesStamp()};
        look.judged = look.stamp == previous;
        if (look.judged) look.fault = models->placedSenseVoiceFault();
        main.post([seen, look = std::move(look)]() mutable { seen(std::move(look)); });
    });
}

void AppModel::placedModelFilesSeen(PlacedFilesLook look) {
    lookingForPlacedFiles_ = false;
    if (engineState_.kind != EngineState::Kind::failed || !placedFilesWatch_) return;
    if (std::exchange(placedFilesBaseline_, false)) failedPlacedStamp_ = look.stamp;
    if (!look.judged || look.stamp != placedFilesStamp_) {
        placedFilesStamp_ = look.stamp;
        placedFilesStillSince_ = environment_.clock.now();
        return;
    }
    setPlacedModelRefusal(look.fault);
    // A copy that stalls stops changing for a while; only files the rule takes that stayed still this
    // long load, and files that failed to load wait for a change.
    if (!look.stamp || look.fault || look.stamp == failedPlacedStamp_) return;
    if (environment_.clock.now() - placedFilesStillSince_ < placedFilesStillness) return;
    Log::info("speech model: its files were placed by hand; loading them");
    placedFilesWatch_.reset();
    loadingPlacedStamp_ = look.stamp;
    prepareEngines();
}

void AppModel::warmUpForDictation() {
    engines_->warmUp(wantsWhisper(), isolationActive());
    onMain([this] { setModelsResident(engines_->isRunning()); });
}

void AppModel::startResourceManagement() {
    idleTimer_ = environment_.clock.schedule(std::chrono::seconds(60), true, environment_.main,
                                             lifetime_.guard([this] { releaseIfIdle(); }));
    if (environment_.memoryPressure)
        environment_.memoryPressure->start(lifetime_.guard([this](MemoryPressure::Level) { onMemoryPressure(); }));
}

void AppModel::releaseIfIdle() {
    const auto limit = idleSeconds(settings_.memoryPolicy);
    if (!limit) return;
    if (!engines_->stopIfIdle(*limit)) return;
    setModelsResident(false);
    Log::info(fmt::format("released models after {}s idle", static_cast<long long>(*limit)));
}

void AppModel::onMemoryPressure() {
    if (settings_.memoryPolicy == MemoryPolicy::resident) return;
    // The dictation that holds the helper would lose its transcription; it gives the memory back after.
    if (engines_->inUse()) {
        releaseAfterDictation_ = true;
        return;
    }
    releaseUnderPressure();
}

void AppModel::setEngineInUse(bool inUse) {
    engines_->setInUse(inUse);
    if (inUse || !releaseAfterDictation_) return;
    releaseAfterDictation_ = false;
    if (settings_.memoryPolicy != MemoryPolicy::resident) releaseUnderPressure();
}

void AppModel::releaseUnderPressure() {
    if (!engines_->stop()) return;
    setModelsResident(false);
    Log::info("released models under memory pressure");
}

} // namespace tarvish
