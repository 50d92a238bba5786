// Starting a dictation: the refusals, the look at the focus, the audio server's answer, the microphone
// or the phone, and what the recording watches while it runs.
#include "Tarvish/Dictation/DictationController.h"

#include "Tarvish/Dictation/DictationSteps.h"

#include "TarvishCore/Audio/AudioDevices.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/UUID.h"
#include "TarvishCore/Support/UserFacingError.h"

#include <fmt/format.h>

#include <exception>

namespace tarvish {

using namespace dictation;

namespace {

// The error's own user-facing text when it has one.
std::optional<std::string> userFacing(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const UserFacingError& error) {
        return std::string(error.what());
    } catch (...) {
        return std::nullopt;
    }
}

// Starts the recorder on the calling thread; why it could not, or nothing.
std::exception_ptr startRecorder(AudioRecorder& recorder, const std::optional<std::string>& device, bool inCall) {
    try {
        recorder.start(device, inCall, false);
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

struct DictationController::StartLook {
    FocusedElement::Focus focus;
    bool secure = false;
    std::optional<DictationContext> context;
};

struct DictationController::AudioStart {
    std::optional<AudioDevices::Device> device; // the input chosen; none: the server named none
    AudioDevices::Recording call;
    OutputMuter::Route route;
    bool headset = false;
    bool answering = true;
    bool opened = false;        // the microphone runs
    bool cancellerLate = false; // ... but its echo canceller did not yet when it opened
    std::exception_ptr failure; // ... or why it does not
};

bool DictationController::refused() {
    const std::string engineMessage = parts_.app.engineStatusMessage();
    if (!engineMessage.empty()) {
        Log::info("begin refused: engine not ready (" + engineMessage + ")");
        // The press that finds the model missing is the way to ask for it again: the pill has no room
        // for the failure's advice, whose retry buttons are in the panel and the main window.
        if (parts_.app.engineFailed()) {
            parts_.app.retryEngine();
            show(DictationTexts::modelMissingRetrying());
            return true;
        }
        show(DictationTexts::engineNotReady(engineMessage));
        return true;
    }
    if (!parts_.app.microphoneAuthorized()) {
        Log::info("begin refused: microphone not authorized");
        show(DictationTexts::microphoneNotAllowed());
        return true;
    }
    return false;
}

void DictationController::begin(bool handsFree) {
    Log::info(handsFree ? "begin (handsFree: true)" : "begin (handsFree: false)");
    // A recording begun while the application quits would be lost with it, and one in processing is
    // never dropped for a new one. An ignored or refused press leaves the key idle, so that its
    // release neither cancels nor turns on hands-free, and the next press starts a dictation.
    if (unfinished_.quitting()) {
        parts_.hotkey.forceIdle();
        return;
    }
    parts_.app.stopHistoryPlayback();
    if (isProcessing()) {
        parts_.hotkey.forceIdle();
        noteStillProcessing();
        return;
    }
    if (isRecording()) {
        parts_.hud.show(HUDPhase::listening(true));
        return;
    }
    if (refused()) {
        parts_.hotkey.forceIdle();
        return;
    }

    const auto keyTime = parts_.clock.now();
    const std::uint64_t generation = ++generation_;
    HUDModel& model = parts_.hud.model();
    model.recordingStarted = keyTime;
    model.setInCall(false);
    model.setMicSilent(false);
    model.setNote(std::nullopt);
    micOpenedAt_.reset();
    // The pill is drawn before the work that may block (the focus, the audio server, the microphone),
    // so that the key answers at once. The press records meanwhile: its release, Escape or a cancel
    // end it as they end a recording.
    parts_.hud.show(HUDPhase::listening(handsFree));
    session_ = Session{false, keyTime, std::nullopt, std::nullopt, std::nullopt, false, {}, false};
    setPhase(Phase::starting);
    parts_.hotkey.isDictating = true;
    if (handsFree) parts_.hotkey.enterHandsFree();
    parts_.hud.afterDrawn(lifetime_.guard([this, generation, keyTime] {
        if (current(generation) && phase_ == Phase::starting) lookAtStart(generation, keyTime);
    }));
}

void DictationController::lookAtStart(std::uint64_t generation, Clock::TimePoint keyTime) {
    FocusedElement* focus = &parts_.focus;
    ask<StartLook>([focus, settings = parts_.app.settings()] {
        StartLook look;
        look.focus = focus->look();
        look.secure = focus->isSecureContext(look.focus);
        const auto& front = look.focus.frontmost;
        if (!look.secure && settings.allowsContext(front ? front->identifier : std::nullopt) && focus->isTrusted())
            look.context = focus->context(look.focus, contextBudget);
        return look;
    }, [this, generation, keyTime](StartLook look) {
        if (current(generation) && phase_ == Phase::starting) start(generation, keyTime, look);
    });
}

void DictationController::start(std::uint64_t generation, Clock::TimePoint keyTime, const StartLook& look) {
    if (look.secure) {
        Log::info("begin refused: secure context (locked screen, login window or password field)");
        setPhase(Phase::idle);
        parts_.hotkey.forceIdle();
        show(DictationTexts::secureFieldAtStart());
        return;
    }
    const auto& front = look.focus.frontmost;
    // A command asked for while the pill was drawn stays one.
    session_ = Session{session_->command, keyTime, look.context, front ? front->identifier : std::nullopt,
                       front ? std::optional(front->name) : std::nullopt, false, {}, false};
    beginRecordingOnDisk();

    const auto& choice = parts_.app.settings().microphoneUID;
    HUDModel& model = parts_.hud.model();
    if (choice == TarvishSettings::phoneMicrophoneUID && parts_.app.phoneReady()) {
        inputDevice_ = choice;
        inputName_.reset(); // the phone's own name is asked of the phone link
        model.setInputEmoji(std::string(AudioDevices::emoji(AudioDevices::Kind::phoneApp)));
        if (parts_.app.settings().onlyMyVoice && !model.note()) noteIsolation(inputDevice_);
        askAudio(generation, keyTime, std::nullopt, true);
        return;
    }
    std::optional<std::string> wanted = choice;
    if (choice == TarvishSettings::phoneMicrophoneUID) {
        Log::info("phone mic not on standby; using the Mac's default microphone");
        model.setNote(DictationTexts::phoneNotOnStandby());
        wanted.reset();
    }
    askAudio(generation, keyTime, wanted, false);
}

// One trip to the worker asks the server all a start needs and opens the microphone, unless a headset
// must hear the start sound first (it leaves its music mode when the microphone opens, which would cut
// the sound off).
void DictationController::askAudio(std::uint64_t generation, Clock::TimePoint keyTime, std::optional<std::string> choice,
                                   bool phone) {
    AudioHardware* audio = &parts_.audio;
    AudioRecorder* recorder = &parts_.recorder;
    const bool soundFirst = parts_.app.settings().playSounds;
    if (!phone) lastStartAsked_ = generation;
    ask<AudioStart>([audio, recorder, choice, phone, soundFirst] {
        AudioStart answer;
        answer.route = OutputMuter::currentRoute(*audio);
        if (!phone) {
            answer.device = AudioDevices::resolve(*audio, choice);
            const auto uid = answer.device ? std::optional(answer.device->uid) : std::nullopt;
            answer.call = AudioDevices::otherAppRecording(*audio, uid);
            answer.headset = AudioDevices::isBluetoothInput(*audio, uid) && answer.route.bluetooth && !answer.call.inUse;
            if (!(answer.headset && soundFirst)) {
                answer.failure = startRecorder(*recorder, uid, answer.call.inUse);
                answer.opened = !answer.failure;
                answer.cancellerLate = answer.opened && recorder->isCancellerLate();
            }
        }
        answer.answering = audio->isAnswering();
        return answer;
    }, [this, generation, keyTime, phone](AudioStart answer) { audioAnswered(generation, keyTime, phone, answer); });
    after(audioAnswerBound, [this, generation] {
        if (current(generation) && phase_ == Phase::starting) audioDidNotAnswer();
    });
}

void DictationController::audioAnswered(std::uint64_t generation, Clock::TimePoint keyTime, bool phone,
                                        const AudioStart& audio) {
    if (!current(generation) || phase_ != Phase::starting) {
        if (audio.opened) closeStaleMicrophone(generation);
        return;
    }
    if (!audio.answering) {
        if (audio.opened) parts_.recorder.stop(); // nothing comes through a server that does not answer
        return audioDidNotAnswer();
    }
    HUDModel& model = parts_.hud.model();
    if (!phone) {
        useInput(audio.device);
        if (parts_.app.settings().onlyMyVoice && !model.note()) noteIsolation(inputDevice_);
    }
    model.setInCall(audio.call.inUse);
    session_->route = audio.route;
    session_->headsetMic = audio.headset;
    Log::info(fmt::format("output: {}, latency {:.0f} ms{}", audio.route.bluetooth ? "bluetooth" : "wired/built-in",
                          audio.route.latency * 1000, audio.headset ? ", headset mic" : ""));
    if (audio.failure) return microphoneFailed(audio.failure);
    // The take counts from now all the same: the user hears why a call's first words may be missing.
    if (audio.cancellerLate) model.setNote(DictationTexts::echoCancellerLate());

    const bool playSounds = parts_.app.settings().playSounds;
    const bool muteOutput = parts_.app.settings().muteWhileDictating && !audio.call.inUse;
    if (audio.headset && playSounds) {
        const double delay = parts_.sounds.play(Sounds::Kind::start, SoundTheme::droplet, audio.route);
        after(delay, [this, generation, keyTime, muteOutput] {
            if (!current(generation) || phase_ != Phase::starting) return;
            if (muteOutput) {
                othersMuted_ = true;
                parts_.quiet.post([this] { parts_.others.mute(); });
            }
            openMicrophone(generation, inputDevice_, false, [this, generation, keyTime](std::exception_ptr failure) {
                if (failure) return microphoneFailed(failure);
                Log::info(fmt::format("headset mic opened {:.0f} ms after the key (after the start sound)",
                                      secondsBetween(keyTime, parts_.clock.now()) * 1000));
                recordingRuns(keyTime);
            });
        });
        return;
    }
    auto announce = [this, generation, keyTime, playSounds, muteOutput, route = audio.route, inCall = audio.call.inUse,
                     app = audio.call.app] {
        const double delay = playSounds ? parts_.sounds.play(Sounds::Kind::start, SoundTheme::droplet, route) : 0;
        if (inCall) Log::info("another app is recording (" + app.value_or("unknown") + "): call/meeting, no muting, echo cancellation on");
        if (muteOutput)
            after(delay, [this, generation] {
                if (!current(generation) || !isRecording()) return;
                parts_.desktop.post([muter = &parts_.muter] { muter->mute(); });
            });
        recordingRuns(keyTime);
    };
    if (!phone) return announce();
    openPhone(generation, [this, generation, keyTime, announce](bool began) {
        if (began) return announce();
        // The phone did not begin: this computer's default microphone records instead.
        askAudio(generation, keyTime, std::nullopt, false);
    });
}

void DictationController::closeStaleMicrophone(std::uint64_t generation) {
    // A newer start on the worker replaces the capture itself; the recorder is left to it.
    if (lastStartAsked_ == generation) parts_.recorder.stop();
}

void DictationController::audioDidNotAnswer() {
    Log::info("begin refused: the audio server does not answer");
    ++generation_; // the late answer closes what it opened
    giveSoundBack();
    setPhase(Phase::idle);
    parts_.hotkey.isDictating = false;
    parts_.hotkey.forceIdle();
    show(DictationTexts::audioServerSilent());
}

void DictationController::openMicrophone(std::uint64_t generation, const std::optional<std::string>& device, bool inCall,
                                         std::function<void(std::exception_ptr failure)> opened) {
    AudioRecorder* recorder = &parts_.recorder;
    lastStartAsked_ = generation;
    ask<std::exception_ptr>([recorder, device, inCall] { return startRecorder(*recorder, device, inCall); }, [this, generation, opened = std::move(opened)](std::exception_ptr failure) {
        if (current(generation) && phase_ == Phase::starting) return opened(failure);
        if (!failure) closeStaleMicrophone(generation);
    });
}

// The recorder is started on the worker, where any earlier start of it runs; the phone then begins
// sending on the main thread.
void DictationController::openPhone(std::uint64_t generation, std::function<void(bool began)> began) {
    AudioRecorder* recorder = &parts_.recorder;
    lastStartAsked_ = generation;
    ask<bool>([recorder] {
        recorder->startExternal();
        return true;
    }, [this, generation, began = std::move(began)](bool) {
        if (!current(generation) || phase_ != Phase::starting) return;
        AudioRecorder* recorder = &parts_.recorder;
        if (!parts_.app.phoneBegin([recorder](std::span<const float> samples) { recorder->appendExternal(samples); }))
            return began(false);
        session_->phone = true;
        Log::info("recording on the iPhone");
        began(true);
    });
}

void DictationController::microphoneFailed(const std::exception_ptr& failure) {
    Log::info("recorder failed: " + failureText(failure));
    giveSoundBack();
    setPhase(Phase::idle);
    parts_.hotkey.forceIdle();
    parts_.hud.hide();
    show(DictationTexts::microphoneFailed(userFacing(failure)));
}

void DictationController::recordingRuns(Clock::TimePoint keyTime) {
    setPhase(Phase::recording);
    micOpenedAt_ = parts_.clock.now();
    watchForSilentMic();
    parts_.app.warmUpForDictation();
    startIsolationFeed();
    Log::info(fmt::format("recording started {:.0f} ms after the key", secondsBetween(keyTime, parts_.clock.now()) * 1000));
    prewarmRewriter();
    if (session_->command) readSelection();
}

void DictationController::useInput(const std::optional<AudioDevices::Device>& device) {
    inputDevice_ = device ? std::optional(device->uid) : std::nullopt;
    inputName_ = device ? std::optional(device->name) : std::nullopt;
    parts_.hud.model().setInputEmoji(device ? std::optional(std::string(AudioDevices::emoji(device->kind))) : std::nullopt);
}

void DictationController::noteIsolation(const std::optional<std::string>& device) {
    HUDModel& model = parts_.hud.model();
    if (!parts_.app.hasIsolationModels()) {
        // A build without the set has nothing to wait for; the settings page says so.
        if (!parts_.app.isolationOffered()) return;
        if (auto fraction = parts_.app.isolationDownloadFraction()) {
            const auto percent = static_cast<std::int64_t>(*fraction * 100);
            Log::info(fmt::format("only my voice: models not installed yet (downloading, {}%)", percent));
            model.setNote(DictationTexts::voiceModelsDownloading(percent));
        } else {
            Log::info("only my voice: models not installed yet (not downloading)");
            model.setNote(DictationTexts::voiceModelsMissing());
        }
        return;
    }
    if (!device || parts_.app.isolationDevice(device)) return;
    const auto [have, need] = parts_.app.voiceLearningProgress(*device);
    Log::info(fmt::format("only my voice: no voice profile for this input device yet (learning {}/{})", have, need));
    model.setNote(DictationTexts::learningVoice(have, need));
}

void DictationController::noteStillProcessing() {
    const std::string note = DictationTexts::stillProcessing();
    parts_.hud.model().setNote(note);
    const std::uint64_t generation = generation_;
    after(2.5, [this, generation, note] {
        HUDModel& model = parts_.hud.model();
        if (current(generation) && model.note() == note) model.setNote(std::nullopt);
    });
}

void DictationController::startIsolationFeed() {
    feedTimer_.reset();
    isoSession_.reset();
    isoSent_ = 0;
    const auto device = parts_.app.isolationDevice(inputDevice_);
    if (!device) return;
    const std::string id = randomUUIDString();
    isoSession_ = id;
    parts_.engine.isolationStart(id, *device);
    feedTimer_ = parts_.clock.schedule(seconds(0.25), true, parts_.mainThread, lifetime_.guard([this, id] {
        if (!isRecording() || isoSession_ != id) {
            feedTimer_.reset();
            return;
        }
        auto samples = parts_.recorder.samples(isoSent_);
        isoSent_ += samples.size();
        parts_.engine.isolationFeed(id, std::move(samples));
    }));
}

void DictationController::watchForSilentMic() {
    silenceTimer_.reset();
    silenceTimer_ = parts_.clock.schedule(seconds(0.5), true, parts_.mainThread, lifetime_.guard([this] {
        if (!isRecording() || !micOpenedAt_) {
            silenceTimer_.reset();
            return;
        }
        if (secondsBetween(*micOpenedAt_, parts_.clock.now()) < 1.5) return;
        const bool silent = AudioRecorder::isDigitalSilence(parts_.recorder.peak());
        if (silent == parts_.hud.model().micSilent()) return;
        parts_.hud.model().setMicSilent(silent);
        if (silent) Log::info("microphone delivers digital silence (muted or wrong device)");
    }));
}

void DictationController::prewarmRewriter() {
    if (parts_.app.settings().provider == ProviderKind::offline || !parts_.app.rewriteConfigured()) return;
    parts_.app.prewarmRewriter(parts_.app.engineOptions());
}

} // namespace tarvish
