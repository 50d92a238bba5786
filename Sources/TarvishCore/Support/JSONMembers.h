#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Replies of outside services are read member by member: a member that is missing, or of another type
// than the one asked for, counts as absent. `value` itself may be anything; only an object has members.
namespace tarvish::JSONMembers {

const nlohmann::json* object(const nlohmann::json& value, std::string_view key);
// A list whose elements are all objects.
const nlohmann::json* objects(const nlohmann::json& value, std::string_view key);
// A list whose elements are all texts.
std::optional<std::vector<std::string>> strings(const nlohmann::json& value, std::string_view key);
std::optional<std::string> string(const nlohmann::json& value, std::string_view key);
// A whole number that fits into 64 bits (a number with a fraction is not one).
std::optional<std::int64_t> integer(const nlohmann::json& value, std::string_view key);
// Any number, whole or not.
std::optional<double> number(const nlohmann::json& value, std::string_view key);
std::optional<bool> boolean(const nlohmann::json& value, std::string_view key);

// The text as a JSON document, or nothing when it is not one.
std::optional<nlohmann::json> parse(std::string_view text);

} // namespace tarvish::JSONMembers
