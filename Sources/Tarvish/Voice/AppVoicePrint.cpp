/*
 * Connects the voice-print views to the application model. Most calls go straight to AppModel;
 * listing audio devices and measuring the model folder run in the background and post their
 * results through the main-thread executor. AppVoicePrintSource keeps the last device list in
 * `devices_`, so its getters answer at once from what was last found. followModel closes the loop:
 * model signals refresh the view, and a settings change also starts a new device read.
 */
#include "Tarvish/Voice/AppVoicePrint.h"

#include "Tarvish/App/AppModel.h"
#include "Tarvish/App/PhoneMic.h"
#include "Tarvish/Voice/OnlyMyVoiceSectionView.h"
#include "TarvishCore/Models/IsolationManifest.h"
#include "TarvishCore/Storage/HistoryStore.h"
#include "TarvishCore/Support/BackgroundTask.h"
#include "TarvishCore/Support/Calendar.h"

#include <algorithm>

namespace tarvish {

namespace fs = std::filesystem;

// The first read starts here, so `devices_` stays empty until it answers.
AppVoicePrintSource::AppVoicePrintSource(AppModel& app, AudioHardware& audio, MainThreadExecutor& mainThread)
    : app_(app), audio_(audio), mainThread_(mainThread) {
    refreshDevices();
}

void AppVoicePrintSource::refreshDevices() {
    // Each read carries its own number. If reads 1 and 2 overlap and 1 answers last, 1 no longer
    // equals the counter and its result is dropped.
    const std::uint64_t generation = ++devicesGeneration_;
    // Taken as locals so that the background task does not reach through `this`; the audio
    // hardware and the executor must outlive the task.
    AudioHardware& audio = audio_;
    MainThreadExecutor& main = mainThread_;
    auto found = lifetime_.guard([this, generation](Devices devices) {
        // A read started before a later one must not overwrite what that one found.
        if (generation != devicesGeneration_) return;
        devices_ = std::move(devices);
        // An answer may arrive before anyone has set the hook; the devices are kept all the same.
        if (onDevices) onDevices();
    });
    // The microphone's uid is copied before the task starts, so the settings are not read from the
    // background thread.
    runInBackground([&audio, &main, found, uid = app_.settings().microphoneUID] {
        Devices devices{AudioDevices::inputs(audio), AudioDevices::resolve(audio, uid)};
        main.post([found, devices = std::move(devices)]() mutable { found(std::move(devices)); });
    });
}

bool AppVoicePrintSource::onlyMyVoice() const { return app_.settings().onlyMyVoice; }

void AppVoicePrintSource::setOnlyMyVoice(bool on) {
    // Settings are replaced as a whole: copy them, change one field and set them back, which
    // leaves the others as they were.
    TarvishSettings settings = app_.settings();
    settings.onlyMyVoice = on;
    app_.setSettings(settings);
}

std::vector<VoiceProfile> AppVoicePrintSource::voiceProfiles() const { return app_.voiceProfiles(); }
std::optional<ModelManager::Progress> AppVoicePrintSource::isolationDownload() const { return app_.isolationDownload(); }
std::optional<DownloadFailure> AppVoicePrintSource::isolationFailure() const { return app_.isolationFailure(); }
std::optional<VoiceIsolation::Decision> AppVoicePrintSource::lastIsolation() const { return app_.lastIsolation(); }

std::optional<EnrollTarget> AppVoicePrintSource::currentInput() const {
    // The phone is known without the audio server.
    if (app_.settings().microphoneUID == TarvishSettings::phoneMicrophoneUID) {
        const auto input = app_.currentInput();
        if (!input) return std::nullopt;
        return EnrollTarget{input->uid, input->name, input->kind};
    }
    // Nothing is known until the first read answers, or when the read resolved no device. After
    // the microphone setting changes, the former device is still reported until the new read
    // answers.
    if (!devices_ || !devices_->chosen) return std::nullopt;
    return EnrollTarget{devices_->chosen->uid, devices_->chosen->name, devices_->chosen->kind};
}

bool AppVoicePrintSource::hasIsolation() const { return app_.models().hasIsolation(); }
bool AppVoicePrintSource::isolationOffered() const { return app_.models().isolationAvailable(); }

std::optional<VoiceLearning> AppVoicePrintSource::voiceLearning(const std::string& device) const {
    return app_.models().voiceLearning(device);
}

// The phone is recognised by its uid before the list is consulted. A device that is not in the
// list gives `other`, and so does every device but the phone while no read has answered.
AudioDevices::Kind AppVoicePrintSource::kind(const std::string& device) const {
    if (device == EnrollTarget::phoneUID) return AudioDevices::Kind::phoneApp;
    if (!devices_) return AudioDevices::Kind::other;
    const auto& inputs = devices_->inputs;
    auto found = std::ranges::find_if(inputs, [&](const AudioDevices::Device& input) { return input.uid == device; });
    return found == inputs.end() ? AudioDevices::Kind::other : found->kind;
}

std::int64_t AppVoicePrintSource::isolationTotalBytes() const { return IsolationManifest::current().totalBytes(); }

void AppVoicePrintSource::measureIsolationFolder(std::function<void(std::int64_t bytes)> done) {
    // The path is fetched before the task starts, so the background thread walks the folder
    // without touching the model.
    const fs::path folder = app_.models().isolationDir();
    MainThreadExecutor& main = mainThread_;
    runInBackground([folder, &main, done = lifetime_.guard(std::move(done))] {
        const std::int64_t bytes = HistoryStore::directorySize(folder);
        main.post([done, bytes]() mutable { done(bytes); });
    });
}

std::string AppVoicePrintSource::abbreviatedDate(std::chrono::system_clock::time_point date) const {
    return Calendar::current().abbreviatedDate(date);
}

void AppVoicePrintSource::startIsolationDownload() { app_.startIsolationDownload(); }

void AppVoicePrintSource::deleteVoiceProfile(const VoiceProfile& profile) {
    // A profile with a device uid is left wholly to the model; an empty uid counts as none and
    // takes the path below.
    if (profile.deviceUID && !profile.deviceUID->empty()) return app_.deleteVoiceProfile(*profile.deviceUID);
    // A voice print that names no device is found by its content among the stored ones.
    std::error_code error;
    // A folder that cannot be opened yields no entries instead of an exception. Every file whose
    // loaded profile equals this one is removed, so identical copies go together.
    for (const auto& entry : fs::directory_iterator(app_.models().voiceProfilesDir(), error))
        if (entry.is_regular_file(error) && VoiceProfile::load(entry.path()) == profile) fs::remove(entry.path(), error);
    // The files were removed behind the model's back, so it has to read them again, after the
    // loop, or it would go on listing the deleted profile. The last isolation decision is cleared
    // along with it.
    app_.reloadVoiceProfiles();
    app_.setLastIsolation(std::nullopt);
}

void AppVoicePrintSource::deleteIsolationModels() { app_.deleteIsolationModels(); }

AppEnrollmentServices::AppEnrollmentServices(AppModel& app, AudioHardware& audio, MainThreadExecutor& mainThread)
    : app_(app), audio_(audio), mainThread_(mainThread) {}

void AppEnrollmentServices::inputs(std::function<void(std::vector<AudioDevices::Device> inputs)> done) {
    AudioHardware& audio = audio_;
    MainThreadExecutor& main = mainThread_;
    runInBackground([&audio, &main, done = std::move(done)]() mutable {
        // The device list is captured by value here, so it is read on the background thread and
        // only the finished list travels to `done`. The task does not use this object, so `done`
        // is called even if the object has gone by then.
        main.post([done = std::move(done), inputs = AudioDevices::inputs(audio)]() mutable { done(std::move(inputs)); });
    });
}

bool AppEnrollmentServices::phoneReady() { return app_.phoneMic().ready(); }

bool AppEnrollmentServices::phoneBegin(std::function<void(const std::vector<float>& samples)> onAudio) {
    return app_.phoneMic().begin([onAudio = std::move(onAudio)](std::vector<float> samples) { onAudio(samples); });
}

void AppEnrollmentServices::phoneEnd(std::function<void()> completion) { app_.phoneMic().end(std::move(completion)); }

void AppEnrollmentServices::enroll(std::vector<float> samples, const std::string& device, const std::string& name,
                                   std::function<void(std::exception_ptr failure)> completion) {
    app_.enrollVoice(std::move(samples), device, name, std::move(completion));
}

// A finished enrolment switches the only-my-voice setting on, whatever it was before.
void AppEnrollmentServices::enrolled() {
    TarvishSettings settings = app_.settings();
    settings.onlyMyVoice = true;
    app_.setSettings(settings);
}

// The view and the source refer to each other through these callbacks, so both must be alive while
// either can still fire. The source has one `onDevices` hook: following with a second view takes
// it from the first.
void followModel(OnlyMyVoiceSectionView& view, AppVoicePrintSource& source, AppModel& app) {
    // The signals can share one loop because their member pointers have the same type; one with
    // other parameters would need its own connect. The view is the context, so the connections end
    // with it.
    for (auto signal : {&AppModel::settingsChanged, &AppModel::voiceProfilesChanged, &AppModel::learningTickChanged,
                        &AppModel::isolationDownloadChanged, &AppModel::isolationFailureChanged,
                        &AppModel::lastIsolationChanged, &AppModel::changed})
        QObject::connect(&app, signal, &view, [&view] { view.refresh(); });
    // The chosen device depends on the settings. A settings change therefore refreshes the view
    // twice: at once with the devices already known, and again through `onDevices` when the new
    // read answers.
    QObject::connect(&app, &AppModel::settingsChanged, &view, [&source] { source.refreshDevices(); });
    source.onDevices = [&view] { view.refresh(); };
}

} // namespace tarvish
