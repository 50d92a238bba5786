#pragma once

#include "TarvishCore/ASR/SherpaOnnx.h"

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvish {

// One sherpa-onnx offline recognizer handle, shared by the recognizers of every model kind: creation
// with a checked configuration, decoding one segment, destruction.
class SherpaRecognizer {
public:
    // Throws ASRError::initFailed(engineName) when the library refuses the configuration.
    SherpaRecognizer(const sherpa::OfflineRecognizerConfig& config, const std::string& engineName);
    ~SherpaRecognizer();
    SherpaRecognizer(const SherpaRecognizer&) = delete;
    SherpaRecognizer& operator=(const SherpaRecognizer&) = delete;

    struct Result {
        std::string text;                    // trimmed
        std::optional<std::string> language; // the model's language tag without "<|" and "|>"
        bool operator==(const Result&) const = default;
    };

    // Decodes one segment. A stream or result the library cannot make gives empty text, no language.
    Result decode(std::span<const float> samples, int sampleRate) const;

    // The library ends the process on a model or token table it cannot use, so both are checked first.
    // Throws ASRError::initFailed(engineName) unless `model` is an ONNX model with these inputs and
    // metadata keys; returns its metadata.
    static std::map<std::string, std::string> checkModel(const std::filesystem::path& model,
                                                         const std::vector<std::string>& inputs,
                                                         const std::vector<std::string>& metadataKeys,
                                                         const std::string& engineName);
    // Throws ASRError::initFailed(engineName) unless every line of `tokens` is a symbol and an id (or
    // an id alone) and, when `vocabularySize` is given, every id below it is defined.
    static void checkTokens(const std::filesystem::path& tokens, std::optional<std::size_t> vocabularySize,
                            const std::string& engineName);

    // "<|en|>" gives "en"; a null tag, or one that is empty once "<", "|" and ">" are trimmed, gives nothing.
    static std::optional<std::string> language(const char* tag);
    // The runtime's text, trimmed, with byte sequences that are not UTF-8 (byte-level tokens can end
    // mid-character) replaced by U+FFFD, so that a reply carrying it can always be encoded.
    static std::string text(const char* decoded);

private:
    const sherpa::OfflineRecognizer* handle_;
};

} // namespace tarvish
