// Only my voice in the application: the isolation model set, the voice profiles, and which dictation is
// isolated against which device.

#include "Tarvish/App/AppModel.h"

#include "TarvishCore/Engine/RemoteEngine.h"
#include "TarvishCore/Models/ModelError.h"
#include "TarvishCore/Platform/HTTPSession.h"
#include "TarvishCore/Support/Cancellation.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/UUID.h"

#include <fmt/format.h>

#include <future>
#include <stop_token>

namespace tarvish {

namespace fs = std::filesystem;

// One piece of work in the isolation folders (a download, a deletion): how to stop it, and when it has
// ended.
struct AppModel::IsolationTask {
    // Asked to stop by a cancel or at shutdown; the work itself has to look at the token, nothing
    // is killed.
    std::stop_source stop;
    // Set once, on the worker thread, when the work no longer touches the folders. Whatever stands
    // behind this task in the line blocks on it, so it has to be set on failure too.
    std::promise<void> ended;
    // Built from `ended`, so it must stay declared after it: members are initialized in the order
    // of declaration.
    std::shared_future<void> finished = ended.get_future().share();
};

namespace {

// Rethrowing is the only way to look at the type behind an exception_ptr. `error` must not be
// null; the caller tests for success first.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// Runs last in the constructor, after `reloadVoiceProfiles`, because the choice below reads
// `voiceProfiles_`.
void AppModel::prepareIsolationModels() {
    if (models_->hasIsolationModels(environment_.isolationManifest)) return;
    if (settings_.onlyMyVoice) {
        startIsolationDownload();
        return;
    }
    // Someone used voice prints before: take a set an installation carries, without downloading.
    if (!voiceProfiles_.empty() || fs::exists(models_->voiceProfilesDir() / "Learning")) adoptBundledIsolation();
}

void AppModel::adoptBundledIsolation() {
    // The worker gets its own copies of the model store and manifest; `this` is used only in the
    // returned action, which runs on the GUI thread while the model lives.
    offMain([models = models_, manifest = environment_.isolationManifest, this]() -> Done {
        if (!models->adoptBundledIsolation(ModelManager::bundledIsolationCandidates(), manifest))
            return {};
        return [this] { emit changed(); };
    });
}

void AppModel::startIsolationDownload() {
    // The ID stands for a wanted download. A cancel clears it at once, so a new download may be
    // asked for while the cancelled one is still winding down.
    if (isolationTaskID_ || models_->hasIsolation(environment_.isolationManifest)) return;
    // A build that cannot verify the set never downloads it, at no launch: it can only take a set an
    // installation carries.
    if (!models_->hasIsolationModels(environment_.isolationManifest) &&
        !models_->isolationAvailable(environment_.isolationManifest)) {
        adoptBundledIsolation();
        return;
    }
    const std::string id = randomUUIDString();
    // Progress reports and the end of a download carry this ID; those of a cancelled one no longer
    // match and leave the state of a newer one alone.
    isolationTaskID_ = id;
    setIsolationFailure(std::nullopt);
    setIsolationDownload(ModelManager::Progress{0, L10n::tr("下载声纹模型")});
    Log::info("only my voice: getting the models");

    auto task = std::make_shared<IsolationTask>();
    // `lastIsolationTask_` is the tail of the line of folder work: this task becomes the tail and
    // waits for the one it replaces. `isolationTask_` is only the download that can still be
    // cancelled.
    auto previous = std::exchange(lastIsolationTask_, task);
    isolationTask_ = task;
    MainThreadExecutor& main = environment_.main;
    auto shown = lifetime_.guard([this, id](const ModelManager::Progress& report) {
        if (isolationTaskID_ == id) setIsolationDownload(report);
    });
    offMain([this, shown, &main, models = models_, manifest = environment_.isolationManifest, task, previous,
             id]() -> Done {
        // Two installers never work in the isolation folders at once.
        if (previous) previous->finished.wait();
        // Called during the installation on the worker, so each report is posted to the GUI
        // thread, where the ID is compared.
        auto progress = [shown, &main](const ModelManager::Progress& report) {
            main.post([shown, report]() mutable { shown(report); });
        };
        // An exception leaving a thread's function would end the process, so it is carried to the
        // GUI thread as a value.
        std::exception_ptr error;
        try {
            models->installIsolation(models->isolationBaseURL(), manifest, std::nullopt, progress,
                                     task->stop.get_token());
        } catch (...) {
            error = std::current_exception();
        }
        // Reached after success, failure and cancellation alike. Without it the next task would
        // wait forever, and so would the destructor, which joins the workers.
        task->ended.set_value();
        return [this, id, error] { isolationDownloadEnded(id, error); };
    });
}

// Runs for superseded downloads too. If A is cancelled and B started, A's end finds B's ID: it
// keeps the partial files and leaves B's progress and task in place.
void AppModel::isolationDownloadEnded(const std::string& id, std::exception_ptr error) {
    if (!error) {
        Log::info("only my voice: models ready");
    } else if (isCancellation(error)) {
        Log::info("only my voice: download cancelled");
        // Kept while a newer download is wanted, so that it resumes these files.
        if (!isolationTaskID_ && !settings_.onlyMyVoice) models_->discardIsolationDownload();
    } else {
        DownloadFailure failure(error);
        Log::info("only my voice: download failed: " + failure.detail);
        if (isolationTaskID_ == id) setIsolationFailure(failure);
    }
    if (isolationTaskID_ == id) {
        isolationTaskID_.reset();
        isolationTask_.reset();
        setIsolationDownload(std::nullopt);
    }
    emit changed();
    refreshStorageUsage();
}

// Clears the shown state at once without waiting for the installer; its end arrives later in
// `isolationDownloadEnded`. An old failure is cleared even when nothing is running.
void AppModel::cancelIsolationDownload() {
    setIsolationFailure(std::nullopt);
    if (!isolationTask_) return;
    auto task = std::exchange(isolationTask_, nullptr);
    isolationTaskID_.reset();
    setIsolationDownload(std::nullopt);
    task->stop.request_stop();
}

// For the destructor, which joins the workers right after: the stop request shortens that wait.
// Earlier cancelled downloads have already been asked to stop.
void AppModel::stopIsolationWork() {
    if (isolationTask_) isolationTask_->stop.request_stop();
}

void AppModel::deleteIsolationModels() {
    // The set is in use while the setting is on, so it has to be switched off before the files can
    // go.
    if (settings_.onlyMyVoice) return;
    cancelIsolationDownload();
    // A cancelled installer may still be writing: the files go once it has ended. The deletion takes
    // its place in the line, so that a download started meanwhile waits for it in turn.
    auto deletion = std::make_shared<IsolationTask>();
    auto previous = std::exchange(lastIsolationTask_, deletion);
    offMain([this, models = models_, previous, deletion]() -> Done {
        if (previous) previous->finished.wait();
        models->removeIsolation();
        deletion->ended.set_value();
        return [this] {
            Log::info("only my voice: models deleted");
            emit changed();
            refreshStorageUsage();
        };
    });
}

// Static, so it measures the built-in manifest and not the one in `environment_`.
std::string AppModel::isolationDownloadSize() { return formatByteCount(IsolationManifest::current().totalBytes()); }

// Carries over a single profile from the older layout first, then publishes what is on disk.
// Without a built-in microphone to assign it to, the old file stays and the next reload tries
// again.
void AppModel::reloadVoiceProfiles() {
    if (fs::exists(models_->legacyVoiceProfileURL())) {
        const auto builtIn = AudioDevices::builtInInputUID(environment_.audio);
        const auto device = builtIn ? AudioDevices::resolve(environment_.audio, builtIn) : std::nullopt;
        if (device) {
            switch (models_->migrateVoiceProfile(device->uid, device->name)) {
            case ModelManager::ProfileMigration::moved:
                Log::info("only my voice: moved the old voice profile to the built-in microphone");
                break;
            case ModelManager::ProfileMigration::unreadable:
            case ModelManager::ProfileMigration::notSaved:
                // Every enrolment, deletion and learned profile reloads, so the flag keeps a
                // lasting failure to one log line; the move itself is still tried each time.
                if (!legacyProfileStuck_) Log::info("only my voice: the old voice profile cannot be moved; left in place");
                legacyProfileStuck_ = true;
                break;
            }
        }
    }
    setVoiceProfiles(models_->voiceProfiles());
}

std::optional<VoiceProfile> AppModel::voiceProfile(const std::string& device) const {
    for (const VoiceProfile& profile : voiceProfiles_)
        if (profile.deviceUID == device) return profile;
    return std::nullopt;
}

bool AppModel::hasVoiceProfile() const {
    const auto input = currentInput();
    return input && voiceProfile(input->uid);
}

// With the phone chosen there is always an input, under a generic name while no phone is known;
// otherwise nothing when the chosen device cannot be resolved.
std::optional<AppModel::Input> AppModel::currentInput() const {
    if (settings_.microphoneUID == TarvishSettings::phoneMicrophoneUID) {
        const auto phones = phoneMic_->phones();
        return Input{TarvishSettings::phoneMicrophoneUID,
                     phones.empty() ? L10n::tr("iPhone（Corvane App）") : phones.front().name,
                     AudioDevices::Kind::phoneApp};
    }
    const auto device = AudioDevices::resolve(environment_.audio, settings_.microphoneUID);
    if (!device) return std::nullopt;
    return Input{device->uid, device->name, device->kind};
}

// Gives the device back only if its recordings are to be isolated: setting on, set installed, and
// a profile for this very device.
std::optional<std::string> AppModel::isolationDevice(const std::optional<std::string>& device) const {
    if (!settings_.onlyMyVoice || !device || !models_->hasIsolation(environment_.isolationManifest) || !voiceProfile(*device)) return std::nullopt;
    return device;
}

// Asks for a profile of any device. With one for microphone A only, this is true while
// `isolationDevice` gives nothing for B.
bool AppModel::isolationActive() const {
    return settings_.onlyMyVoice && models_->hasIsolation(environment_.isolationManifest) && !voiceProfiles_.empty();
}

void AppModel::enrollVoice(std::vector<float> samples, const std::string& device, const std::string& name,
                           std::function<void(std::exception_ptr)> done) {
    engines_->enroll(std::move(samples), device, name, lifetime_.guard([this, done](RemoteEngine::Outcome<double> outcome) {
        // `value` is read only once a failure is ruled out. The profiles are reloaded before
        // `done`, so that it already finds the new one.
        if (outcome.failure) {
            if (done) done(outcome.failure);
            return;
        }
        Log::info(fmt::format("only my voice: enrolled ({:.1f}s)", *outcome.value));
        reloadVoiceProfiles();
        if (done) done(nullptr);
    }));
}

// A missing file is no error here. The reload reads the disk again, so a profile whose file could
// not be removed stays listed.
void AppModel::deleteVoiceProfile(const std::string& device) {
    std::error_code ignored;
    fs::remove(models_->voiceProfileURL(device), ignored);
    fs::remove(models_->voiceLearningURL(device), ignored);
    reloadVoiceProfiles();
    bumpLearningTick();
    setLastIsolation(std::nullopt);
}

void AppModel::learnVoice(std::vector<float> samples, const std::string& device, const std::string& name, Done done) {
    // Learning makes a profile for a device that has none; an enrolled or learned device is left alone.
    if (!settings_.onlyMyVoice || !models_->hasIsolation(environment_.isolationManifest) || voiceProfile(device)) {
        // Here `done` runs before the method returns; otherwise it runs later, from the engine's
        // answer.
        if (done) done();
        return;
    }
    engines_->learn(std::move(samples), device, name, lifetime_.guard([this, name, done](bool made) {
        // Told even when no profile was made, since the recording may have changed what is
        // gathered so far.
        bumpLearningTick();
        if (made) {
            Log::info("only my voice: learned the voice profile of " + name);
            reloadVoiceProfiles();
        }
        if (done) done();
    }));
}

} // namespace tarvish
