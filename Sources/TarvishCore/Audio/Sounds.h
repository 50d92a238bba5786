#pragma once

#include "TarvishCore/Audio/OutputMuter.h"
#include "TarvishCore/Platform/SoundOutput.h"
#include "TarvishCore/Storage/SettingsEnums.h"
#include "TarvishCore/Support/Executor.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvish {

// The three short sounds of a dictation: recording starts, stops, is cancelled. `play` tells the caller
// how long to wait before the sound has been heard to its end (before opening the microphone). On a
// Bluetooth output that is not running yet the sound is played from a copy with 0.3 s of silence in
// front of it, so that its beginning is not lost while the output wakes up.
//
// Sound files are "<theme>-<kind>.wav" in the "Sounds" folder of the application's resources. Padded
// copies are written once, atomically, into the application's own cache folder and kept across runs.
// Each sound is loaded once and kept for the life of the object. Main thread only; the audio server is
// asked to play on `server`, a worker, so that a server that does not answer (it may take the bound of
// a request to find out) never holds up the caller.
class Sounds {
public:
    enum class Kind { start, stop, cancel };

    Sounds(SoundOutput& output, std::filesystem::path resources, std::filesystem::path cache, Executor& server);

    double play(Kind kind, SoundTheme theme, const OutputMuter::Route& route);

    static std::string_view toString(Kind kind);

private:
    std::shared_ptr<PlayableSound> player(const std::string& name, double lead);
    std::optional<std::filesystem::path> padded(const std::filesystem::path& file, double lead);

    SoundOutput& output_;
    const std::filesystem::path resources_;
    const std::filesystem::path cache_;
    // Shared with the plays on the worker, which may outlast the object.
    std::map<std::string, std::shared_ptr<PlayableSound>> players_;
    Executor& server_;
};

} // namespace tarvish
