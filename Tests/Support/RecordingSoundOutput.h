#pragma once

#include "TarvishCore/Platform/SoundOutput.h"

#include <string>
#include <vector>

namespace tarvish::testing {

// Loads WAVE files for their length and records what is done with them, one line per event:
// "load <file name>", "volume <file name> <volume>", "stop <file name>", "play <file name>".
class RecordingSoundOutput final : public SoundOutput {
public:
    std::unique_ptr<PlayableSound> load(const std::filesystem::path& file) override;

    std::vector<std::string> events;
};

} // namespace tarvish::testing
