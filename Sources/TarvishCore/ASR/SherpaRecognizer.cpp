#include "TarvishCore/ASR/SherpaRecognizer.h"

#include "TarvishCore/ASR/ASRError.h"
#include "TarvishCore/Models/ONNXModelInterface.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/Trim.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tarvish {

SherpaRecognizer::SherpaRecognizer(const sherpa::OfflineRecognizerConfig& config, const std::string& engineName)
    : handle_(sherpa::SherpaOnnxCreateOfflineRecognizer(&config)) {
    if (!handle_) throw ASRError::initFailed(engineName);
}

SherpaRecognizer::~SherpaRecognizer() { sherpa::SherpaOnnxDestroyOfflineRecognizer(handle_); }

SherpaRecognizer::Result SherpaRecognizer::decode(std::span<const float> samples, int sampleRate) const {
    const sherpa::OfflineStream* stream = sherpa::SherpaOnnxCreateOfflineStream(handle_);
    if (!stream) return {};
    sherpa::SherpaOnnxAcceptWaveformOffline(stream, sampleRate, samples.data(), static_cast<int32_t>(samples.size()));
    sherpa::SherpaOnnxDecodeOfflineStream(handle_, stream);
    Result decoded;
    if (const sherpa::OfflineRecognizerResult* result = sherpa::SherpaOnnxGetOfflineStreamResult(stream)) {
        decoded.text = result->text ? trimmed(result->text) : "";
        decoded.language = language(result->lang);
        sherpa::SherpaOnnxDestroyOfflineRecognizerResult(result);
    }
    sherpa::SherpaOnnxDestroyOfflineStream(stream);
    return decoded;
}

void SherpaRecognizer::checkModel(const std::filesystem::path& model, const std::vector<std::string>& inputs,
                                  const std::vector<std::string>& metadataKeys, const std::string& engineName) {
    const auto interface = ONNXModelInterface::read(model);
    if (!interface) {
        Log::info(fmt::format("{}: {} is not a readable ONNX model", engineName, model.string()));
        throw ASRError::initFailed(engineName);
    }
    if (const auto absent = interface->missing(inputs, metadataKeys); !absent.empty()) {
        Log::info(fmt::format("{}: {} is not a model of this kind (it lacks {})", engineName, model.string(),
                              fmt::join(absent, ", ")));
        throw ASRError::initFailed(engineName);
    }
}

std::optional<std::string> SherpaRecognizer::language(const char* tag) {
    if (!tag) return std::nullopt;
    std::string_view code(tag);
    const auto isMark = [](char c) { return c == '<' || c == '|' || c == '>'; };
    while (!code.empty() && isMark(code.front())) code.remove_prefix(1);
    while (!code.empty() && isMark(code.back())) code.remove_suffix(1);
    if (code.empty()) return std::nullopt;
    return std::string(code);
}

} // namespace tarvish
