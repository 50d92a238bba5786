#pragma once

#include "Tarvish/Voice/EnrollTarget.h"
#include "TarvishCore/Audio/AudioRecorder.h"
#include "TarvishCore/Support/Lifetime.h"
#include "TarvishCore/Support/Observers.h"

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// The enrolment sheet without its view: the user reads five sentences into one device, each recorded
// separately and checked for length, and the five recordings go to the engine, which builds the
// device's voice print. Main thread only.
class VoiceEnrollment {
public:
    // What the sheet uses of the application.
    class Services {
    public:
        virtual ~Services() = default;
        // Lists the audio server's inputs away from the main thread; `done` runs on the main thread.
        virtual void inputs(std::function<void(std::vector<AudioDevices::Device> inputs)> done) = 0;
        virtual bool phoneReady() = 0;
        virtual bool phoneBegin(std::function<void(const std::vector<float>& samples)> onAudio) = 0;
        virtual void phoneEnd(std::function<void()> completion) = 0;
        // Sends the takes to the engine, which builds and stores the device's voice print; the
        // application logs it and reloads its voice prints. `completion` gets the failure, or none.
        virtual void enroll(std::vector<float> samples, const std::string& device, const std::string& name,
                            std::function<void(std::exception_ptr failure)> completion) = 0;
        // The enrolment succeeded: switch only-my-voice on.
        virtual void enrolled() = 0;
    };

    static constexpr int sentenceCount = 5;
    static const std::array<std::string, sentenceCount> sentences;
    // The shortest recording accepted: 1.5 s at 16 kHz.
    static constexpr std::size_t minimumSamples = 24000;

    // The services outlive the sheet: an enrolment that finishes after the sheet closed still counts.
    VoiceEnrollment(std::shared_ptr<Services> services, std::shared_ptr<AudioRecorder> recorder, EnrollTarget target);
    ~VoiceEnrollment();
    VoiceEnrollment(const VoiceEnrollment&) = delete;
    VoiceEnrollment& operator=(const VoiceEnrollment&) = delete;

    // Told after every change of what the sheet shows.
    Observers<> changed;
    // Asks the view to close the sheet.
    std::function<void()> onClose;

    const EnrollTarget& target() const { return target_; }
    int index() const { return index_; }
    int taken() const { return int(recordings_.size()); }
    bool recording() const { return recording_; }
    // A phone take is stopping and its audio is still on the way.
    bool ending() const { return ending_; }
    // A take was asked for and the audio server is still listing its inputs.
    bool checkingDevice() const { return checkingDevice_; }
    bool saving() const { return saving_; }
    float level() const { return level_; }
    const std::optional<std::string>& error() const { return error_; }

    // What the sheet shows.
    std::string deviceLine() const;
    // "n / 5", n the sentence being read.
    std::string countText() const;
    // The sentence to read, or the state of the enrolment once all five are taken.
    std::string card() const;
    bool cardIsSentence() const { return index_ < sentenceCount; }
    // min(level × 2, 1) while recording, else 0.
    float meter() const;
    std::string hint() const;
    bool showsLevel() const { return index_ < sentenceCount; }
    bool showsReread() const {
        return !recordings_.empty() && index_ < sentenceCount && !recording_ && !checkingDevice_;
    }
    std::string mainTitle() const;
    // Disabled while saving, after the fifth sentence, while a phone take ends (a new take started then
    // would be emptied by the old one's completion) and while the device is being looked for.
    bool mainEnabled() const { return !saving_ && index_ < sentenceCount && !ending_ && !checkingDevice_; }

    // The main button: start or stop reading the sentence.
    void main();
    void start();
    void stop();
    void took(std::vector<float> samples);
    void reread();
    void cancel();
    // The sheet went away by any means.
    void disappeared();

private:
    void startOn(const std::vector<AudioDevices::Device>& inputs);
    void finish();
    void setError(std::optional<std::string> text);

    std::shared_ptr<Services> services_;
    std::shared_ptr<AudioRecorder> recorder_;
    EnrollTarget target_;
    int index_ = 0;
    std::vector<std::vector<float>> recordings_;
    bool recording_ = false;
    bool ending_ = false;
    bool checkingDevice_ = false;
    float level_ = 0;
    bool saving_ = false;
    std::optional<std::string> error_;
    bool gone_ = false;
    Lifetime lifetime_;
};

} // namespace tarvish
