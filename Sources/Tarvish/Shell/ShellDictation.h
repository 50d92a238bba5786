#pragma once

#include "Tarvish/Dictation/DictationActivity.h"

#include <QRect>

#include <cstddef>
#include <functional>
#include <optional>

namespace tarvish {

// What the shell uses of the dictation controller and its hotkey monitor. Main thread only.
class ShellDictation {
public:
    virtual ~ShellDictation() = default;

    virtual DictationActivity activity() const = 0;
    virtual void begin(bool handsFree) = 0;
    virtual void finish() = 0;
    virtual void recoverLast() = 0;
    // Samples of the recording the recover row would run again; none when there is none.
    virtual std::optional<std::size_t> recoverableSamples() const = 0;
    // Re-reads the dictation-key settings.
    virtual void applySettings() = 0;
    // At quit: a recording in progress is kept as a cancelled recording, one in processing is
    // delivered or kept, other applications get their sound back, and the recording is saved to the
    // history before this returns (each bounded).
    virtual void cancelForQuit() = 0;

    // Starts the global hotkey monitor; false while the desktop does not allow it.
    virtual bool startHotkey() = 0;
    virtual void setHotkeySuspended(bool suspended) = 0;
    // While testing, the key's presses are reported and start no dictation.
    virtual void setHotkeyTesting(bool testing) = 0;

    // Hooks the shell sets at launch.
    std::function<void(DictationActivity)> onActivity;
    std::function<std::optional<QRect>()> statusItemFrame;
    std::function<void()> onParked;
};

} // namespace tarvish
