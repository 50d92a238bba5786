#pragma once

#include "TarvishCore/Platform/AudioHardware.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Executor.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarvish {

// Silences the default output while the user speaks: by its mute control, otherwise by setting its
// volume to zero, and afterwards puts back exactly what it changed. While the output is muted by its
// control, something that unmutes it (the user's volume keys) is undone at once.
//
// What it changes is written to `record` first and removed once it is put back, so that `repair` at the
// next start undoes a mute that a crash or a kill left behind; the mute outlives the process otherwise.
// Destroying the muter (the application quitting) puts back what it changed before it returns. It
// reports nothing to its caller; every change is logged.
class OutputMuter {
public:
    // The default output's route, for the dictation sounds and the controller.
    struct Route {
        bool bluetooth = false;
        double latency = 0; // seconds
        bool running = false;
    };

    OutputMuter(AudioHardware& hardware, std::filesystem::path record);
    // Restores, then ends the watch.
    ~OutputMuter();
    OutputMuter(const OutputMuter&) = delete;
    OutputMuter& operator=(const OutputMuter&) = delete;

    // Nothing when a mute is already in force or the output is already silent.
    void mute();
    // Puts back what the last successful mute changed, on the device it changed, even when the default
    // output is another one now. Nothing when nothing is muted.
    void restore();

    static Route currentRoute(AudioHardware& hardware);

    // Tests the default output's sample rate (Hz; 48,000 when unreadable) with `accept` now and then every
    // 0.05 s on `pollOn`, until it passes or `timeout` seconds have passed, and then calls `then` once on
    // `mainThread`: with false when the rate passed, with true when the time ran out.
    static void whenOutputRate(AudioHardware& hardware, std::function<bool(double rate)> accept, double timeout,
                               std::function<void(bool timedOut)> then, Clock& clock, Executor& pollOn,
                               Executor& mainThread);

    // Undoes what the record of an earlier run says was muted and never put back, where the output is
    // still silenced that way, and removes the record.
    static void repair(AudioHardware& hardware, const std::filesystem::path& record);

private:
    struct Saved {
        std::uint32_t device = 0;
        std::string deviceUID;
        std::optional<bool> mute;    // present: the mute control was set and this is the value to write back
        // present: the volume was set to 0 and these are each channel's levels to write back
        std::optional<std::vector<float>> volume;
    };

    bool writeRecord(const Saved& saved);
    void muteAgainIfNeeded(std::uint32_t device);

    AudioHardware& hardware_;
    const std::filesystem::path record_;
    std::mutex lock_; // guards saved_ and watch_
    std::optional<Saved> saved_;
    std::unique_ptr<AudioWatch> watch_;
};

} // namespace tarvish
