#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// Reading and writing the per-device JSON state files of voice isolation (voice profiles, learning
// records): typed keys that read as absent when they hold another type, and owner-only atomic writes.
namespace tarvish::StateFile {

// The array of numbers under `key`, or nothing.
std::optional<std::vector<float>> floats(const nlohmann::json& object, std::string_view key);
// The ISO 8601 date under `key`, or nothing.
std::optional<std::chrono::system_clock::time_point> date(const nlohmann::json& object, std::string_view key);
// The value under `key` when it has the JSON type of T (any number for double and float, an integer
// for std::int64_t), or nothing.
template <typename T>
std::optional<T> value(const nlohmann::json& object, std::string_view key);

// The JSON object in the file, or nothing.
std::optional<nlohmann::json> read(const std::filesystem::path& file);
// Creates the file's folder chain and writes `object` atomically with mode 0600. Throws std::system_error.
void write(const std::filesystem::path& file, const nlohmann::json& object);

} // namespace tarvish::StateFile
