#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace tarvish {

// What surrounded the cursor in the focused application when a dictation started.
// As JSON: an object keyed by the field names; absent fields are not written, and a missing key or
// null reads as absent.
struct DictationContext {
    std::optional<std::string> appName;
    std::optional<std::string> bundleID;  // for the code test only, never written into a prompt
    std::optional<std::string> windowTitle;
    std::optional<std::string> url;
    std::optional<std::string> textBefore;
    std::optional<std::string> textAfter;
    std::optional<std::string> selectedText;

    // No field but the bundle identifier holds any text.
    bool isEmpty() const;

    bool operator==(const DictationContext&) const = default;
};

// Throws nlohmann::json::exception when the value is not an object or a field is not a string.
void to_json(nlohmann::json& json, const DictationContext& context);
void from_json(const nlohmann::json& json, DictationContext& context);

} // namespace tarvish
