/*
 * Renders the whole loop once at construction, then lets the output queue pull it buffer by buffer
 * through fill. A queue is held only while playing, so its presence is the playing state. The
 * samples stay unchanged after construction, which leaves the read position as what the two
 * threads share.
 */
#include "TarvishCore/Pairing/PairingTonePlayer.h"

#include "TarvishCore/Pairing/PairingTone.h"
#include "TarvishCore/Support/Localization.h"

namespace tarvish {

namespace {

constexpr std::size_t silenceLength = 4800; // 0.1 s before each message
// Each buffer of 4,800 samples lasts 0.1 s, so three queue 0.3 s ahead.
constexpr AudioOutputQueue::Format loopFormat{PairingTone::sampleRate, 4800, 3};

} // namespace

PairingError::PairingError(Reason reason) : UserFacingError(L10n::tr("无法用这台电脑的扬声器播放配对声音")), reason(reason) {}

PairingTonePlayer::PairingTonePlayer(std::uint32_t code, float level, OutputChooser builtInOutputUID,
                                     AudioOutputQueue::Factory makeQueue)
    : samples_(silenceLength, 0.0f), builtInOutputUID_(std::move(builtInOutputUID)), makeQueue_(std::move(makeQueue)) {
    const std::vector<float> message = PairingTone::encode(code, level);
    samples_.insert(samples_.end(), message.begin(), message.end());
}

PairingTonePlayer::~PairingTonePlayer() { stop(); }

void PairingTonePlayer::start() {
    if (queue_) return;
    std::unique_ptr<AudioOutputQueue> queue =
        makeQueue_("corvane.pairing-tone", loopFormat, [this](std::span<float> buffer) { fill(buffer); });
    if (!queue) throw PairingError(PairingError::Reason::noSpeaker);
    // A device that cannot be chosen leaves the default output.
    if (std::optional<std::string> device = builtInOutputUID_ ? builtInOutputUID_() : std::nullopt)
        queue->setDevice(*device);
    if (!queue->start()) throw PairingError(PairingError::Reason::noSpeaker);
    // Kept only once started: a throw above leaves playing() false, and start can be tried again.
    queue_ = std::move(queue);
}

void PairingTonePlayer::stop() {
    if (!queue_) return;
    std::unique_ptr<AudioOutputQueue> queue = std::move(queue_);
    queue->stop();
}

void PairingTonePlayer::fill(std::span<float> buffer) {
    std::lock_guard guard(lock_);
    for (float& sample : buffer) {
        sample = samples_[position_];
        // Wraps from 58,559 to 0, so one buffer can span the loop's end.
        position_ = (position_ + 1) % samples_.size();
    }
}

} // namespace tarvish
