#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>

// The keys of a request as the helper reads them: a value of another JSON type counts as absent and
// the key's default applies.
namespace tarvish::RequestKeys {

inline bool flag(const nlohmann::json& request, const char* key, bool fallback) {
    const auto found = request.find(key);
    return found != request.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

inline std::optional<std::string> text(const nlohmann::json& request, const char* key) {
    const auto found = request.find(key);
    if (found == request.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// A count that is a non-negative integer, or nothing.
inline std::optional<std::size_t> count(const nlohmann::json& request, const char* key) {
    const auto found = request.find(key);
    if (found == request.end() || !found->is_number_unsigned()) return std::nullopt;
    return found->get<std::size_t>();
}

// The longest wait the application can ask for: anything longer is taken as this.
inline constexpr double longestWait = 3600;

// A number of seconds the helper will wait, never trusted as sent: below 0 is 0, more than an hour (or
// not finite) is an hour.
inline double seconds(const nlohmann::json& request, const char* key, double fallback) {
    const auto found = request.find(key);
    if (found == request.end() || !found->is_number()) return fallback;
    const double value = found->get<double>();
    if (std::isnan(value)) return fallback;
    return std::clamp(value, 0.0, longestWait);
}

} // namespace tarvish::RequestKeys
