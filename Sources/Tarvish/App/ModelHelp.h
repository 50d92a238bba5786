#pragma once

#include "TarvishCore/Models/ModelFileFault.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class ModelManager;

// Where the speech models' files go, for a user who brings them by hand from a computer online.
struct SpeechModelPlaces {
    std::filesystem::path modelFolder; // model.int8.onnx and tokens.txt
    std::filesystem::path vadFile;     // the voice-activity model
    std::string modelArchiveURL;       // the archive that holds the model's two files
    std::string vadURL;
    std::filesystem::path whisperFolder; // the English enhancement model's files
    std::string whisperPageURL;          // the model hub's page that lists them
    std::vector<std::string> whisperFiles;

    static SpeechModelPlaces of(const ModelManager& models);
};

// The help that the first-run wizard gives for a model that could not be downloaded, for every place
// that names the missing model. Localised.
namespace ModelHelp {

// The speech model: its files, where they go, and that they load by themselves once there; first, when
// files placed by hand were refused, which one and what to do about it.
std::string speechModelByHand(const SpeechModelPlaces& places, const std::optional<ModelFileFault>& refusal = {});
// Which file placed by hand was not taken, why, and what to do about it.
std::string placedFileRefused(const ModelFileFault& fault);
// The English enhancement model: its files, where they go, the mark that says they are all there, and
// that the next start loads them.
std::string englishModelByHand(const SpeechModelPlaces& places);

} // namespace ModelHelp

} // namespace tarvish
