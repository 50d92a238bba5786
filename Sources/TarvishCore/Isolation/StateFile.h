#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// Reading and writing the per-device JSON state files of voice isolation (voice profiles, learning
// records): typed keys, and owner-only atomic writes.
namespace tarvish::StateFile {

// The array of numbers under `key`, or nothing (also when a number does not fit a float).
std::optional<std::vector<float>> floats(const nlohmann::json& object, std::string_view key);
// The ISO 8601 date under `key`, or nothing.
std::optional<std::chrono::system_clock::time_point> date(const nlohmann::json& object, std::string_view key);
// The value under `key` when it has the JSON type of T (any number for double, one that fits for
// float, an integer for std::int64_t), or nothing.
template <typename T>
std::optional<T> value(const nlohmann::json& object, std::string_view key);
// An optional key: an empty value when it is absent or null, the value when it has the type of T, and
// nothing, a failed decoding, when it holds anything else.
template <typename T>
std::optional<std::optional<T>> optionalValue(const nlohmann::json& object, std::string_view key);

// The JSON object in the file, or nothing.
std::optional<nlohmann::json> read(const std::filesystem::path& file);
// Creates the file's folder chain, its own folder owner-only, and writes `object` atomically with mode
// 0600. Throws std::system_error, or std::invalid_argument when `object` holds a number that is not
// finite (JSON has no way to write it, so the record could not be read back).
void write(const std::filesystem::path& file, const nlohmann::json& object);

template <typename T>
std::optional<std::optional<T>> optionalValue(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<T>();
    auto typed = value<T>(object, key);
    if (!typed) return std::nullopt;
    return typed;
}

} // namespace tarvish::StateFile
