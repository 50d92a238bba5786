#include "Support/FakeAudioHardware.h"

#include <algorithm>

namespace tarvish::testing {

class FakeAudioHardware::Watch final : public AudioWatch {
public:
    Watch(FakeAudioHardware& owner, int key) : owner_(owner), key_(key) {}
    ~Watch() override {
        std::lock_guard waitForRunning(owner_.notifying_);
        std::lock_guard guard(owner_.mutex_);
        owner_.watches_.erase(key_);
    }

private:
    FakeAudioHardware& owner_;
    int key_;
};

void FakeAudioHardware::setDevices(AudioDirection direction, std::vector<AudioDeviceRecord> devices) {
    std::lock_guard guard(mutex_);
    (direction == AudioDirection::input ? inputs_ : outputs_) = std::move(devices);
}

void FakeAudioHardware::setDefault(AudioDirection direction, std::optional<std::string> uid) {
    std::lock_guard guard(mutex_);
    (direction == AudioDirection::input ? defaultInput_ : defaultOutput_) = std::move(uid);
}

void FakeAudioHardware::setCaptureStreams(std::optional<std::vector<CaptureStreamRecord>> streams) {
    std::lock_guard guard(mutex_);
    captureStreams_ = std::move(streams);
}

void FakeAudioHardware::refuseWrites(bool refuse) {
    std::lock_guard guard(mutex_);
    refuseWrites_ = refuse;
}

void FakeAudioHardware::change(AudioDirection direction, std::uint32_t id,
                               const std::function<void(AudioDeviceRecord&)>& edit) {
    std::lock_guard guard(mutex_);
    for (auto& device : direction == AudioDirection::input ? inputs_ : outputs_)
        if (device.id == id) edit(device);
}

std::optional<AudioDeviceRecord> FakeAudioHardware::device(AudioDirection direction, std::uint32_t id) const {
    std::lock_guard guard(mutex_);
    for (const auto& device : direction == AudioDirection::input ? inputs_ : outputs_)
        if (device.id == id) return device;
    return std::nullopt;
}

void FakeAudioHardware::run(const std::function<bool(const Registration&)>& matches) {
    std::lock_guard running(notifying_);
    std::vector<std::function<void()>> due;
    {
        std::lock_guard guard(mutex_);
        for (const auto& [key, registration] : watches_)
            if (matches(registration)) due.push_back(registration.changed);
    }
    for (const auto& changed : due) changed();
}

void FakeAudioHardware::notifyOutputChanged(std::uint32_t id) {
    run([id](const Registration& registration) { return registration.output == id; });
}

void FakeAudioHardware::switchDefaultInput(std::string uid) {
    setDefault(AudioDirection::input, std::move(uid));
    run([](const Registration& registration) { return !registration.output; });
}

std::size_t FakeAudioHardware::watchCount() const {
    std::lock_guard guard(mutex_);
    return watches_.size();
}

std::vector<AudioDeviceRecord> FakeAudioHardware::devices(AudioDirection direction) {
    std::lock_guard guard(mutex_);
    return direction == AudioDirection::input ? inputs_ : outputs_;
}

std::optional<std::string> FakeAudioHardware::defaultDevice(AudioDirection direction) {
    std::lock_guard guard(mutex_);
    return direction == AudioDirection::input ? defaultInput_ : defaultOutput_;
}

std::optional<std::vector<CaptureStreamRecord>> FakeAudioHardware::captureStreams() {
    std::lock_guard guard(mutex_);
    return captureStreams_;
}

bool FakeAudioHardware::setMuted(std::uint32_t outputID, bool muted) {
    std::lock_guard guard(mutex_);
    if (refuseWrites_) return false;
    for (auto& device : outputs_)
        if (device.id == outputID && device.muted) {
            device.muted = muted;
            return true;
        }
    return false;
}

bool FakeAudioHardware::setVolume(std::uint32_t outputID, float volume) {
    std::lock_guard guard(mutex_);
    if (refuseWrites_) return false;
    for (auto& device : outputs_)
        if (device.id == outputID && device.volume) {
            device.volume = volume;
            return true;
        }
    return false;
}

std::unique_ptr<AudioWatch> FakeAudioHardware::add(Registration registration) {
    std::lock_guard guard(mutex_);
    int key = nextWatch_++;
    watches_.emplace(key, std::move(registration));
    return std::make_unique<Watch>(*this, key);
}

std::unique_ptr<AudioWatch> FakeAudioHardware::watchOutput(std::uint32_t outputID, std::function<void()> changed) {
    return add({outputID, std::move(changed)});
}

std::unique_ptr<AudioWatch> FakeAudioHardware::watchDefaultInput(std::function<void()> changed) {
    return add({std::nullopt, std::move(changed)});
}

} // namespace tarvish::testing
