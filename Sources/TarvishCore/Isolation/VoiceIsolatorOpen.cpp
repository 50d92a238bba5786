#include "TarvishCore/Isolation/IsolationError.h"
#include "TarvishCore/Isolation/VoiceIsolator.h"

#include <stdexcept>
#include <system_error>

namespace tarvish {

std::shared_ptr<VoiceIsolator> VoiceIsolator::open(const Options& options) {
    const std::filesystem::path vad = options.vad.value_or(options.folder / "silero_vad.onnx");
    std::error_code error;
    for (const auto& required : {options.folder / "campp_wav.onnx", options.folder / "ps4_speaker.onnx", vad})
        if (!std::filesystem::exists(required, error)) throw IsolationError::modelsMissing();
    // The model runtime of voice isolation is not part of this build yet.
    throw std::runtime_error("voice isolation models cannot be run by this build");
}

} // namespace tarvish
