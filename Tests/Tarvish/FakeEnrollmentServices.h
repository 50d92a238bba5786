/*
 * Answers the enrolment with a device list handed over at once, but keeps the callbacks for phone
 * audio, the end of phone recording and the end of an enrolment. The test calls those stored
 * functions itself, and so decides when each step finishes and with what result.
 */
#pragma once

#include "Tarvish/Voice/VoiceEnrollment.h"

namespace tarvish::testing {

// The application as the enrolment sheet sees it: the test answers for the phone and the engine.
class FakeEnrollmentServices final : public VoiceEnrollment::Services {
public:
    void inputs(std::function<void(std::vector<AudioDevices::Device>)> done) override { done(devices); }
    bool phoneReady() override { return ready; }
    bool phoneBegin(std::function<void(const std::vector<float>&)> onAudio) override {
        // The callback is stored even when ready is false and the start is refused.
        phoneAudio = std::move(onAudio);
        return ready;
    }
    void phoneEnd(std::function<void()> completion) override {
        ++phoneEnds;
        phoneCompletion = std::move(completion);
    }
    void enroll(std::vector<float> samples, const std::string& device, const std::string& name,
                std::function<void(std::exception_ptr)> completion) override {
        // Only the number of samples is kept. Device and name are joined for one comparison: "usb"
        // and "Desk" give "usb/Desk".
        enrolledSamples = samples.size();
        enrolledDevice = device + "/" + name;
        enrolCompletion = std::move(completion);
    }
    void enrolled() override { ++enrolments; }

    std::vector<AudioDevices::Device> devices;
    bool ready = false;
    std::function<void(const std::vector<float>&)> phoneAudio;
    std::function<void()> phoneCompletion;
    int phoneEnds = 0;
    std::size_t enrolledSamples = 0;
    std::string enrolledDevice;
    std::function<void(std::exception_ptr)> enrolCompletion;
    int enrolments = 0;
};

} // namespace tarvish::testing
