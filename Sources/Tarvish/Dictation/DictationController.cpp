#include "Tarvish/Dictation/DictationController.h"

#include "Tarvish/Dictation/EditWatch.h"

#include "TarvishCore/Audio/AudioDevices.h"
#include "TarvishCore/Engine/EditLearner.h"
#include "TarvishCore/Rewrite/RewriteFailure.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/UUID.h"
#include "TarvishCore/Support/UserFacingError.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <utility>

namespace tarvish {

namespace {

using std::chrono::duration;
using std::chrono::duration_cast;

constexpr double minimumSeconds = 0.35;
constexpr double keptSeconds = 2.0; // a cancelled or empty recording this long can be recovered
constexpr double secondRecognizerLimit = 480;
constexpr double whisperGrace = 1.0;
constexpr std::int64_t contextBudget = 1500;
constexpr double parkSeconds = 0.7;         // the "no field" pill stays this long before the text flies off
constexpr double parkedFlightSeconds = 1.0; // at least the HUD's flight of a parked text

Clock::Duration seconds(double value) { return duration_cast<Clock::Duration>(duration<double>(value)); }

double secondsBetween(Clock::TimePoint from, Clock::TimePoint to) { return duration<double>(to - from).count(); }

double lengthOf(const std::vector<float>& samples) {
    return static_cast<double>(samples.size()) / DictationController::sampleRate;
}

std::string insertedText() { return L10n::tr("已插入"); }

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

struct DictationController::DeliveryLook {
    FocusedElement::Focus focus;
    bool secure = false;
    bool trusted = false;
    FocusedElement::FocusKind kind = FocusedElement::FocusKind::unknown({});
    std::optional<std::string> before; // the text before the caret, when the start's context has none
};

// The question holds only pieces of the desk, which outlive the worker; never the controller.
template <typename Answer>
void DictationController::ask(std::function<Answer()> question, std::function<void(Answer)> answered) {
    MainThreadExecutor* mainThread = &parts_.mainThread;
    parts_.desktop.post([mainThread, question = std::move(question), answered = lifetime_.guard(std::move(answered))] {
        auto answer = std::make_shared<Answer>(question());
        mainThread->post([answer, answered]() mutable { answered(std::move(*answer)); });
    });
}

DictationController::DictationController(Parts parts)
    : parts_(std::move(parts)), kept_(std::make_shared<UnfinishedDictations>(parts_.app.historyFolder())) {
    parts_.recorder.setLevelHandler(lifetime_.guard([this](float level) { parts_.hud.model().push(level); }));
    parts_.hud.onCancel = lifetime_.guard([this] { cancel(); });
    parts_.hotkey.onEvent = lifetime_.guard([this](HotkeyMonitor::Event event) { handle(event); });
    parts_.app.setPhoneFailureHandler(lifetime_.guard([this](const std::string& reason) { phoneFailed(reason); }));
    parts_.hotkey.onTriggerState = lifetime_.guard([this](bool pressed) { parts_.app.setTriggerDown(pressed); });
    applySettings();
    finishKept();
}

DictationController::~DictationController() {
    lifetime_.end();
    processing_.request_stop();
    abandonWrite(); // the quit has ended: nothing lands in an application as the process exits
    parts_.recorder.setLevelHandler(nullptr);
    parts_.hud.onCancel = nullptr;
    parts_.hotkey.onEvent = nullptr;
    parts_.hotkey.onTriggerState = nullptr;
    parts_.app.setPhoneFailureHandler(nullptr);
}

void DictationController::applySettings() {
    const TarvishSettings& settings = parts_.app.settings();
    parts_.hotkey.setHotkey(settings.hotkey());
    parts_.hotkey.doubleTapHandsFree = settings.doubleTapHandsFree;
    parts_.hotkey.tapToToggle = settings.tapToToggle;
}

DictationController::Activity DictationController::activityOf(Phase phase) {
    switch (phase) {
    case Phase::starting:
    case Phase::recording:
    case Phase::phoneDraining: return Activity::recording;
    case Phase::processing:
    case Phase::processingAtQuit:
    case Phase::pastQuitDeadline: return Activity::processing;
    case Phase::idle: break;
    }
    return Activity::idle;
}

DictationController::Activity DictationController::activity() const { return activityOf(phase_); }

void DictationController::setPhase(Phase phase) {
    const Phase left = std::exchange(phase_, phase);
    const Activity before = activityOf(left);
    if (!isRecording()) session_.reset();
    const bool processed = before == Activity::processing && !isProcessing();
    if (processed) processingJob_.reset();
    if (onActivity && activity() != before) onActivity(activity());
    // The quit counted the dictation in processing as a recording on its way into the history.
    if (processed && (left == Phase::processingAtQuit || left == Phase::pastQuitDeadline)) cancelledSaveEnded();
}

void DictationController::handle(HotkeyMonitor::Event event) {
    switch (event) {
    case HotkeyMonitor::Event::begin: begin(false); break;
    case HotkeyMonitor::Event::finish: finish(); break;
    case HotkeyMonitor::Event::cancel: cancel(); break;
    case HotkeyMonitor::Event::handsFree:
        if (isRecording()) parts_.hud.show(HUDPhase::listening(true));
        break;
    case HotkeyMonitor::Event::command: command(); break;
    }
}

// A spoken command applies to the selection; it is read only where the context of a dictation may be
// read for that application, so that a command never reads an excluded or secret field.
void DictationController::command() {
    if (!isRecording()) return;
    // Refused as the shift goes down, before the user speaks a command that could not run: the
    // recording ends as a cancel does, so that anything already said is kept in the history.
    if (auto refusal = commandRefusal()) {
        Log::info("command refused: no clean-up service reachable");
        cancel();
        parts_.hud.show(HUDPhase::error(*refusal), 3.0);
        return;
    }
    session_->command = true;
    parts_.hud.show(HUDPhase::command());
    Log::info("command mode");
    // Before the microphone runs, the application is not known yet: the selection is read then.
    if (phase_ != Phase::starting) readSelection();
}

std::optional<std::string> DictationController::commandRefusal() const {
    if (parts_.app.settings().provider == ProviderKind::offline)
        return L10n::tr("指令模式需要整理服务（离线模式不可用）");
    if (!parts_.app.isOnline()) return L10n::tr("没有网络，指令模式暂时不可用");
    return std::nullopt;
}

void DictationController::readSelection() {
    const bool hasSelection = session_->context && session_->context->selectedText;
    if (hasSelection || !parts_.app.settings().allowsContext(session_->bundleID)) return;
    FocusedElement* focus = &parts_.focus;
    ask<std::optional<std::string>>([focus] { return focus->context(contextBudget).selectedText; },
                                    [this, generation = generation_](std::optional<std::string> selected) {
        if (!current(generation) || !isRecording()) return;
        Session& session = *session_;
        DictationContext context = session.context.value_or(DictationContext{});
        if (!session.context) {
            context.appName = session.appName;
            context.bundleID = session.bundleID;
        }
        context.selectedText = std::move(selected);
        session.context = std::move(context);
    });
}

void DictationController::phoneFailed(const std::string& reason) {
    if (phase_ == Phase::recording && session_->phone) {
        Log::info("phone stopped recording on its own; finishing with what it sent");
        finishRecording();
        return;
    }
    parts_.hud.show(HUDPhase::error(L10n::tr("iPhone 无法录音：") + reason), 3.0);
}

void DictationController::after(double delay, Task task) {
    const int key = nextDelayed_++;
    delayed_[key] = parts_.clock.schedule(seconds(delay), false, parts_.mainThread, lifetime_.guard([this, key, task = std::move(task)] {
        auto self = std::move(delayed_[key]); // kept until the task has run
        delayed_.erase(key);
        task();
    }));
}

// ---- Starting ---------------------------------------------------------------------------------------

bool DictationController::refused() {
    const std::string engineMessage = parts_.app.engineStatusMessage();
    if (!engineMessage.empty()) {
        Log::info("begin refused: engine not ready (" + engineMessage + ")");
        // The press that finds the model missing is the way to ask for it again: the pill has no room
        // for the failure's advice, whose retry buttons are in the panel and the main window.
        if (parts_.app.engineFailed()) {
            parts_.app.retryEngine();
            parts_.hud.show(HUDPhase::error(L10n::tr("语音模型没装好 · 已经在重试")), 2.5);
            return true;
        }
        parts_.hud.show(HUDPhase::error(engineMessage), 2.5);
        return true;
    }
    if (!parts_.app.microphoneAuthorized()) {
        Log::info("begin refused: microphone not authorized");
        parts_.hud.show(HUDPhase::error(L10n::tr("需要麦克风权限：在设置里打开")), 3.0);
        return true;
    }
    return false;
}

void DictationController::begin(bool handsFree) {
    Log::info(handsFree ? "begin (handsFree: true)" : "begin (handsFree: false)");
    // A recording begun while the application quits would be lost with it, and one in processing is
    // never dropped for a new one. An ignored or refused press leaves the key idle, so that its
    // release neither cancels nor turns on hands-free, and the next press starts a dictation.
    if (quitting_) {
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
        parts_.hud.show(HUDPhase::error(L10n::tr("当前是密码输入或锁屏状态，Corvane不会录音")), 2.0);
        return;
    }
    const auto& front = look.focus.frontmost;
    // A command asked for while the pill was drawn stays one.
    session_ = Session{session_->command, keyTime, look.context, front ? front->identifier : std::nullopt,
                       front ? std::optional(front->name) : std::nullopt, false, {}, false};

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
        model.setNote(L10n::tr("iPhone 没有待命（手机Corvane ›「Mac」› 开始待命）· 这次用这台电脑的麦克风"));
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
    if (audio.cancellerLate) model.setNote(L10n::tr("回声消除启动得慢 · 开头几个字可能没录上"));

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
    parts_.hud.show(HUDPhase::error(L10n::tr("音频服务没有响应 · 这次没有录音，过一会儿再试")), 3.0);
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
    parts_.hud.show(HUDPhase::error(userFacing(failure).value_or(L10n::tr("无法开始录音"))), 3.0);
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
            model.setNote(L10n::tr("声纹模型下载中（%lld%）· 这次先不做声纹识别", percent));
        } else {
            Log::info("only my voice: models not installed yet (not downloading)");
            model.setNote(L10n::tr("声纹模型还没下载好 · 这次不做「声纹识别」"));
        }
        return;
    }
    if (!device || parts_.app.isolationDevice(device)) return;
    const auto [have, need] = parts_.app.voiceLearningProgress(*device);
    Log::info(fmt::format("only my voice: no voice profile for this input device yet (learning {}/{})", have, need));
    model.setNote(L10n::tr("正在学习这个设备上的声纹（%lld/%lld）· 这次先不做声纹识别", std::int64_t{have},
                           std::int64_t{need}));
}

