/*
 * Wires the desktop's audio, keyboard, accessibility, clipboard and screen pieces together and
 * hands references to them to one dictation controller. The constructor builds from the bottom up:
 * a piece that takes another by reference comes after it, and the controller, which takes nearly
 * all of them, comes last. The queues are members with initializers, so they already exist when
 * the constructor body passes them on. Ending goes the other way, starting with the controller.
 */
#include "Tarvish/Dictation/DictationDesk.h"

#include "Tarvish/HUD/HUDPanel.h"
#include "Tarvish/Platform/OwnFocusAccessibility.h"
#include "TarvishCore/Audio/MuteRecovery.h"
#include "TarvishCore/Platform/AudioInput.h"
#include "TarvishCore/Platform/PlaybackStreams.h"
#include "TarvishCore/Platform/SoundOutput.h"
#include "TarvishCore/Platform/StandardFolders.h"
#include "TarvishCore/Support/AppName.h"

namespace tarvish {

DictationDesk::DictationDesk(Setup setup) {
    Clock& clock = SystemClock::shared();
    const auto& motion = MotionPreference::system();
    hud_ = std::make_unique<HUDController>(clock, setup.mainThread, motion, HUDPanel::factory(clock, motion));
    recorder_ = std::make_unique<AudioRecorder>(systemAudioHardware(), systemAudioInput(), setup.mainThread);
    muter_ = std::make_unique<OutputMuter>(systemAudioHardware(), MuteRecovery::outputRecord());
    others_ = std::make_unique<OtherAppsMuter>(systemPlaybackStreams(), MuteRecovery::streamsRecord());
    sounds_ = std::make_unique<Sounds>(systemSoundOutput(), setup.resources,
                                       StandardFolders::current().cachesFolder(AppName::folder), soundQueue_);
    keyboard_ = KeyEventSource::system(setup.mainThread);
    hotkey_ = std::make_unique<HotkeyMonitor>(*keyboard_);
    accessibility_ = std::make_unique<OwnFocusAccessibility>(Accessibility::system());
    workspace_ = Workspace::system();
    focus_ = std::make_unique<FocusedElement>(*accessibility_, *workspace_);
    clipboard_ = Clipboard::system(setup.mainThread);
    keys_ = KeySynthesizer::system();
    // Takes `desktop_` by reference although that queue is declared after it: the queue therefore
    // ends first, while the inserter its tasks may use still exists.
    inserter_ = std::make_unique<TextInserter>(*focus_, *clipboard_, *keys_, clock, setup.mainThread, desktop_);
    windows_ = WindowCapture::system();
    recognizer_ = TextRecognizer::system();
    screenText_ = std::make_unique<ScreenText>(*windows_, *recognizer_, screenQueue_);
    controller_ = std::make_unique<DictationController>(DictationController::Parts{
        setup.app, setup.engine, setup.pipeline, pipelineWorker_, keeping_, *hud_, *recorder_, *muter_, *others_, quiet_, desktop_,
        systemAudioHardware(), *sounds_, *hotkey_, *focus_, *workspace_, *inserter_, screenText_.get(), clock, setup.mainThread,
        std::move(setup.ownIdentifier), std::move(setup.hasKeyWindow)});
    // Posted, so that building the desk does not wait for the audio server; on this serial queue
    // it runs ahead of requests posted later.
    desktop_.post([] { systemAudioInput().removeLeftoverCancellers(); });
}

// The controller first: it lets go of the pieces it hooked into.
DictationDesk::~DictationDesk() {
    controller_.reset();
    // Stopped here, while `keyboard_`, which the monitor holds by reference, still exists.
    hotkey_->stop();
}

void DictationDesk::cancelForQuit(std::function<void()> settled) {
    // Must come before the empty `sync` below, which waits only for work already queued. `settled`
    // is not waited for here.
    controller_->cancelForQuit(std::move(settled));
    // The muter gives back what it silenced on this queue; its calls to the audio server are bounded.
    quiet_.sync([] {});
}

} // namespace tarvish
