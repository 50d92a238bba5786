/*
 * Converts an isolation decision to JSON and back. toJSON refuses numbers that JSON cannot hold
 * and shortens the floats, and fromJSON checks presence, type and range before it builds a
 * Decision, so a damaged record yields nothing instead of a partly filled one.
 */
#include "TarvishCore/Isolation/VoiceIsolationDecision.h"

#include "TarvishCore/Support/EnumNames.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace tarvish::VoiceIsolation {

namespace {

using Stage = Decision::Stage;

// These names are the stored form: after a rename, records written with the old name no longer
// parse.
constexpr EnumNames<Stage, 4> stageNames{{{
    {Stage::skipped, "skipped"},
    {Stage::precheck, "precheck"},
    {Stage::rejected, "rejected"},
    {Stage::extracted, "extracted"},
}}};

// A 32-bit value written with the fewest digits that read back to it (0.31, not 0.3100000023841858).
double shortestDecimal(float value) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    // to_chars writes no terminating zero, which strtod needs, hence the string.
    return std::strtod(std::string(digits, end).c_str(), nullptr);
}

std::optional<float> floatValue(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    // Tested before the cast, since a double such as 1e39 does not fit a float.
    if (std::fabs(value) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(value);
}

} // namespace

std::optional<nlohmann::json> Decision::toJSON() const {
    if (!std::isfinite(minSimilarity) || !std::isfinite(otherSeconds) || !std::isfinite(seconds)) return std::nullopt;
    return nlohmann::json{{"stage", stageNames.name(stage)},
                          {"minSimilarity", shortestDecimal(minSimilarity)},
                          {"otherSeconds", shortestDecimal(otherSeconds)},
                          {"seconds", seconds}};
}

std::optional<Decision> Decision::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto stage = value.find("stage");
    const auto seconds = value.find("seconds");
    // The end checks must come before the type checks, because an iterator at the end cannot be
    // dereferenced.
    if (stage == value.end() || !stage->is_string() || seconds == value.end() || !seconds->is_number())
        return std::nullopt;
    const auto stageValue = stageNames.parse(stage->get_ref<const std::string&>());
    const auto minSimilarity = floatValue(value, "minSimilarity");
    const auto otherSeconds = floatValue(value, "otherSeconds");
    if (!stageValue || !minSimilarity || !otherSeconds) return std::nullopt;
    return Decision{*stageValue, *minSimilarity, *otherSeconds, seconds->get<double>()};
}

} // namespace tarvish::VoiceIsolation
