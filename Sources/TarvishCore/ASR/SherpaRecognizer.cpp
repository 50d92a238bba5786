/*
 * Runs speech segments through one native recognizer handle, and vets model and token files so
 * that a handle is made only from usable ones. The checks are static and belong before
 * construction, since the constructor can only notice a null handle. Each decode makes and frees
 * its own stream, so the handle is all that carries over from one segment to the next. The C
 * strings that come back pass through text and language, which turn them into owned strings.
 */
#include "TarvishCore/ASR/SherpaRecognizer.h"

#include "TarvishCore/ASR/ASRError.h"
#include "TarvishCore/Models/ONNXModelInterface.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <sstream>

namespace tarvish {

SherpaRecognizer::SherpaRecognizer(const sherpa::OfflineRecognizerConfig& config, const std::string& engineName)
    : handle_(sherpa::SherpaOnnxCreateOfflineRecognizer(&config)) {
    // A throw here means the object never existed, so the destructor does not run and is never
    // handed a null handle.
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
        // Both helpers copy what they need, so they must run before the result is destroyed;
        // nothing in decoded points into library memory afterwards.
        decoded.text = text(result->text);
        decoded.language = language(result->lang);
        sherpa::SherpaOnnxDestroyOfflineRecognizerResult(result);
    }
    sherpa::SherpaOnnxDestroyOfflineStream(stream);
    return decoded;
}

std::map<std::string, std::string> SherpaRecognizer::checkModel(const std::filesystem::path& model,
                                                                const std::vector<std::string>& inputs,
                                                                const std::vector<std::string>& metadataKeys,
                                                                const std::string& engineName) {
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
    return interface->metadata;
}

void SherpaRecognizer::checkTokens(const std::filesystem::path& tokens, std::optional<std::size_t> vocabularySize,
                                   const std::string& engineName) {
    // Throws on every call, so code after a refusal can rely on the tested condition: the file's
    // text is dereferenced below only when the read succeeded.
    const auto refuse = [&](const std::string& why) {
        Log::info(fmt::format("{}: {} is not a usable token table ({})", engineName, tokens.string(), why));
        throw ASRError::initFailed(engineName);
    };
    const auto text = Files::read(tokens);
    if (!text) refuse("unreadable");
    // Without a vocabulary size this stays empty, so no id is marked, the final search finds no
    // gap, and only the form of the lines is checked.
    std::vector<bool> defined(vocabularySize.value_or(0), false);
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string part; fields >> part;) parts.push_back(part);
        if (parts.empty()) continue;
        std::size_t id = 0;
        const std::string& last = parts.back();
        const auto parsed = std::from_chars(last.data(), last.data() + last.size(), id);
        // The end pointer must be compared as well, because from_chars stops at the first
        // non-digit: "a 12x" parses as 12 but ends before the x and is refused. An id too large
        // for size_t sets ec.
        if (parts.size() > 2 || parsed.ec != std::errc{} || parsed.ptr != last.data() + last.size())
            refuse("line \"" + line + "\"");
        // Ids past the vocabulary and repeated ids are accepted. With a size of 3, ids 0, 2 and 7
        // leave entry 1 false, so the table is refused.
        if (id < defined.size()) defined[id] = true;
    }
    if (std::find(defined.begin(), defined.end(), false) != defined.end()) refuse("ids are missing");
}

std::string SherpaRecognizer::text(const char* decoded) {
    if (!decoded) return "";
    const std::string_view trimmed = UnicodeText::trimmingWhitespaceAndNewlines(decoded);
    if (UnicodeText::isValidUTF8(trimmed)) return std::string(trimmed);
    return UnicodeText::utf8(UnicodeText::scalars(trimmed));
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
