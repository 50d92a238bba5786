#pragma once

#include "Tarvish/Dictation/DictationActivity.h"
#include "Tarvish/Dictation/DictationModel.h"
#include "Tarvish/Dictation/DictationTexts.h"
#include "Tarvish/Dictation/HotkeyMonitor.h"
#include "Tarvish/Dictation/ScreenText.h"
#include "Tarvish/Dictation/UnfinishedWork.h"
#include "TarvishCore/Storage/RecordingOnDisk.h"
#include "TarvishCore/Storage/UnfinishedDictations.h"
#include "Tarvish/HUD/HUDController.h"
#include "TarvishCore/Audio/AudioDevices.h"
#include "TarvishCore/Audio/AudioRecorder.h"
#include "TarvishCore/Audio/OtherAppsMuter.h"
#include "TarvishCore/Audio/OutputMuter.h"
#include "TarvishCore/Audio/Sounds.h"
#include "TarvishCore/Engine/DictationEngine.h"
#include "TarvishCore/Engine/SpeechClient.h"
#include "TarvishCore/Platform/AudioHardware.h"
#include "TarvishCore/Platform/Workspace.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Executor.h"
#include "TarvishCore/Support/Lifetime.h"
#include "TarvishCore/Support/StartGate.h"
#include "TarvishCore/System/FocusedElement.h"
#include "TarvishCore/System/TextInserter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvish {

// Runs one dictation at a time, from the press of the dictation key to the text in the focused
// field: refuses when a dictation cannot work, records while the key is held (or until a second tap),
// has the helper recognise the recording and the text pipeline clean it, and delivers the result into
// the focused application, onto the clipboard or into the status item. Main thread only.
//
// Nothing on the main thread waits for another process: every question a dictation puts to the
// desktop (the focus and its text, the secure-context check, the audio server's devices, route and
// streams, opening the microphone, muting, the write into the field) runs on the desktop worker, and the
// dictation goes on when the answer comes back. The audio server's answer to a start is waited for at
// most `audioAnswerBound`: past it the HUD says that it does not answer, and the key is idle again.
//
// Every delayed step (after a sound, after a park, after recognition or clean-up) belongs to the
// dictation that started it and does nothing once a newer dictation or a cancel came in between.
//
// What is said is on disk from the moment it is said until the history holds it: the recording is
// written as it is recorded (see RecordingOnDisk), and stays while it is recoverable. Once the quit has
// begun, nothing new starts, and whatever said is not in the history yet (a recording still to be
// recognised, an entry the history has not answered for) is kept on disk until it is; the next start
// finishes what a quit or a crash left there (see UnfinishedWork).
class DictationController {
public:
    using Activity = DictationActivity;

    // The pieces a dictation goes through; they outlive the controller.
    struct Parts {
        DictationModel& app;
        SpeechClient& engine;       // the speech helper
        DictationEngine& pipeline;  // clean-up and rewriting; blocks, so it runs on `pipelineWorker`
        Executor& pipelineWorker;   // runs several clean-ups at once
        Executor& keeping;          // serial: what is kept on disk until the history has it
        HUDController& hud;
        AudioRecorder& recorder;
        OutputMuter& muter;
        OtherAppsMuter& others;
        Executor& quiet;            // serial: silencing other applications and giving them back
        Executor& desktop;          // serial: every request to another process (see above)
        AudioHardware& audio;       // devices and the output route
        Sounds& sounds;
        HotkeyMonitor& hotkey;
        FocusedElement& focus;
        Workspace& workspace;
        TextInserter& inserter;
        ScreenText* screenText;     // reads a window's text where its field cannot be read; may be absent
        Clock& clock;
        MainThreadExecutor& mainThread;
        std::string ownIdentifier;         // this application's identity as the workspace names it
        std::function<bool()> hasKeyWindow; // one of this application's windows has the keyboard focus
    };

    // A recording that can be run through processing again.
    struct Recoverable {
        std::vector<float> samples;
        std::optional<DictationContext> context;
        bool command = false;
        std::optional<std::string> device;     // the input it came from
        std::optional<std::string> deviceName; // as the device list named it then
        std::string id;                        // of its copy on disk, until the history has it
    };

    explicit DictationController(Parts parts);
    ~DictationController();
    DictationController(const DictationController&) = delete;
    DictationController& operator=(const DictationController&) = delete;

