#include "TarvishCore/Models/ModelSources.h"

namespace tarvish {

namespace {

constexpr const char* releaseFolder = "/k2-fsa/sherpa-onnx/releases/download/asr-models";

} // namespace

const ModelSources& ModelSources::standard() {
    static const ModelSources sources{
        "https://github.com",
        "https://huggingface.co",
        CORVANE_ISOLATION_HOST, // build configuration: empty when this build offers no isolation set
        "9e2449e1087496d8d4caba907f23e0bd3f78d91fa552479bb9c23ac09cbb1fd6",
        "7d1efa2138a65b0b488df37f8b89e3d91a60676e416f515b952358d83dfd347e",
        // The int8 ONNX export of Whisper large-v3 turbo made for the speech runtime; the listing of
        // this commit carries each file's SHA-256.
        "csukuangfj/sherpa-onnx-whisper-turbo",
        "2ca6ff69fc878651b770880507669577ac41c2ff",
        {"turbo-encoder.int8.onnx", "turbo-decoder.int8.onnx", "turbo-tokens.txt"},
    };
    return sources;
}

std::string ModelSources::vadURL() const { return codeHost + releaseFolder + "/silero_vad.onnx"; }

std::string ModelSources::senseVoiceArchiveURL() const {
    return codeHost + releaseFolder + "/sherpa-onnx-sense-voice-zh-en-ja-ko-yue-int8-2024-07-17.tar.bz2";
}

std::string ModelSources::whisperListingURL() const {
    return modelHub + "/api/models/" + whisperRepository + "/tree/" + whisperRevision + "?recursive=true";
}

std::string ModelSources::whisperFileURL(const std::string& path) const {
    return modelHub + "/" + whisperRepository + "/resolve/" + whisperRevision + "/" + path;
}

std::string ModelSources::isolationBaseURL(const std::string& version) const {
    return downloadService + "/models/isolation/" + version + "/";
}

} // namespace tarvish
