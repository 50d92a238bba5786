#pragma once

// An application model in a private home: its own data folder, user defaults, keychain, clock and
// GUI-thread executor, with doubles for the phone and the desktop's events.

#include "Support/FakeAudioHardware.h"
#include "Support/FakePhoneMic.h"
#include "Support/FakeSystemEvents.h"
#include "Support/InMemoryKeychain.h"
#include "Support/ManualExecutor.h"
#include "Support/TemporaryFolder.h"
#include "Support/VirtualClock.h"
#include "Tarvish/App/AppModel.h"
#include "TarvishCore/Engine/RemoteEngine.h"
#include "TarvishCore/Platform/Keychain.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Storage/Secrets.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tarvish::testing {

class AppModelHarness {
public:
    AppModelHarness() {
        // The engine helper finds its models below the same data folder.
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        Keychain::setStoreForTesting(keychain);
        std::filesystem::create_directories(runtime);
    }
    ~AppModelHarness() {
        model.reset();
        Keychain::setStoreForTesting(nullptr);
    }

    // Builds the model with the harness's doubles; `configure` may change the environment first.
    AppModel& start(const std::function<void(AppModel::Environment&)>& configure = {}) {
        auto phoneMic = std::make_unique<FakePhoneMic>();
        phone = phoneMic.get();
        auto pressureSource = std::make_unique<FakeMemoryPressure>();
        pressure = pressureSource.get();
        auto wakeSource = std::make_unique<FakeWakeEvents>();
        wake = wakeSource.get();
        auto networkSource = std::make_unique<FakeNetworkPath>();
        network = networkSource.get();
        AppModel::Environment environment{
            .supportDir = support,
            .defaults = *settingsDomain,
            .main = *mainThread,
            .clock = clock,
            .audio = audio,
            .engineClient =
                [this] {
                    return std::make_unique<RemoteEngine>(
                        engineExecutable, *mainThread,
                        RemoteEngine::Context{engineClock(), engineQueue, engineBackground, std::chrono::seconds(60)});
                },
            .modelEnvironment = {},
            .modelSession = {},
            .isolationManifest = IsolationManifest::current(),
            .privateTemporaryRoot = runtime,
            .logFolder = folder / "logs",
            .phoneMic = std::move(phoneMic),
            .memoryPressure = std::move(pressureSource),
            .wake = std::move(wakeSource),
            .network = std::move(networkSource),
            .loginItem = autostartLoginItem(folder / "config/autostart", "/opt/corvane/bin/Corvane"),
            .permissions = [] { return Permissions{Permissions::Microphone::authorized, true, true}; },
            .loadSecrets = [] { Secrets::load(); },
            .applyAppearance = [this](AppearanceMode mode) { appearances.push_back(mode); },
            .rewriteSession = nullptr,
            .catalogSession = nullptr,
            .fatal = [](const std::string& reason) { throw std::runtime_error("fatal: " + reason); },
        };
        if (configure) configure(environment);
        model = std::make_unique<AppModel>(std::move(environment));
        return *model;
    }

    // Runs what the model posted until `done` holds; false after the time-out.
    bool settle(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return main.runUntil(done, timeout);
    }

    // Changes the settings as a page would.
    void edit(const std::function<void(TarvishSettings&)>& change) {
        TarvishSettings next = model->settings();
        change(next);
        model->setSettings(next);
    }

    TemporaryFolder folder;
    std::filesystem::path data = folder / "data";
    std::filesystem::path support = data / "Corvane";
    std::filesystem::path runtime = folder / "runtime";
    InMemoryUserDefaults defaults;
    // Where the model keeps its settings; a test may point it at a real file first.
    UserDefaults* settingsDomain = &defaults;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    ManualExecutor main;
    // Where the model and its helper client deliver: `main`, or a test's real event loop.
    MainThreadExecutor* mainThread = &main;
    VirtualClock clock;
    FakeAudioHardware audio;
    std::filesystem::path engineExecutable = folder / "no-engine";
    // The helper's own clock: the system's for a real helper, the virtual one to test idle limits.
    std::function<Clock&()> engineClock = [this]() -> Clock& { return clock; };
    SerialQueue engineQueue{"test.remote-engine"};
    SerialQueue engineBackground{"test.remote-engine.background"};
    std::vector<AppearanceMode> appearances;

    FakePhoneMic* phone = nullptr;
    FakeMemoryPressure* pressure = nullptr;
    FakeWakeEvents* wake = nullptr;
    FakeNetworkPath* network = nullptr;
    std::unique_ptr<AppModel> model;
};

} // namespace tarvish::testing