    void begin(bool handsFree);
    void finish();
    void cancel();
    // At quit: cancels a recording, and gives other applications their sound back at once instead of
    // after the wait for the headphones' music mode, whose timer would never run. A dictation in
    // processing is delivered when it can be within `quitDeliveryWait`; past it, its recognised text
    // is kept in the history as cancelled. `settled` runs on the main thread once no recording is still
    // on its way into the history (at once when none is). What has not reached the history by the
    // process's end is on disk already, and finished by the next start's controller. A further call
    // is ignored (its `settled` never runs): the first one's wait goes on.
    void cancelForQuit(std::function<void()> settled);
    // Runs the last kept recording through processing again; not while quitting.
    void recoverLast();
    // Pushes the dictation-key settings into the hotkey monitor.
    void applySettings();

    Activity activity() const;
    const std::optional<Recoverable>& recoverable() const { return recoverable_; }

    // Hooks set once by the application.
    std::function<void(Activity)> onActivity;
    std::function<std::optional<HUDRect>()> statusItemFrame;
    std::function<void()> onParked;

    static constexpr int sampleRate = 16000;
    static constexpr double quitDeliveryWait = 3.0; // seconds
    static constexpr double audioAnswerBound = 3.5;  // seconds

private:
    struct Session {
        bool command = false;
        Clock::TimePoint started;
        std::optional<DictationContext> context;
        std::optional<std::string> bundleID;
        std::optional<std::string> appName;
        bool headsetMic = false;
        OutputMuter::Route route; // the output as the start found it, for the sounds that follow
        bool phone = false;       // the paired phone records
    };
    // What the desktop says as a dictation starts, and as its text is delivered.
    struct StartLook;
    struct AudioStart;
    struct DeliveryLook;
    // Where the one dictation stands. Each phase belongs to one activity (see `activityOf`), and each
    // event is handled as its phase allows:
    //
    //   phase          | press (begin)     | release (finish)       | cancel               | quit
    //   idle           | starts            | -                      | -                    | -
    //   starting       | hands-free pill   | too short, ends        | ends, nothing kept   | as cancel
    //   recording      | hands-free pill   | processes (phone:      | ends; 2 s or more    | as cancel
    //                  |                   | drains first)          | kept for the history |
    //   phoneDraining  | hands-free pill   | -                      | as recording         | as cancel
    //   processing     | ignored, key idle | -                      | stops, dropped       | waits
    //   ...AtQuit      | ignored           | -                      | stops, dropped       | -
    //   pastQuitDeadline: a recognised text goes to the history as cancelled, at once or when it comes.
    //
    // The desktop's and the helper's answers count only in the phase (and dictation) that asked.
    enum class Phase {
        idle,
        starting,         // recording: the pill is drawn, the desktop asked, the microphone opening
        recording,        // recording: the microphone or the phone delivers
        phoneDraining,    // recording: the key is up, the phone sends what it still holds
        processing,       // processing: recognition, clean-up and delivery
        processingAtQuit, // processing: the quit waits for it
        pastQuitDeadline, // processing: the quit waited long enough; a recognised text is kept
    };
    static Activity activityOf(Phase phase);
    bool isRecording() const { return activity() == Activity::recording; }
    bool isProcessing() const { return activity() == Activity::processing; }
    // What the processing of one recording carries from step to step.
    struct Job {
        std::uint64_t generation;
        std::vector<float> samples;
        Session session;
        EngineOptions options;
        bool offlineSkipped = false;
        double seconds = 0;
        bool keepAudio = false;
        Clock::TimePoint released;
        bool micWasSilent = false;
        std::optional<std::string> input;           // the input it was recorded from
        std::optional<std::string> inputName;       // ... as the device list named it
        std::optional<std::string> isolationDevice; // set when only-my-voice applies to that input
        std::optional<std::string> learnDevice;
        std::string deviceName;
        std::optional<Transcript> recognised;
        bool delivering = false; // the text is on its way into the application
        std::shared_ptr<StartGate> write; // the direct write, while the worker has it
        std::string id;          // of its history entry
    };

    // The events of the phase table, and what every step shares (DictationController.cpp).
    void handle(HotkeyMonitor::Event event);
    void command();
    // Why a command cannot run now (no clean-up service, no network); nothing when it can.
    std::optional<std::string> commandRefusal() const;
    // The selection a command applies to, read once the recording runs.
    void readSelection();
    void phoneFailed(const std::string& reason);
    // Enters `phase`; leaving the recording activity ends the session. The activity's hook hears each
    // change of activity.
    void setPhase(Phase phase);

