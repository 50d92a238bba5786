/*
 * Runs a voice enrolment as a small state machine: main() starts or stops a take, took() accepts
 * or refuses it, and after the fifth accepted take finish() sends the joined audio to the
 * services. The phone path begins at once but ends asynchronously; the path for other devices
 * waits for the input list first and then stops at once. Outside an unfinished stop, index_ equals
 * the number of stored recordings. Observers are told through changed, and closing goes through
 * disappeared(), which acts once.
 */
#include "Tarvish/Voice/VoiceEnrollment.h"

#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/UserFacingError.h"

#include <algorithm>

namespace tarvish {

namespace {

std::string phoneNotOnStandby() { return L10n::tr("iPhone 没有待命：在手机Corvane ›「Mac」里点「开始待命」再念。"); }

} // namespace

const std::array<std::string, VoiceEnrollment::sentenceCount> VoiceEnrollment::sentences = {
    "今天下午三点开会，记得把上周的数据整理好发给我。",
    "这个功能做得很好，不过还有几个细节需要再改一下。",
    "我想周末去爬山，如果天气不错的话，我们早上八点出发。",
    "Can you send me the latest version of the report before the meeting?",
    "I think we should test it on a real device first and then ship it.",
};

VoiceEnrollment::VoiceEnrollment(std::shared_ptr<Services> services, std::shared_ptr<AudioRecorder> recorder,
                                 EnrollTarget target)
    : services_(std::move(services)), recorder_(std::move(recorder)), target_(std::move(target)) {
    recorder_->setLevelHandler(lifetime_.guard([this](float level) {
        level_ = level;
        changed.notify();
    }));
}

VoiceEnrollment::~VoiceEnrollment() {
    disappeared();
    // Phone audio may still arrive on the phone's thread.
    recorder_->setLevelHandler(nullptr);
}

std::string VoiceEnrollment::deviceLine() const { return L10n::tr("这份声纹用于「%@」，请用这个设备念", target_.label()); }

// The cap matters once all sentences are taken: index_ 0 gives "1 / 5", and index_ 5 still gives
// "5 / 5".
std::string VoiceEnrollment::countText() const {
    return L10n::tr("%lld / %lld", std::int64_t(std::min(index_ + 1, sentenceCount)), std::int64_t(sentenceCount));
}

std::string VoiceEnrollment::card() const {
    if (index_ < sentenceCount) return sentences[std::size_t(index_)];
    // Past the last sentence there is no text to index. The second wording shows between the fifth
    // take and the start of saving.
    return saving_ ? L10n::tr("正在生成声纹…") : L10n::tr("录好了");
}

// Levels of 0.5 and above fill the meter: 0.25 gives 0.5, 0.8 gives 1. The last level stays in
// level_ after a take, so recording_ decides whether it shows.
float VoiceEnrollment::meter() const { return recording_ ? std::min(level_ * 2, 1.0f) : 0.0f; }

std::string VoiceEnrollment::hint() const {
    if (recording_) return L10n::tr("正在听…");
    if (checkingDevice_) return L10n::tr("正在确认「%@」已连接…", target_.label());
    return L10n::tr("点「开始念」，念完再点「念完了」");
}

std::string VoiceEnrollment::mainTitle() const { return recording_ ? L10n::tr("念完了") : L10n::tr("开始念"); }

// start() does not check mainEnabled() itself, so the check here is what keeps a take from
// starting while another step is unfinished.
void VoiceEnrollment::main() {
    if (recording_)
        stop();
    else if (mainEnabled())
        start();
}

void VoiceEnrollment::start() {
    error_.reset();
    if (target_.isPhone()) {
        if (!services_->phoneReady()) return setError(phoneNotOnStandby());
        // The recorder is switched to external audio before the phone begins, so the first samples
        // already find it ready.
        recorder_->startExternal();
        // The callback holds the recorder and not this object: samples that arrive late still have
        // a live recorder to go to.
        const bool began = services_->phoneBegin(
            [recorder = recorder_](const std::vector<float>& samples) { recorder->appendExternal(samples); });
        if (!began) return setError(phoneNotOnStandby());
    } else {
        // The device must still be connected; the audio server may take its time to say so.
        checkingDevice_ = true;
        changed.notify();
        services_->inputs(lifetime_.guard([this](std::vector<AudioDevices::Device> inputs) { startOn(inputs); }));
        return;
    }
    recording_ = true;
    changed.notify();
}

void VoiceEnrollment::startOn(const std::vector<AudioDevices::Device>& inputs) {
    checkingDevice_ = false;
    // The sheet may have closed while the inputs were being listed, though this object still
    // exists; starting now would open the microphone for nobody.
    if (gone_) return;
    if (std::ranges::none_of(inputs, [&](const AudioDevices::Device& device) { return device.uid == target_.uid; }))
        return setError(L10n::tr("「%@」没有连接。连上它再录入。", target_.label()));
    try {
        recorder_->start(target_.uid, false, false);
    } catch (const std::exception& error) {
        // recording_ is still false here, so the same sentence can be tried again.
        return setError(error.what());
    }
    recording_ = true;
    changed.notify();
}

void VoiceEnrollment::stop() {
    recording_ = false;
    if (target_.isPhone()) {
        ending_ = true;
        changed.notify();
        // The samples are fetched only in the completion, after the phone has finished sending.
        // ending_ is cleared before took() so that its notification shows the button enabled
        // again.
        services_->phoneEnd(lifetime_.guard([this, recorder = recorder_] {
            ending_ = false;
            took(recorder->stop());
        }));
        return;
    }
    took(recorder_->stop());
}

// A take of 23999 samples is refused and index_ stays, so the same sentence is read again; 24000
// samples pass.
void VoiceEnrollment::took(std::vector<float> samples) {
    if (samples.size() < minimumSamples) return setError(L10n::tr("没有录到足够的声音，请再念一次"));
    recordings_.push_back(std::move(samples));
    ++index_;
    changed.notify();
    if (index_ == sentenceCount) finish();
}

void VoiceEnrollment::reread() {
    if (!showsReread()) return;
    // showsReread() has made sure that there is a recording to remove. With three taken, index_
    // goes from 3 to 2 and the third sentence is shown again.
    recordings_.pop_back();
    --index_;
    changed.notify();
}

void VoiceEnrollment::finish() {
    saving_ = true;
    std::vector<float> joined;
    // The takes are joined in reading order with nothing between them, at least 5 × 24000 = 120000
    // samples in all.
    for (const auto& recording : recordings_) joined.insert(joined.end(), recording.begin(), recording.end());
    changed.notify();
    services_->enroll(std::move(joined), target_.uid, target_.name,
                      [this, alive = lifetime_.token(), services = services_](std::exception_ptr failure) {
                          // Also when the sheet has closed meanwhile.
                          if (!failure) services->enrolled();
                          if (!alive) return;
                          if (!failure) {
                              if (onClose) onClose();
                              return;
                          }
                          saving_ = false;
                          // A failure discards all five takes and starts over at the first
                          // sentence. setError() comes last, so its one notification shows the
                          // whole reset.
                          recordings_.clear();
                          index_ = 0;
                          setError(failureText(failure, L10n::tr("未知错误")));
                      });
}

void VoiceEnrollment::cancel() {
    disappeared();
    if (onClose) onClose();
}

// Reached from cancel(), the dialog's done() and the destructor, hence the gone_ check. The phone
// is told to end only if a take is running, since stop() has already asked it otherwise. The audio
// of an open take is dropped, but an enrolment already sent goes on.
void VoiceEnrollment::disappeared() {
    if (gone_) return;
    gone_ = true;
    if (recording_ && target_.isPhone()) services_->phoneEnd([] {});
    recording_ = false;
    recorder_->stop();
}

void VoiceEnrollment::setError(std::optional<std::string> text) {
    error_ = std::move(text);
    changed.notify();
}

} // namespace tarvish
