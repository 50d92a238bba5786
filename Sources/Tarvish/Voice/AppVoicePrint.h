#pragma once

#include "Tarvish/Voice/VoiceEnrollment.h"
#include "Tarvish/Voice/VoicePrintSection.h"
#include "TarvishCore/Support/Lifetime.h"

namespace tarvish {

class AppModel;
class AudioHardware;
class MainThreadExecutor;
class OnlyMyVoiceSectionView;
class PhoneMic;

// The voice-print section over the application model. The audio server's inputs are read off the main
// thread when the source is made and after each settings change, never per row or per draw; until the
// first answer the chosen microphone is unknown.
class AppVoicePrintSource final : public VoicePrintSection::Source {
public:
    AppVoicePrintSource(AppModel& app, AudioHardware& audio, MainThreadExecutor& mainThread);

    // Reads the inputs again; `onDevices` runs once they are in.
    void refreshDevices();
    std::function<void()> onDevices;

    bool onlyMyVoice() const override;
    void setOnlyMyVoice(bool on) override;
    std::vector<VoiceProfile> voiceProfiles() const override;
    std::optional<ModelManager::Progress> isolationDownload() const override;
    std::optional<DownloadFailure> isolationFailure() const override;
    std::optional<VoiceIsolation::Decision> lastIsolation() const override;
    std::optional<EnrollTarget> currentInput() const override;
    bool hasIsolation() const override;
    bool isolationOffered() const override;
    std::optional<VoiceLearning> voiceLearning(const std::string& device) const override;
    AudioDevices::Kind kind(const std::string& device) const override;
    std::int64_t isolationTotalBytes() const override;
    void measureIsolationFolder(std::function<void(std::int64_t bytes)> done) override;
    std::string abbreviatedDate(std::chrono::system_clock::time_point date) const override;
    void startIsolationDownload() override;
    void deleteVoiceProfile(const VoiceProfile& profile) override;
    void deleteIsolationModels() override;

private:
    struct Devices {
        std::vector<AudioDevices::Device> inputs;
        std::optional<AudioDevices::Device> chosen; // the settings' microphone, or the default input
    };

    AppModel& app_;
    AudioHardware& audio_;
    MainThreadExecutor& mainThread_;
    std::optional<Devices> devices_;
    std::uint64_t devicesGeneration_ = 0;
    Lifetime lifetime_;
};

// The enrolment sheet over the application model: its phone, its engine and its settings.
class AppEnrollmentServices final : public VoiceEnrollment::Services {
public:
    AppEnrollmentServices(AppModel& app, AudioHardware& audio, MainThreadExecutor& mainThread);

    void inputs(std::function<void(std::vector<AudioDevices::Device> inputs)> done) override;
    bool phoneReady() override;
    bool phoneBegin(std::function<void(const std::vector<float>& samples)> onAudio) override;
    void phoneEnd(std::function<void()> completion) override;
    void enroll(std::vector<float> samples, const std::string& device, const std::string& name,
                std::function<void(std::exception_ptr failure)> completion) override;
    void enrolled() override;

private:
    AppModel& app_;
    AudioHardware& audio_;
    MainThreadExecutor& mainThread_;
};

// Redraws the section whenever the application model changes what it shows, and reads the inputs again
// after a settings change.
void followModel(OnlyMyVoiceSectionView& view, AppVoicePrintSource& source, AppModel& app);

} // namespace tarvish
