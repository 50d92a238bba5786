#pragma once

#include "Tarvish/Dictation/DictationController.h"
#include "TarvishCore/Platform/Accessibility.h"
#include "TarvishCore/Platform/Clipboard.h"
#include "TarvishCore/Platform/KeyEventSource.h"
#include "TarvishCore/Platform/KeySynthesizer.h"
#include "TarvishCore/Platform/MotionPreference.h"
#include "TarvishCore/Platform/TextRecognizer.h"
#include "TarvishCore/Platform/WindowCapture.h"
#include "TarvishCore/Support/BackgroundTask.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <filesystem>
#include <memory>

namespace tarvish {

// The dictation controller with the desktop's own pieces: the HUD panel, the microphone, the muters
// and sounds of the audio server, the global key of the X display, the focus and insertion over the
// accessibility bus (in our own windows, through Qt). The application builds one at launch and keeps
// it for the life of the process.
class DictationDesk {
public:
    struct Setup {
        DictationModel& app;
        SpeechClient& engine;
        DictationEngine& pipeline;
        MainThreadExecutor& mainThread;
        std::filesystem::path resources; // holds "Sounds"
        std::string ownIdentifier; // ownIdentity()
        std::function<bool()> hasKeyWindow;
    };

    explicit DictationDesk(Setup setup);
    ~DictationDesk();

    DictationController& controller() { return *controller_; }
    // At quit: ends a dictation and waits until other applications have their sound back; `settled`
    // runs once a recording it kept is in the history (the controller's cancelForQuit).
    void cancelForQuit(std::function<void()> settled);
    HotkeyMonitor& hotkey() { return *hotkey_; }
    HUDController& hud() { return *hud_; }
    Workspace& workspace() { return *workspace_; }
    FocusedElement& focus() { return *focus_; }

private:
    // Each clean-up on a thread of its own: a slow language-model request never holds up the next one.
    // Its end waits for them, which a quit's stop has cut short: they use the pipeline, which ends after
    // the desk.
    class ThreadPerTask final : public Executor {
    public:
        void post(Task task) override { threads_.run(std::move(task)); }

    private:
        BackgroundThreads threads_;
    };

    SerialQueue quiet_{"corvane.quiet"};
    ThreadPerTask pipelineWorker_;
    SerialQueue keeping_{"corvane.kept"};
    std::unique_ptr<HUDController> hud_;
    std::unique_ptr<AudioRecorder> recorder_;
    std::unique_ptr<OutputMuter> muter_;
    std::unique_ptr<OtherAppsMuter> others_;
    // The dictation sounds' requests of the audio server; a play it still holds keeps its sound.
    SerialQueue soundQueue_{"corvane.sounds"};
    std::unique_ptr<Sounds> sounds_;
    std::unique_ptr<KeyEventSource> keyboard_;
    std::unique_ptr<HotkeyMonitor> hotkey_;
    std::unique_ptr<Accessibility> accessibility_;
    std::unique_ptr<Workspace> workspace_;
    std::unique_ptr<FocusedElement> focus_;
    std::unique_ptr<Clipboard> clipboard_;
    std::unique_ptr<KeySynthesizer> keys_;
    std::unique_ptr<TextInserter> inserter_;
    SerialQueue screenQueue_{"corvane.screen-text"};
    std::unique_ptr<WindowCapture> windows_;
    std::unique_ptr<TextRecognizer> recognizer_;
    std::unique_ptr<ScreenText> screenText_;
    // Every request a dictation makes of another process, one at a time, the paste's clipboard work and
    // keys included. Ends before the pieces its requests use, after the controller that posts them (whose
    // end abandons a write still queued here).
    SerialQueue desktop_{"corvane.desktop"};
    std::unique_ptr<DictationController> controller_;
};

} // namespace tarvish
