/*
 * Hands out capture streams that record nothing themselves: open() enters each one in a list under
 * the owner's lock, and the test pushes samples or an end into the last entry. The list holds
 * plain pointers while the caller owns the streams, so each stream must be destroyed before the
 * fake it came from. Handlers run with the lock held, and since the mutex is recursive a handler
 * may call back into the fake on the same thread.
 */
#include "Support/FakeAudioInput.h"

#include <algorithm>

namespace tarvish::testing {

class FakeAudioInput::Stream final : public AudioInputStream {
public:
    Stream(FakeAudioInput& owner, AudioInputHandlers handlers, bool cancelsEcho, bool cancellerLate)
        : owner_(owner), handlers_(std::move(handlers)), cancelsEcho_(cancelsEcho), cancellerLate_(cancellerLate) {}
    ~Stream() override {
        std::lock_guard guard(owner_.mutex_);
        // Erased by address, so streams may close in any order; the latest opened of those left
        // becomes the newest.
        std::erase(owner_.streams_, this);
    }
    const AudioInputHandlers& handlers() const { return handlers_; }
    bool cancelsEcho() const override { return cancelsEcho_; }
    bool cancellerLate() const override { return cancellerLate_; }

private:
    FakeAudioInput& owner_;
    AudioInputHandlers handlers_;
    const bool cancelsEcho_;
    const bool cancellerLate_;
};

std::vector<FakeAudioInput::Opening> FakeAudioInput::openings() const {
    std::lock_guard guard(mutex_);
    return openings_;
}

std::size_t FakeAudioInput::openStreams() const {
    std::lock_guard guard(mutex_);
    return streams_.size();
}

void FakeAudioInput::refuse(const std::string& uid) {
    std::lock_guard guard(mutex_);
    refused_.insert(uid);
}

void FakeAudioInput::setEchoCancellationProblem(std::optional<std::string> problem) {
    std::lock_guard guard(mutex_);
    echoProblem_ = std::move(problem);
}

void FakeAudioInput::setCancellerLate(bool late) {
    std::lock_guard guard(mutex_);
    cancellerLate_ = late;
}

bool FakeAudioInput::deliver(const std::vector<float>& chunk) {
    std::lock_guard guard(mutex_);
    if (streams_.empty()) return false;
    streams_.back()->handlers().samples(chunk);
    return true;
}

void FakeAudioInput::endNewestStream() {
    std::lock_guard guard(mutex_);
    // The stream stays listed until its owner destroys it, so a second call before then runs the
    // same handler again.
    if (!streams_.empty() && streams_.back()->handlers().stopped) streams_.back()->handlers().stopped();
}

std::unique_ptr<AudioInputStream> FakeAudioInput::open(const std::string& deviceUID, double chunkSeconds,
                                                       bool echoCancel, AudioInputHandlers handlers) {
    // Asked before mutex_ is taken, so a hardware fake set to answer slowly does not hold up
    // deliver() or a closing stream.
    const auto devices = hardware_.devices(AudioDirection::input);
    bool listed = std::any_of(devices.begin(), devices.end(), [&](const auto& device) { return device.uid == deviceUID; });
    std::lock_guard guard(mutex_);
    // Recorded before the check, so failed attempts count as openings too.
    openings_.push_back({deviceUID, chunkSeconds, echoCancel});
    if (!listed || refused_.count(deviceUID)) throw AudioInputError("No such entity");
    // Lateness is fixed here: a later setCancellerLate() leaves open streams as they are.
    auto stream = std::make_unique<Stream>(*this, std::move(handlers), echoCancel, echoCancel && cancellerLate_);
    streams_.push_back(stream.get());
    return stream;
}

std::optional<std::string> FakeAudioInput::echoCancellationProblem() {
    std::lock_guard guard(mutex_);
    return echoProblem_;
}

} // namespace tarvish::testing
