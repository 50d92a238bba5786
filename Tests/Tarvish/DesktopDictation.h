#pragma once

// The dictation controller with its real desktop pieces, the real corvane-engine with the tiny speech
// model and corvane-test-fields, inside a private desktop and audio server (scripts/test-env/), for the
// end-to-end test and its benchmark.

#include "Tarvish/Dictation/DictationDesk.h"

#include "Support/DesktopTestApp.h"
#include "Support/SpeechFixtures.h"
#include "Support/TemporaryFolder.h"
#include "Support/XTestKeyboard.h"
#include "Tarvish/FakeDictationModel.h"
#include "Tarvish/Platform/OwnIdentity.h"
#include "Tarvish/Platform/QtMainThreadExecutor.h"
#include "Tarvish/TestApplication.h"
#include "Tarvish/WindowFocus.h"
#include "TarvishCore/Engine/RemoteEngine.h"
#include "TarvishCore/Platform/DesktopLibraries.h"
#include "TarvishCore/Support/Files.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include "Support/BuildTree.h"

namespace tarvish::testing {

inline constexpr int controlRightKey = 105, escapeKey = 9, tabKey = 23, spaceKey = 65; // X key codes in Xvfb's keymap

// The event loop runs until `done` holds or `milliseconds` have passed.
inline bool pumpUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline void pumpFor(int milliseconds) {
    pumpUntil([] { return false; }, milliseconds);
}

// Plays 16 kHz samples into the audio server's test microphone, which takes 48 kHz through its FIFO.
inline void playIntoTestMicrophone(const std::vector<float>& samples16k) {
    std::vector<float> samples;
    samples.reserve(samples16k.size() * 3);
    for (float sample : samples16k) samples.insert(samples.end(), 3, sample);
    const char* fifo = std::getenv("CORVANE_TEST_MIC_FIFO");
    if (!fifo) throw std::runtime_error("no test microphone (run inside with-pulseaudio.sh)");
    int fd = ::open(fifo, O_WRONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open the test microphone's FIFO");
    Files::writeAll(fd, {reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float)}, fifo);
    ::close(fd);
}

// The audio server has a running capture stream of this process: the dictation's microphone is open.
inline bool microphoneOpen() {
    const auto streams = systemAudioHardware().captureStreams();
    return streams && std::any_of(streams->begin(), streams->end(), [](const CaptureStreamRecord& stream) {
               return stream.running && stream.pid == ::getpid();
           });
}

// Points the data and cache folders at a scratch folder with the tiny model installed (once), before
// anything reads them: the helper inherits them and finds its model there.
inline void prepareDesktopDictationFolders() {
    // As the application starts, first: Qt may load its GTK 3 theme (on a GNOME desktop) with the
    // application below.
    static const bool prepared = (DesktopLibraries::prepare(), true);
    (void)prepared;
    static TemporaryFolder data;
    static const bool installed = (installTinySenseVoice(data.path() / "data/Corvane/Models"), true);
    (void)installed;
    ::setenv("XDG_DATA_HOME", (data.path() / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (data.path() / "cache").c_str(), 1);
    testApplication();
}

class DesktopDictation {
public:
    // Without a rewriter the dictations are not cleaned up.
    explicit DesktopDictation(std::shared_ptr<Rewriter> rewriter = std::make_shared<Rewriter>(std::nullopt, RewriteModel::haiku))
        : pipeline(std::move(rewriter)) {
        app.current.playSounds = false; // nobody listens to the test speaker
    }

    // The model loaded, the test application's field reachable and the key watched; why not otherwise.
    std::optional<std::string> ready() {
        if (!keyboard.isConnected() || !fields.isReady()) return "no desktop";
        std::optional<RemoteEngine::Readiness> loaded;
        engine.waitLoaded(false, 60, [&](RemoteEngine::Readiness readiness) { loaded = readiness; });
        if (!pumpUntil([&] { return loaded.has_value(); }, 90000) || !loaded->sense) return "the helper did not load the model";
        auto workspace = Workspace::system();
        auto accessibility = Accessibility::system();
        FocusedElement focus(*accessibility, *workspace);
        std::string seen;
        const bool reachable = pumpUntil([&] {
            auto front = workspace->frontmostApplication();
            if (!front || front->pid != fields.pid()) {
                seen = front ? "process " + std::to_string(front->pid.value_or(0)) + " in front" : "nothing in front";
                return false;
            }
            const auto kind = focus.focusKind();
            seen = "its focus: " + (kind.role.empty() ? std::string("text") : kind.role);
            return kind == FocusedElement::FocusKind::text();
        }, 10000);
        if (!reachable) return "the test application's field never reached the accessibility service (" + seen + ")";
        if (!desk.hotkey().start()) return "the keyboard cannot be watched";
        return std::nullopt;
    }

    DictationController& controller() { return desk.controller(); }
    bool is(DictationController::Activity activity, int milliseconds) {
        return pumpUntil([&] { return controller().activity() == activity; }, milliseconds);
    }
    // Presses the key and plays the recording into the microphone once it is open; the key stays down
    // until the recording has been heard.
    bool pressAndSay(const std::vector<float>& recording) {
        keyboard.press(controlRightKey);
        if (!is(DictationController::Activity::recording, 5000) || !pumpUntil(microphoneOpen, 5000))
            return false;
        playIntoTestMicrophone(recording);
        pumpFor(static_cast<int>(recording.size() / 16) + 400);
        return true;
    }

    TemporaryFolder folder;
    QtMainThreadExecutor mainThread;
    FakeDictationModel app{folder.path(), mainThread};
    RemoteEngine engine{tarvish::testing::buildTree::engine, mainThread};
    DictationEngine pipeline;
    XTestKeyboard keyboard;
    DesktopTestApp fields;
    // This process's own windows are Corvane's, as the application passes them.
    const std::string identity = ownIdentity(*Workspace::system());
    DictationDesk desk{{app, engine, pipeline, mainThread, tarvish::testing::buildTree::resources, identity,
                        [] { return QApplication::activeWindow() != nullptr; }}};
};

} // namespace tarvish::testing
