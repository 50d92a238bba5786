/*
 * Converts a dictation context to and from JSON and tells whether it holds text. Writing and
 * reading walk one table of keys and member pointers, so a field added there is handled alike in
 * both directions. The emptiness test names its fields by hand and has to be extended separately.
 */
#include "TarvishCore/Rewrite/DictationContext.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace tarvish {

namespace {

using Field = std::optional<std::string> DictationContext::*;

constexpr std::array<std::pair<const char*, Field>, 7> fields{{
    {"appName", &DictationContext::appName},
    {"bundleID", &DictationContext::bundleID},
    {"windowTitle", &DictationContext::windowTitle},
    {"url", &DictationContext::url},
    {"textBefore", &DictationContext::textBefore},
    {"textAfter", &DictationContext::textAfter},
    {"selectedText", &DictationContext::selectedText},
}};

// A field that is present but empty counts as no text, though it is still written to JSON as "".
bool holdsText(const std::optional<std::string>& field) { return field && !field->empty(); }

} // namespace

bool DictationContext::isEmpty() const {
    return !holdsText(appName) && !holdsText(windowTitle) && !holdsText(url) && !holdsText(textBefore) &&
           !holdsText(textAfter) && !holdsText(selectedText);
}

void to_json(nlohmann::json& json, const DictationContext& context) {
    json = nlohmann::json::object();
    for (const auto& [key, field] : fields)
        if (const auto& value = context.*field) json[key] = *value;
}

void from_json(const nlohmann::json& json, DictationContext& context) {
    if (!json.is_object()) throw nlohmann::json::type_error::create(302, "a dictation context is a JSON object", &json);
    // Clears the target first, so that a field missing from the JSON does not keep an earlier
    // value.
    context = {};
    for (const auto& [key, field] : fields) {
        auto found = json.find(key);
        if (found != json.end() && !found->is_null()) context.*field = found->get<std::string>();
    }
}

} // namespace tarvish