    // Starting (DictationStart.cpp).
    // The engine or the microphone permission stands in the way; says so.
    bool refused();
    // The rest of a begin once the pill is drawn: the focus is looked at, then the audio server asked,
    // then the microphone opened.
    void lookAtStart(std::uint64_t generation, Clock::TimePoint keyTime);
    void start(std::uint64_t generation, Clock::TimePoint keyTime, const StartLook& look);
    void askAudio(std::uint64_t generation, Clock::TimePoint keyTime, std::optional<std::string> choice, bool phone);
    void audioAnswered(std::uint64_t generation, Clock::TimePoint keyTime, bool phone, const AudioStart& audio);
    // The microphone of `generation` opened after a start that no longer counts: it is closed.
    void closeStaleMicrophone(std::uint64_t generation);
    void audioDidNotAnswer();
    // Opens the microphone on the desktop worker; `opened` hears whether it runs.
    void openMicrophone(std::uint64_t generation, const std::optional<std::string>& device, bool inCall,
                        std::function<void(std::exception_ptr failure)> opened);
    // Starts the recorder for the phone's samples and the phone's sending; `began` hears whether the
    // phone began.
    void openPhone(std::uint64_t generation, std::function<void(bool began)> began);
    void microphoneFailed(const std::exception_ptr& failure);
    // The microphone (or the phone) delivers: the take counts from now.
    void recordingRuns(Clock::TimePoint keyTime);
    // The input the recording takes, with its name and mark (none: the server named no input).
    void useInput(const std::optional<AudioDevices::Device>& device);
    void noteIsolation(const std::optional<std::string>& device);
    // A press while a dictation is processed records nothing; the pill says so for a moment.
    void noteStillProcessing();
    // Runs `question` on the desktop worker and hands its answer to `answered` on the main thread while
    // the controller lives.
    template <typename Answer>
    void ask(std::function<Answer()> question, std::function<void(Answer)> answered);
    void startIsolationFeed();
    void watchForSilentMic();
    void prewarmRewriter();

    // Cancelling, recovering and keeping at quit (DictationCancel.cpp).
    // The recording goes to disk as it is said, from before the microphone opens.
    void beginRecordingOnDisk();
    // The recording has stopped: its copy on disk is closed, and the id of its entry handed over (a new
    // one when none was begun). The caller keeps the copy or forgets it.
    std::string endRecordingOnDisk();
    // The recoverable recording becomes `next`; the copy on disk of the one it replaces goes, unless it
    // is `next`'s or that of the dictation `inUse`.
    void replaceRecoverable(std::optional<Recoverable> next, const std::string& inUse = {});
    void saveCancelled(std::vector<float> samples, Session session, const std::string& id);
    // A "cancelled" entry of the session's recording, its texts still empty.
    HistoryItem cancelledEntry(const std::string& id, const Session& session, double length) const;
    // Recognises the recording for the history, cleaned on this machine and never sent to a language
    // model, and stores its text as cancelled. `announce`: the HUD says where the text went.
    void recogniseForHistory(UnfinishedDictations::Dictation dictation, std::optional<DictationContext> context,
                             bool announce);
    // Stores the entry, with the recording when the user keeps recordings. `answered`, when given, hears
    // what the history did with it.
    void storeCancelled(const HistoryItem& item, const std::vector<float>& samples,
                        std::function<void(HistoryWrite)> answered = nullptr);
    // Past the quit's wait: the dictation in processing ends with its recognised text in the history.
    void keepProcessingAtQuit();
    // Hands the item and the recording to keep with it (none when empty) to the history without
    // waiting; quitting waits for its answer. `answered` runs on the main thread while the controller
    // lives. An entry the full disk refused is written again after the next write that goes through.
    void addToHistory(const HistoryItem& item, std::vector<float> recording, std::function<void(HistoryWrite)> answered);
    // What the HUD says of a delivered dictation's history write, when it is worth a word: nothing for
    // an ordinary one; the temporary history only the first time.
    std::optional<DictationNotice> historyNotice(const HistoryWrite& answer, TextInserter::Method method);

    // The dictation in processing as the quit finds it: its recording, or its recognised text.
    void keepProcessingOnDisk();
    // At start: what the last quit left on disk is recognised and stored.
    void finishKept();
    void finishKept(UnfinishedDictations::Dictation dictation);
    // Created longer ago than the history keeps its entries.
    bool olderThanTheHistoryKeeps(const HistoryItem& item) const;
    void unmuteOthersAfterCallMode();
    // Every end of a start or a recording: the output and other applications get their sound back, as
    // after a cancel (other applications once a headset has left its call mode).
    void giveSoundBack();
    // Gives the output its sound back, on the worker.
    void restoreOutput();
    void restoreOthers();
    void stopTimers();

