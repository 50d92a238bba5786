/*
 * Reads typed values out of JSON objects and keeps such objects on disk. The typed readers look a
 * key up through member and return nothing when it is absent or holds another type. On the disk
 * side, read accepts nothing but a JSON object at the top level, and write checks the numbers
 * before it touches the disk.
 */
#include "TarvishCore/Isolation/StateFile.h"

#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/ISO8601.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tarvish::StateFile {

namespace {

// The pointer refers into object, so it must not outlive it. A key that holds null still yields a
// pointer; the callers' type checks turn that into nothing.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Must run before a double is narrowed, because converting a value outside the float range, such
// as 1e39, is undefined.
bool fitsFloat(double number) {
    return std::isfinite(number) && std::fabs(number) <= static_cast<double>(std::numeric_limits<float>::max());
}

bool allFinite(const nlohmann::json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured())
        return std::all_of(value.begin(), value.end(), [](const nlohmann::json& element) { return allFinite(element); });
    return true;
}

} // namespace

// One unusable element voids the whole array, so positions never shift; an empty array gives an
// empty vector, not nothing.
std::optional<std::vector<float>> floats(const nlohmann::json& object, std::string_view key) {
    const auto* array = member(object, key);
    if (!array || !array->is_array()) return std::nullopt;
    std::vector<float> values;
    values.reserve(array->size());
    for (const auto& element : *array) {
        if (!element.is_number() || !fitsFloat(element.get<double>())) return std::nullopt;
        values.push_back(element.get<float>());
    }
    return values;
}

std::optional<std::chrono::system_clock::time_point> date(const nlohmann::json& object, std::string_view key) {
    const auto* text = member(object, key);
    if (!text || !text->is_string()) return std::nullopt;
    return ISO8601::parse(text->get_ref<const std::string&>());
}

template <>
std::optional<double> value<double>(const nlohmann::json& object, std::string_view key) {
    // Integers pass as well: 3 is read as 3.0.
    const auto* number = member(object, key);
    if (!number || !number->is_number()) return std::nullopt;
    return number->get<double>();
}

template <>
std::optional<float> value<float>(const nlohmann::json& object, std::string_view key) {
    const auto number = value<double>(object, key);
    if (!number || !fitsFloat(*number)) return std::nullopt;
    return static_cast<float>(*number);
}

template <>
std::optional<std::int64_t> value<std::int64_t>(const nlohmann::json& object, std::string_view key) {
    const auto* number = member(object, key);
    // A number written with a fraction is refused even when it is whole, so 2.0 gives nothing.
    if (!number || !number->is_number_integer()) return std::nullopt;
    return number->get<std::int64_t>();
}

template <>
std::optional<bool> value<bool>(const nlohmann::json& object, std::string_view key) {
    const auto* flag = member(object, key);
    if (!flag || !flag->is_boolean()) return std::nullopt;
    return flag->get<bool>();
}

template <>
std::optional<std::string> value<std::string>(const nlohmann::json& object, std::string_view key) {
    const auto* text = member(object, key);
    if (!text || !text->is_string()) return std::nullopt;
    return text->get<std::string>();
}

std::optional<nlohmann::json> read(const std::filesystem::path& file) {
    const auto bytes = Files::read(file);
    if (!bytes) return std::nullopt;
    // With exceptions switched off, malformed text gives a discarded value, which is not an object
    // either, so the next check covers both cases.
    auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

void write(const std::filesystem::path& file, const nlohmann::json& object) {
    // The JSON writer would put null for them and report success.
    if (!allFinite(object)) throw std::invalid_argument("a number of " + file.filename().string() + " is not finite");
    // The folder must exist before the file is written, and a rejected object has already thrown
    // by now, leaving an earlier file as it was.
    Files::createPrivateDirectory(file.parent_path());
    // Created owner-only from the start, so the voice print is never readable by others.
    Files::writeAtomically(file, object.dump(), Files::ownerReadWrite);
}

} // namespace tarvish::StateFile
