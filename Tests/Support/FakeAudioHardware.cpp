/*
 * Stands in for an audio server with device lists, defaults and capture streams held in memory
 * under one mutex. Tests set that state from one side while the code under test queries and writes
 * it from the other. Changing state does not tell watchers by itself, except in
 * switchDefaultInput; otherwise the test sends the notice. All watches share one list, in which a
 * notice carries an output's id, or nothing when the default input changed.
 */
#include "Support/FakeAudioHardware.h"

#include <algorithm>
#include <thread>

namespace tarvish::testing {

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
    // The edit runs while the mutex is held, so it should touch only the record it is given and
    // not call back into this object.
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

// Sends the notice alone; a test that wants watchers to find new values calls change() first.
void FakeAudioHardware::notifyOutputChanged(std::uint32_t id) { watches_.notify(id); }

void FakeAudioHardware::switchDefaultInput(std::string uid) {
    // setDefault has released the mutex by the time the watchers run, so a callback can ask for
    // the default device and gets the new one.
    setDefault(AudioDirection::input, std::move(uid));
    watches_.notify(std::nullopt);
}

std::size_t FakeAudioHardware::watchCount() const { return watches_.count(); }

void FakeAudioHardware::answerAfter(std::chrono::milliseconds delay) {
    std::lock_guard guard(mutex_);
    answerDelay_ = delay;
}

// Outside the lock, so that one slow answer does not queue the others behind it.
void FakeAudioHardware::waitToAnswer() const {
    std::chrono::milliseconds delay;
    {
        std::lock_guard guard(mutex_);
        delay = answerDelay_;
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
}

void FakeAudioHardware::setAnswering(bool answering) {
    // While not answering, listings come back empty, the other queries give nothing and writes
    // fail, but the stored state stays and shows again once answering resumes.
    std::lock_guard guard(mutex_);
    answering_ = answering;
}

bool FakeAudioHardware::isAnswering() {
    std::lock_guard guard(mutex_);
    return answering_;
}

int FakeAudioHardware::inputListings() const {
    std::lock_guard guard(mutex_);
    return inputListings_;
}

std::vector<AudioDeviceRecord> FakeAudioHardware::devices(AudioDirection direction) {
    waitToAnswer();
    std::lock_guard guard(mutex_);
    // Checked after the delay, so a server that stops answering during the wait already counts as
    // silent. Such a listing is not added to inputListings_.
    if (!answering_) return {};
    if (direction == AudioDirection::input) ++inputListings_;
    return direction == AudioDirection::input ? inputs_ : outputs_;
}

std::optional<std::string> FakeAudioHardware::defaultDevice(AudioDirection direction) {
    waitToAnswer();
    std::lock_guard guard(mutex_);
    if (!answering_) return std::nullopt;
    return direction == AudioDirection::input ? defaultInput_ : defaultOutput_;
}

std::optional<std::vector<CaptureStreamRecord>> FakeAudioHardware::captureStreams() {
    // Unlike the device queries, this one does not go through waitToAnswer, so answerAfter has no
    // effect on it.
    std::lock_guard guard(mutex_);
    if (!answering_) return std::nullopt;
    return captureStreams_;
}

template <typename Value>
bool FakeAudioHardware::write(std::uint32_t outputID, std::optional<Value> AudioDeviceRecord::*control, Value value) {
    // The control is picked by a pointer to member, and an empty optional means the device lacks
    // it. Writing must not fill it in, or a device without a mute switch would gain one.
    std::lock_guard guard(mutex_);
    if (refuseWrites_ || !answering_) return false;
    for (auto& device : outputs_)
        if (device.id == outputID && device.*control) {
            device.*control = value;
            return true;
        }
    return false; // no such device, or it lacks the control
}

bool FakeAudioHardware::setMuted(std::uint32_t outputID, bool muted) {
    return write(outputID, &AudioDeviceRecord::muted, muted);
}

bool FakeAudioHardware::setVolume(std::uint32_t outputID, const std::vector<float>& levels) {
    std::lock_guard guard(mutex_);
    // The whole request is checked before any device is touched, so a refused one leaves no
    // channel half set. The range test also turns away NaN, for which both comparisons are false.
    if (refuseWrites_ || !answering_ || levels.empty()) return false;
    // As the server does: a level for each channel or one for all, each within its range.
    if (!std::all_of(levels.begin(), levels.end(), [](float level) { return level >= 0 && level <= loudestLevel; }))
        return false;
    for (auto& device : outputs_)
        if (device.id == outputID && device.volume) {
            // For a device with two channels, one level of 0.5 sets both to 0.5, the levels 0.2
            // and 0.8 are stored as given and make the overall volume 0.8, and three levels are
            // refused.
            if (levels.size() != 1 && levels.size() != device.channels) return false;
            device.channelVolumes = levels.size() == 1 ? std::vector(device.channels, levels.front()) : levels;
            device.volume = *std::max_element(device.channelVolumes.begin(), device.channelVolumes.end());
            return true;
        }
    return false;
}

std::unique_ptr<AudioWatch> FakeAudioHardware::watchOutput(std::uint32_t outputID, std::function<void()> changed) {
    return watches_.add([outputID, changed = std::move(changed)](const Change& change) {
        // An empty change equals no id, so a switch of the default input does not reach the
        // watchers of an output.
        if (change == outputID) changed();
    });
}

std::unique_ptr<AudioWatch> FakeAudioHardware::watchDefaultInput(std::function<void()> changed) {
    return watches_.add([changed = std::move(changed)](const Change& change) {
        // This tests for an absent id, not for id 0, so a notice about output 0 is still not taken
        // for a change of the default input.
        if (!change) changed();
    });
}

} // namespace tarvish::testing