void DictationController::noteStillProcessing() {
    const std::string note = L10n::tr("上一段听写还在处理 · 这次按键没有录音");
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

// ---- Cancelling and recovering ----------------------------------------------------------------------

void DictationController::stopTimers() {
    silenceTimer_.reset();
    feedTimer_.reset();
}

void DictationController::cancel() {
    Log::info("cancel");
    if (isRecording() && parts_.app.settings().playSounds)
        parts_.sounds.play(Sounds::Kind::cancel, SoundTheme::droplet, session_->route);
    parts_.hotkey.isDictating = false;
    parts_.hotkey.forceIdle();
    if (phase_ == Phase::idle) return;
    if (isProcessing()) {
        ++generation_;
        processing_.request_stop();
        if (processingJob_) forget(processingJob_->id); // dropped, as the user asked
        abandonWrite();
        setPhase(Phase::idle);
        parts_.hud.hide();
        return;
    }
    ++generation_;
    const Session session = *session_;
    if (session.phone) parts_.app.phoneEnd([] {});
    // Before the microphone runs there is nothing to keep; the start's answer closes it if it opened.
    auto samples = phase_ == Phase::starting ? std::vector<float>{} : parts_.recorder.stop();
    stopTimers();
    if (isoSession_) {
        parts_.engine.isolationCancel(*isoSession_);
        isoSession_.reset();
    }
    giveSoundBack();
    setPhase(Phase::idle);
    if (lengthOf(samples) >= keptSeconds) {
        recoverable_ = Recoverable{samples, session.context, session.command, inputDevice_, inputName_};
        saveCancelled(std::move(samples), session);
    } else {
        parts_.hud.hide();
    }
}

void DictationController::cancelForQuit(std::function<void()> settled) {
    if (std::exchange(quitting_, true)) return; // the first quit's wait goes on
    // To disk before the wait, on this thread: whatever holds up the quit, the process may end before
    // any of it reaches the history.
    for (const auto& [id, dictation] : unfinished_) keepOnDisk(dictation);
    if (isProcessing()) {
        keepProcessingOnDisk();
        setPhase(Phase::processingAtQuit);
        ++cancelledSaves_;
        const std::uint64_t generation = generation_;
        after(quitDeliveryWait, [this, generation] {
            if (!current(generation) || phase_ != Phase::processingAtQuit) return;
            setPhase(Phase::pastQuitDeadline);
            keepProcessingAtQuit();
        });
    } else {
        cancel();
    }
    restoreOthers();
    onCancelledSaved_ = std::move(settled);
    settleQuit();
}

void DictationController::keepProcessingAtQuit() {
    const auto job = processingJob_;
    // Not recognised yet: kept when the recognition answers. On its way into the application: the
    // insertion's own bound ends it.
    if (!job || !job->recognised || job->delivering) return;
    HistoryItem item = cancelledEntry(job->id, job->session, lengthOf(job->samples));
    item.text = item.rawText = job->recognised->text;
    storeCancelled(item, job->samples);
    Log::info("quit: the dictation in processing was kept in the history");
    ++generation_;
    processing_.request_stop();
    setPhase(Phase::idle);
}

HistoryItem DictationController::cancelledEntry(const std::string& id, const Session& session, double length) const {
    return HistoryItem{id, parts_.clock.now(), "", "", session.appName, session.bundleID, length, 0, "cancelled",
                       std::nullopt, 0};
}

void DictationController::storeCancelled(const HistoryItem& item, const std::vector<float>& samples,
                                         std::function<void(bool stored)> answered) {
    addToHistory(item, parts_.app.settings().keepAudio ? samples : std::vector<float>{}, std::move(answered));
    Log::info(fmt::format("cancelled dictation saved to history ({:.1f}s audio)", item.durationSeconds));
}

void DictationController::addToHistory(const HistoryItem& item, std::vector<float> recording,
                                       std::function<void(bool stored)> answered) {
    ++historyWrites_;
    track({item, true, recording});
    parts_.app.addHistory(item, std::move(recording), lifetime_.guard([this, id = item.id, answered = std::move(answered)](bool stored) {
        --historyWrites_;
        if (stored)
            forget(id);
        else
            leaveForNextStart(id);
        if (answered) answered(stored);
        settleQuit();
    }));
}

void DictationController::track(UnfinishedDictations::Dictation dictation) {
    if (quitting_) keepOnDisk(dictation);
    const std::string id = dictation.item.id;
    unfinished_.insert_or_assign(id, std::move(dictation));
}

void DictationController::forget(const std::string& id) {
    unfinished_.erase(id);
    if (!onDisk_.erase(id)) return;
    // While quitting in turn with the keeps on this thread; otherwise off it.
    if (quitting_) return kept_->remove(id);
    parts_.pipelineWorker.post([kept = kept_, id] { kept->remove(id); });
}

void DictationController::keepOnDisk(const UnfinishedDictations::Dictation& dictation) {
    if (kept_->keep(dictation)) onDisk_.insert(dictation.item.id);
}

void DictationController::keepProcessingOnDisk() {
    const auto job = processingJob_;
    if (!job || job->samples.empty()) return;
    UnfinishedDictations::Dictation dictation{cancelledEntry(job->id, job->session, job->seconds), false, job->samples};
    if (job->recognised) {
        dictation.item.text = dictation.item.rawText = job->recognised->text;
        dictation.recognised = true;
        if (!parts_.app.settings().keepAudio) dictation.samples.clear();
    }
    keepOnDisk(dictation);
}

// The folder is read off the main thread; its dictations then go the way of a cancelled recording,
// without a word on the HUD.
void DictationController::finishKept() {
    MainThreadExecutor* mainThread = &parts_.mainThread;
    auto found = lifetime_.guard([this](std::vector<UnfinishedDictations::Dictation> dictations) {
        // A quit begun meanwhile has kept its own dictations there: all of them wait for the next start.
        if (quitting_) return;
        for (auto& dictation : dictations) finishKept(std::move(dictation));
    });
    parts_.pipelineWorker.post([mainThread, kept = kept_, found] {
        auto dictations = kept->all();
        if (dictations.empty()) return;
        mainThread->post([found, dictations = std::move(dictations)]() mutable { found(std::move(dictations)); });
    });
}

void DictationController::finishKept(UnfinishedDictations::Dictation dictation) {
    Log::info(fmt::format("finishing a dictation the last quit kept ({:.1f}s audio)", dictation.item.durationSeconds));
    onDisk_.insert(dictation.item.id);
    if (!dictation.recognised) return recogniseForHistory(std::move(dictation), std::nullopt, false);
    const HistoryItem item = dictation.item;
    // Kept with its recording when the user kept recordings then; only while they still do.
    addToHistory(item, parts_.app.settings().keepAudio ? std::move(dictation.samples) : std::vector<float>{}, nullptr);
}

void DictationController::cancelledSaveEnded() {
    if (cancelledSaves_ > 0) --cancelledSaves_;
    settleQuit();
}

void DictationController::settleQuit() {
    if (cancelledSaves_ > 0 || historyWrites_ > 0 || !onCancelledSaved_) return;
    auto settled = std::move(onCancelledSaved_);
    onCancelledSaved_ = nullptr;
    settled();
}

void DictationController::saveCancelled(std::vector<float> samples, Session session) {
    parts_.hud.hide();
    const double length = lengthOf(samples);
    recogniseForHistory({cancelledEntry(randomUUIDString(), session, length), false, std::move(samples)},
                        session.context, true);
}

// The user did not let the text be delivered: it is never sent to a language model.
void DictationController::recogniseForHistory(UnfinishedDictations::Dictation dictation,
                                              std::optional<DictationContext> context, bool announce) {
    EngineOptions options = parts_.app.engineOptions();
    options.command = false;
    options.rewriteEnabled = false;
    const bool whisper = parts_.app.wantsWhisper();
    const HistoryItem item = dictation.item;
    auto kept = std::make_shared<std::vector<float>>(dictation.samples);
    track(std::move(dictation));
    ++cancelledSaves_;
    parts_.engine.transcribe(*kept, whisper, whisperGrace, std::nullopt, std::nullopt, nullptr,
                             lifetime_.guard([this, kept, item, context, options, announce](SpeechClient::Outcome<SpeechClient::Transcription> outcome) {
        if (outcome.failure) {
            leaveForNextStart(item.id);
            if (announce && phase_ == Phase::idle && !quitting_)
                parts_.hud.show(HUDPhase::error(L10n::tr("已取消 · 录音已保存，可在状态栏图标里「恢复上一段录音」")), 3.0);
            cancelledSaveEnded();
            return;
        }
        const auto& result = *outcome.value;
        runPipeline(result.primary, result.secondary, context, options, {},
                    [this, kept, item, announce](DictationOutput output) {
            if (output.text.empty()) {
                forget(item.id);
                cancelledSaveEnded();
                return;
            }
            HistoryItem entry = item;
            entry.text = output.text;
            entry.rawText = output.primary.text;
            // The HUD says where the text is only once the history has answered.
            storeCancelled(entry, *kept, [this, announce, text = output.text](bool stored) {
                if (!announce || phase_ != Phase::idle || quitting_) return;
                if (!stored) return parts_.hud.show(HUDPhase::error(L10n::tr("已取消 · 但没能存进历史")), 3.0);
                parts_.hud.model().copyText = text;
                parts_.hud.show(HUDPhase::saved(L10n::tr("已取消 · 文字已存到历史")), 3.0);
            });
            cancelledSaveEnded();
        });
    }));
}

void DictationController::recoverLast() {
    // A processing begun now would be cut off by the quit.
    if (!recoverable_ || phase_ != Phase::idle || quitting_) return;
    Log::info(fmt::format("recovering last recording ({}s)", recoverable_->samples.size() / sampleRate));
    const std::uint64_t generation = ++generation_;
    Workspace* workspace = &parts_.workspace;
    ask<std::optional<RunningApplication>>([workspace] { return workspace->frontmostApplication(); },
                                           [this, generation](std::optional<RunningApplication> front) {
        // A dictation begun meanwhile goes first; the recording stays to be recovered.
        if (!current(generation) || phase_ != Phase::idle || !recoverable_ || quitting_) return;
        Session session{recoverable_->command, parts_.clock.now(), recoverable_->context,
                        front ? front->identifier : std::nullopt, front ? std::optional(front->name) : std::nullopt, false, {}, false};
        // The recording isolates against and learns into the profile of the input it came from.
        inputDevice_ = recoverable_->device;
        inputName_ = recoverable_->deviceName;
        session_ = std::move(session);
        setPhase(Phase::recording);
        injected_ = recoverable_;
        finish();
    });
}

void DictationController::unmuteOthersAfterCallMode() {
    const auto started = parts_.clock.now();
    OutputMuter::whenOutputRate(
        parts_.audio, [](double rate) { return rate >= 44100; }, 8,
        lifetime_.guard([this, started](bool timedOut) {
            Log::info(fmt::format("headphones back in music mode after {:.1f} s{}",
                                  secondsBetween(started, parts_.clock.now()), timedOut ? " (timed out)" : ""));
            if (isRecording()) return; // a new dictation keeps them silenced
            restoreOthers();
        }),
        parts_.clock, parts_.quiet, parts_.mainThread);
}

void DictationController::giveSoundBack() {
    restoreOutput();
    if (othersMuted_) unmuteOthersAfterCallMode();
}

void DictationController::restoreOutput() {
    parts_.desktop.post([muter = &parts_.muter] { muter->restore(); });
}

void DictationController::restoreOthers() {
    if (!othersMuted_) return;
    othersMuted_ = false;
    parts_.quiet.post([this] { parts_.others.restore(); });
}

// ---- Finishing and processing -----------------------------------------------------------------------

void DictationController::finish() {
    if (!isRecording() || phase_ == Phase::phoneDraining) return;
    if (session_->phone) {
        setPhase(Phase::phoneDraining);
        const std::uint64_t generation = generation_;
        auto drained = lifetime_.guard([this, generation] {
            if (current(generation) && phase_ == Phase::phoneDraining) finishRecording();
        });
        if (!parts_.app.phoneHasChannel())
            drained();
        else
            parts_.app.phoneEnd(drained);
        return;
    }
    finishRecording();
}

void DictationController::finishRecording() {
    const Session session = *session_;
    parts_.hotkey.isDictating = false;
    parts_.hotkey.forceIdle();
    // Released before the microphone ran, nothing was recorded: the start's answer closes it if it opened.
    auto samples = phase_ == Phase::starting || injected_ ? std::vector<float>{} : parts_.recorder.stop();
    silenceTimer_.reset();
    const float peak = parts_.recorder.peak();
    giveSoundBack();
    bool micWasSilent = AudioRecorder::isDigitalSilence(peak);
    if (injected_) {
        samples = std::move(injected_->samples);
        injected_.reset();
        micWasSilent = false;
    }
    feedTimer_.reset();
    const auto isolationSession = std::exchange(isoSession_, std::nullopt);
    if (isolationSession && isoSent_ < samples.size())
        parts_.engine.isolationFeed(*isolationSession, std::vector<float>(samples.begin() + isoSent_, samples.end()));

    const double length = lengthOf(samples);
    if (length < minimumSeconds) {
        Log::info(fmt::format("recording too short ({:.2f}s), discarded", length));
        if (isolationSession) parts_.engine.isolationCancel(*isolationSession);
        setPhase(Phase::idle);
        parts_.hud.show(HUDPhase::error(L10n::tr("录音太短，没有收到声音")), 1.5);
        return;
    }

    const TarvishSettings& settings = parts_.app.settings();
    if (settings.playSounds)
        parts_.sounds.play(Sounds::Kind::stop, SoundTheme::droplet, session.route);
    setPhase(Phase::processing);
    auto job = std::make_shared<Job>();
    processingJob_ = job;
    job->generation = generation_;
    job->id = randomUUIDString();
    job->session = session;
    job->options = parts_.app.engineOptions();
    job->options.command = session.command;
    if (!parts_.app.isOnline() && job->options.rewriteEnabled && !session.command) {
        job->options.rewriteEnabled = false;
        job->offlineSkipped = true;
    }
    job->input = inputDevice_;
    job->inputName = inputName_;
    job->isolationDevice = parts_.app.isolationDevice(inputDevice_);
    std::vector<HUDStep> steps{HUDStep::recognize};
    if (job->isolationDevice) steps.push_back(HUDStep::voice);
    if (job->options.rewriteEnabled) steps.push_back(HUDStep::rewrite);
    parts_.hud.model().beginProgress(steps, session.command);
    // The recording's notes are said; the processing pill keeps its note for a press made meanwhile.
    parts_.hud.model().setNote(std::nullopt);
    parts_.hud.show(HUDPhase::processing());

    // The network went away while the command was spoken: it cannot run, and what was said is kept.
    if (session.command) {
        if (auto refusal = commandRefusal()) {
            if (isolationSession) parts_.engine.isolationCancel(*isolationSession);
            setPhase(Phase::idle);
            if (length >= keptSeconds) {
                recoverable_ = Recoverable{samples, session.context, session.command, inputDevice_, inputName_};
                saveCancelled(std::move(samples), session);
            }
            parts_.hud.show(HUDPhase::error(*refusal), 3.0);
            return;
        }
    }

    job->samples = std::move(samples);
    job->seconds = length;
    job->keepAudio = settings.keepAudio;
    job->released = parts_.clock.now();
    job->micWasSilent = micWasSilent;
    if (inputDevice_ && !parts_.app.hasVoiceProfile(*inputDevice_)) job->learnDevice = inputDevice_;
    if (inputDevice_ == TarvishSettings::phoneMicrophoneUID)
        job->deviceName = parts_.app.firstPhoneName().value_or("iPhone");
    else
        job->deviceName = inputName_.value_or(L10n::tr("未知设备"));
    processing_ = std::stop_source();
    recognise(job, job->isolationDevice ? isolationSession : std::nullopt);
}

void DictationController::recognise(std::shared_ptr<Job> job, std::optional<std::string> isolationSession) {
    const std::uint64_t generation = job->generation;
    auto shown = lifetime_.guard([this, generation](const std::string& stage, bool removed) {
        if (current(generation)) parts_.hud.model().engineProgress(stage, removed);
    });
    auto progress = [mainThread = &parts_.mainThread, shown](const std::string& stage, bool removed) {
        mainThread->post([shown, stage, removed]() mutable { shown(stage, removed); });
    };
    parts_.engine.transcribe(job->samples, parts_.app.wantsWhisper() && job->seconds < secondRecognizerLimit,
                             whisperGrace, job->isolationDevice, std::move(isolationSession), progress,
                             lifetime_.guard([this, job](SpeechClient::Outcome<SpeechClient::Transcription> outcome) {
        // A cancelled or superseded dictation leaves the controller, the HUD and the recovery alone.
        if (!current(job->generation)) return;
        if (outcome.failure) {
            recognitionFailed(*job, failureText(outcome.failure));
            return;
        }
        const auto& result = *outcome.value;
        job->recognised = result.primary;
        if (phase_ == Phase::pastQuitDeadline) return keepProcessingAtQuit();
        HUDModel& model = parts_.hud.model();
        model.finish(HUDStep::recognize);
        model.finish(HUDStep::voice);
        model.start(HUDStep::rewrite);
        if (result.isolation && result.isolation->stage == VoiceIsolation::Decision::Stage::extracted) {
            Log::info(fmt::format("only my voice: removed {:.1f}s of other speech", result.isolation->otherSeconds));
            parts_.app.setLastIsolation(*result.isolation);
        }
        clean(job, result.primary, result.secondary);
    }));
}

void DictationController::recognitionFailed(const Job& job, const std::string& reason) {
    Log::info("recognition failed: " + reason);
    recoverable_ = Recoverable{job.samples, job.session.context, job.session.command, job.input, job.inputName};
    setPhase(Phase::idle);
    parts_.hud.show(HUDPhase::error(L10n::tr("语音识别失败 · 录音已保存，可在状态栏图标里重试")), 4.0);
}

void DictationController::clean(std::shared_ptr<Job> job, const Transcript& primary,
                                const std::optional<Transcript>& secondary) {
    runPipeline(primary, secondary, job->session.context, job->options, processing_.get_token(),
                [this, job](DictationOutput output) {
        if (!current(job->generation)) return;
        parts_.hud.model().finish(HUDStep::rewrite);
        if (job->offlineSkipped) output.rewriteError = RewriteFailure::offline();
        deliver(job, std::move(output));
    });
}

void DictationController::runPipeline(const Transcript& primary, const std::optional<Transcript>& secondary,
                                      const std::optional<DictationContext>& context, const EngineOptions& options,
                                      std::stop_token stop, std::function<void(DictationOutput)> done) {
    DictationEngine* pipeline = &parts_.pipeline;
    MainThreadExecutor* mainThread = &parts_.mainThread;
    parts_.pipelineWorker.post([=, done = lifetime_.guard(std::move(done))] {
        // A cancel that came before the worker picked this up sends nothing anywhere.
        if (stop.stop_requested()) return;
        auto output = pipeline->finish(primary, secondary, context, options, stop);
        mainThread->post([done, output = std::move(output)]() mutable { done(std::move(output)); });
    });
}

// ---- Delivering -------------------------------------------------------------------------------------

void DictationController::deliver(std::shared_ptr<Job> job, DictationOutput output) {
    job->delivering = true;
    const Session& session = job->session;
    // A command the service did not carry out (an error or an empty reply) leaves the selection as it
    // was: the spoken instruction is never inserted in its place.
    const bool commandFailed = session.command && output.rewriteError;
    if (output.text.empty() || commandFailed) {
        forget(job->id); // nothing of it goes to the history
        if (job->seconds >= keptSeconds)
            recoverable_ = Recoverable{job->samples, session.context, session.command, job->input, job->inputName};
        if (commandFailed) {
            Log::info("command failed: " + output.rewriteError->description);
            parts_.hud.show(HUDPhase::error(L10n::tr("指令没有执行：") + output.rewriteError->description), 4.0);
        } else if (job->micWasSilent)
            parts_.hud.show(HUDPhase::error(L10n::tr("麦克风没有收到任何声音 · 检查麦克风是否被静音，或在设置里换一个输入设备")), 4.0);
        else
            parts_.hud.show(HUDPhase::error(L10n::tr("没有听到内容")), 1.5);
        setPhase(Phase::idle);
        return;
    }
    recoverable_.reset();
    // One look at the focus serves every step of the delivery. The text before the caret is read only
    // where the context read at the start of the dictation, in this application, does not hold it.
    const auto& context = session.context;
    const bool needsBefore = !(session.command && context && context->selectedText) &&
                             !(context && context->textBefore && context->bundleID == session.bundleID);
    FocusedElement* focus = &parts_.focus;
    ask<DeliveryLook>([focus, needsBefore] {
        DeliveryLook look;
        look.focus = focus->look();
        look.secure = focus->isSecureContext(look.focus);
        if (look.secure) return look;
        look.trusted = focus->isTrusted();
        if (look.trusted) look.kind = focus->focusKind(look.focus);
        if (needsBefore && look.focus.element) look.before = FocusedElement::textBeforeCaret(*look.focus.element);
        return look;
    }, [this, job, output = std::move(output)](DeliveryLook look) {
        if (current(job->generation)) deliverInto(job, output, look);
    });
}

void DictationController::deliverInto(std::shared_ptr<Job> job, DictationOutput output, const DeliveryLook& look) {
    const Session& session = job->session;
    if (look.secure) {
        Log::info("insert refused: secure context");
        forget(job->id); // a secret field's text never goes to the history
        parts_.inserter.setPasteboard(output.text);
        parts_.hud.show(HUDPhase::error(L10n::tr("当前是密码输入或锁屏状态，结果已复制到剪贴板")), 3.0);
        setPhase(Phase::idle);
        return;
    }

    const auto& frontApp = look.focus.frontmost;
    const std::optional<std::string> front = frontApp ? frontApp->identifier : std::nullopt;
    if (session.bundleID && front != session.bundleID) return park(*job, output, true);
    if (!look.trusted) return insert(job, std::move(output), look);
    const auto& kind = look.kind;
    using Kind = FocusedElement::FocusKind::Kind;
    if (kind.kind == Kind::notText) return park(*job, output, false);
    if (kind.kind == Kind::unknown)
        Log::info("focus not described by the app (role " + kind.role + "); pasting anyway");
    const bool ownWindow = front.value_or("") == parts_.ownIdentifier;
    if (ownWindow && (!parts_.hasKeyWindow || !parts_.hasKeyWindow() || kind.kind == Kind::unknown))
        return park(*job, output, false);
    insert(job, std::move(output), look);
}

void DictationController::insert(std::shared_ptr<Job> job, DictationOutput output, const DeliveryLook& look) {
    const Session& session = job->session;
    std::string text = output.text;
    if (!(session.command && session.context && session.context->selectedText)) {
        const auto& context = session.context;
        const bool contextHere = context && context->textBefore && context->bundleID == session.bundleID;
        text = TextInserter::spaced(output.text, contextHere ? context->textBefore : look.before);
    }
    const auto front = look.focus.frontmost;
    const auto bundleID = front ? front->identifier : std::nullopt;
    if (text.empty()) return inserted(job, output, front, TextInserter::Method::accessibility);
    // The direct write waits on the application; the paste that follows a refused one is the main
    // thread's (its keys, its clipboard and its bound). A cancel, or the end of a quit, before the worker
    // begins the write abandons it: it never runs.
    TextInserter* inserter = &parts_.inserter;
    auto write = std::make_shared<StartGate>();
    job->write = write;
    ask<bool>([inserter, write, text, bundleID, focus = look.focus] {
        return write->start() && inserter->writeDirectly(text, bundleID, focus);
    }, [this, job, output = std::move(output), front, text, bundleID](bool written) {
        job->write.reset();
        // Cancelled meanwhile: the dictation was dropped, so nothing is pasted and nothing recorded.
        if (!current(job->generation)) return;
        if (written) return inserted(job, output, front, TextInserter::Method::accessibility);
        parts_.inserter.pasteOrCopy(text, bundleID, lifetime_.guard([this, job, output, front](TextInserter::Method method) {
            inserted(job, output, front, method);
        }));
    });
}

void DictationController::abandonWrite() {
    if (processingJob_ && processingJob_->write) processingJob_->write->abandon();
}

void DictationController::inserted(const std::shared_ptr<Job>& job, const DictationOutput& output,
                                   const std::optional<RunningApplication>& front, TextInserter::Method method) {
    // A cancel during the paste drops the dictation: a newer one keeps the HUD and the state, and the
    // history holds no delivery the user called off.
    if (!current(job->generation)) return;
    const double latency = secondsBetween(job->released, parts_.clock.now());
    record(*job, output, method, front);
    showOutcome(output, method, latency, front ? front->identifier : std::nullopt);
    deliveredPhase_ = parts_.hud.model().phase();
    setPhase(Phase::idle);
}

void DictationController::park(const Job& job, const DictationOutput& output, bool switched) {
    record(job, output, TextInserter::Method::clipboardOnly, std::nullopt);
    parts_.inserter.setPasteboard(output.text);
    Log::info(switched ? "front app changed during processing; parked in the menu bar"
                       : "no focused text field; parked in the menu bar and copied to clipboard");
    parts_.hud.model().parkReason = switched ? L10n::tr("你切换了窗口 · 文字已收进状态栏图标") : L10n::tr("没找到输入框 · 已收进状态栏图标");
    parts_.hud.show(HUDPhase::noField());
    deliveredPhase_ = HUDPhase::noField();
    const std::uint64_t generation = job.generation;
    const std::string text = output.text;
    after(parkSeconds, [this, generation, text] {
        const auto frame = statusItemFrame ? statusItemFrame() : std::nullopt;
        auto parked = lifetime_.guard([this, text, announce = frame.has_value()] {
            parts_.app.setPendingText(text);
            if (announce && onParked) onParked();
        });
        // The HUD belongs to a newer dictation by now: the text is parked without the flight.
        if (!current(generation)) return parked();
        if (!frame) {
            parked();
            parts_.hud.hide();
            return;
        }
        parts_.hud.flyText(text, *frame, parked);
    });
    setPhase(Phase::idle);
}

std::string DictationController::outcomeWord(const Job& job, const DictationOutput& output) const {
    if (job.session.command) return "command"; // a failed command is not delivered
    if (output.rewriteError) return "raw-error";
    if (!output.rewrite) return "raw";
    return std::string(toString(output.rewrite->outcome));
}

void DictationController::record(const Job& job, const DictationOutput& output, TextInserter::Method method,
                                 const std::optional<RunningApplication>& insertedInto) {
    const Session& session = job.session;
    const std::string& id = job.id;
    const double latency = secondsBetween(job.released, parts_.clock.now());
    const std::string outcome = outcomeWord(job, output);
    HistoryItem item{id, parts_.clock.now(), output.text, output.primary.text, session.appName, session.bundleID,
                     job.seconds, latency, outcome, std::nullopt, 0};
    addToHistory(item, job.keepAudio ? job.samples : std::vector<float>{},
                 [this, generation = job.generation, method](bool stored) {
        if (!stored) notStored(generation, method);
    });
    if (!session.command) {
        watchEdits(job, output, insertedInto);
        parts_.app.queueForLearning(id, output.text, session.context, session.bundleID);
    }
    Log::info(fmt::format("dictation {:.1f}s audio, latency {:.2f}s (asr {:.2f}/{:.2f}, rewrite {:.2f}), {}, inserted via {}, app {}",
                          job.seconds, latency, output.primary.seconds, output.secondary ? output.secondary->seconds : -1.0,
                          output.rewrite ? output.rewrite->seconds : -1.0, outcome, toString(method),
                          session.bundleID.value_or("?")));
    if (!output.text.empty() && job.learnDevice)
        parts_.app.learnVoice(job.samples, *job.learnDevice, job.deviceName);
}

// The history answers after the outcome was shown, behind a locked database seconds later: the failure
// takes the place of this dictation's outcome, or comes back once that has faded.
void DictationController::notStored(std::uint64_t generation, TextInserter::Method method) {
    const HUDPhase& shown = parts_.hud.model().phase();
    const bool hudIsOurs = shown.kind() == HUDPhase::Kind::hidden || shown == deliveredPhase_;
    if (!current(generation) || phase_ != Phase::idle || quitting_ || !hudIsOurs) return;
    // A parked text is about to fly into the status icon, which hides the pill: the failure follows.
    if (shown.kind() == HUDPhase::Kind::noField)
        return after(parkSeconds + parkedFlightSeconds, [this, generation, method] { notStored(generation, method); });
    const bool copied = method == TextInserter::Method::clipboardOnly;
    parts_.hud.show(HUDPhase::error(copied ? L10n::tr("已复制 · 但没能存进历史") : L10n::tr("已插入 · 但没能存进历史")), 3.0);
}

// Only the field the text went into is watched: in the application of the dictation, still in front, and
// one whose text may be learned from. A parked text, another application's field or a password manager
// is never read.
void DictationController::watchEdits(const Job& job, const DictationOutput& output,
                                     const std::optional<RunningApplication>& insertedInto) {
    const Session& session = job.session;
    if (!parts_.app.settings().learnsEdits(session.bundleID)) return;
    // The field is asked about on the worker, and only once the front application is known to be the
    // dictation's.
    struct Field {
        std::optional<RunningApplication> front;
        bool sameApplication = false;
        std::shared_ptr<AccessibleElement> element; // a field whose text can be read
        std::optional<std::int64_t> caret;
    };
    Workspace* workspace = &parts_.workspace;
    FocusedElement* focus = &parts_.focus;
    const auto bundleID = session.bundleID;
    ask<Field>([workspace, focus, bundleID, insertedInto] {
        Field field;
        field.front = workspace->frontmostApplication();
        field.sameApplication = insertedInto && bundleID && field.front && field.front->identifier == bundleID &&
                                insertedInto->identifier == bundleID;
        if (!field.sameApplication) return field;
        auto handle = focus->currentHandle();
        if (handle && FocusedElement::text(*handle->element)) {
            field.element = handle->element;
            field.caret = handle->caret();
        }
        return field;
    }, [this, inserted = output.text, bundleID,
        url = session.context ? session.context->url : std::nullopt](Field field) {
        if (!field.sameApplication) {
            Log::info("edit learning unavailable here (field text not readable)");
            return;
        }
        EditWatch::Surroundings surroundings{parts_.app, parts_.hud, parts_.clock, parts_.mainThread, parts_.pipelineWorker,
                                             [this, alive = lifetime_.token()] { return alive && phase_ == Phase::idle; },
                                             lifetime_.token()};
        MainThreadExecutor* mainThread = &parts_.mainThread;
        if (auto element = field.element) {
            Executor* desktop = &parts_.desktop;
            const auto caret = field.caret;
            EditWatch::start(surroundings,
                             {inserted, caret ? std::optional<std::size_t>(static_cast<std::size_t>(*caret)) : std::nullopt,
                              url, EditLearner::isTerminal(bundleID), false, [desktop, mainThread, element](auto done) {
                                  desktop->post([mainThread, element, done] {
                                      auto text = FocusedElement::text(*element);
                                      mainThread->post([done, text] { done(text); });
                                  });
                              }});
            return;
        }
        if (parts_.app.settings().learnByReadingScreen && parts_.screenText && field.front->pid) {
            ScreenText* screen = parts_.screenText;
            const pid_t pid = *field.front->pid;
            EditWatch::start(surroundings, {inserted, std::nullopt, std::nullopt, false, true, [=](auto done) {
                                                screen->read(pid, 0.45, [mainThread, done](std::optional<std::string> text) {
                                                    mainThread->post([done, text] { done(text); });
                                                });
                                            }});
            return;
        }
        Log::info("edit learning unavailable here (field text not readable)");
    });
}

void DictationController::showOutcome(const DictationOutput& output, TextInserter::Method method, double latency,
                                      const std::optional<std::string>& into) {
    auto& hud = parts_.hud;
    if (const auto& failure = output.rewriteError) {
        Log::info("rewrite skipped/failed: " + failure->description);
        const auto& settings = parts_.app.settings();
        const bool openRouter = settings.provider == ProviderKind::openAICompatible && settings.llmVendor == LLMVendor::openrouter;
        using Kind = RewriteFailure::Kind;
        if (failure->kind == Kind::offline)
            hud.show(HUDPhase::error(L10n::tr("没有网络 · 已插入本机识别的原文（未整理）")), 3.5);
        else if (openRouter && failure->dailyLimit)
            hud.show(HUDPhase::error(L10n::tr("OpenRouter 今天的免费次数用完了 · 已插入原文。累计充值 10 美元后每天 1,000 次，或在设置里换付费模型")), 6.0);
        else if (openRouter && failure->kind == Kind::http && failure->status == 402)
            hud.show(HUDPhase::error(L10n::tr("OpenRouter 余额不足 · 已插入原文。在设置 › 整理服务里充值，或换回免费模型")), 6.0);
        else if (failure->dailyLimit)
            hud.show(HUDPhase::error(L10n::tr("今天的整理额度用完了 · 已插入本机识别的原文，明天可在历史里重新整理")), 4.5);
        else if (failure->kind == Kind::network || failure->kind == Kind::timeout)
            hud.show(HUDPhase::error(L10n::tr("网络不好 · 已插入本机识别的原文（未整理）")), 3.5);
        else
            hud.show(HUDPhase::error(L10n::tr("整理失败，已插入原文：") + failure->description), 4.0);
        return;
    }
    if (output.rewrite && output.rewrite->outcome == RewriteResult::Outcome::fallback) {
        Log::info("rewrite discarded (didn't match what was heard); inserted the transcript");
        hud.show(HUDPhase::error(L10n::tr("整理结果和你说的对不上 · 已插入识别原文")), 3.5);
    } else if (method == TextInserter::Method::clipboardOnly) {
        hud.show(HUDPhase::done(L10n::tr("已复制，按 %@ 粘贴", TextInserter::pasteKeys(into))), 2.5);
    } else {
        hud.model().lastLatency = latency;
        hud.show(HUDPhase::done(insertedText()), 0.9);
    }
}

} // namespace tarvish