    // Finishing and processing (DictationProcessing.cpp).
    void finishRecording();
    void recognise(std::shared_ptr<Job> job, std::optional<std::string> isolationSession);
    void recognitionFailed(const Job& job, const std::string& reason);
    void clean(std::shared_ptr<Job> job, const Transcript& primary, const std::optional<Transcript>& secondary);
    // Runs the text pipeline on the worker and hands its output to `done` on the main thread, unless
    // `stop` was requested before the pipeline started (nothing leaves the machine then).
    void runPipeline(const Transcript& primary, const std::optional<Transcript>& secondary,
                     const std::optional<DictationContext>& context, const EngineOptions& options,
                     std::stop_token stop, std::function<void(DictationOutput)> done);

    // Delivering (DictationDelivery.cpp).
    void deliver(std::shared_ptr<Job> job, DictationOutput output);
    void deliverInto(std::shared_ptr<Job> job, DictationOutput output, const DeliveryLook& look);
    void park(const Job& job, const DictationOutput& output, DictationTexts::Parked why);
    void insert(std::shared_ptr<Job> job, DictationOutput output, const DeliveryLook& look);
    // The dictation in processing will not count its direct write: one the worker has not begun never runs.
    void abandonWrite();
    // `focus`: the focus the text was meant for, as the delivery looked at it.
    void inserted(const std::shared_ptr<Job>& job, const DictationOutput& output, const FocusedElement::Focus& focus,
                  TextInserter::Method method);
    // An `unconfirmed` paste that the application read after all.
    void readLate(const Job& job, const DictationOutput& output, const FocusedElement::Focus& focus);
    // `insertedInto`: the application that took the text; none when it was parked. The history
    // answers later; what it says is shown by `showHistoryNotice`.
    void record(const Job& job, const DictationOutput& output, TextInserter::Method method,
                const std::optional<RunningApplication>& insertedInto);
    void showHistoryNotice(std::uint64_t generation, DictationNotice notice);
    void watchEdits(const Job& job, const DictationOutput& output, const std::optional<RunningApplication>& insertedInto);
    // `focus`: where the text went, or onto the clipboard for.
    void showOutcome(const DictationOutput& output, TextInserter::Method method, double latency,
                     const FocusedElement::Focus& focus);
    std::string outcomeWord(const Job& job, const DictationOutput& output) const;
    // This dictation still owns the controller: no cancel and no newer dictation since it started.
    bool current(std::uint64_t generation) const { return generation == generation_; }

    // Puts the notice on the HUD, with the latency it carries.
    void show(const DictationNotice& notice);
    // Runs `task` on the main thread after `seconds`, unless the controller is gone by then.
    void after(double seconds, Task task);

    Parts parts_;
    Phase phase_ = Phase::idle;
    std::optional<Session> session_; // while recording
    std::uint64_t generation_ = 0;
    bool othersMuted_ = false;
    std::unique_ptr<Timer> silenceTimer_;
    std::unique_ptr<Timer> feedTimer_;
    std::optional<std::string> isoSession_;
    std::size_t isoSent_ = 0;
    std::optional<Clock::TimePoint> micOpenedAt_;
    std::optional<std::string> inputDevice_;
    std::optional<std::string> inputName_; // as the device list named it when the recording began
    std::optional<Recoverable> recoverable_;
    std::shared_ptr<RecordingOnDisk> recordingOnDisk_; // the latest, until the next recording
    std::string recordingOnDiskId_;                    // its entry's, until handed over
    // What the HUD showed of the latest delivered dictation: its late history failure may take the HUD
    // from that or from nothing, never from anything newer.
    HUDPhase deliveredPhase_ = HUDPhase::hidden();
    // The first dictation stored in a temporary history says so; the rest of the run does not.
    bool toldOfTemporaryHistory_ = false;
    std::uint64_t lastStartAsked_ = 0; // the newest dictation whose microphone the worker was asked to open
    std::shared_ptr<Job> processingJob_;
    std::optional<Recoverable> injected_;
    std::stop_source processing_;
    std::map<int, std::unique_ptr<Timer>> delayed_;
    int nextDelayed_ = 0;
    // What is not in the history yet, and what the quit waits for; quitting, nothing new starts.
    UnfinishedWork unfinished_;
    Lifetime lifetime_;
};

} // namespace tarvish
