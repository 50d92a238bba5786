/*
 * Reads members of JSON values without throwing on a wrong shape. Each typed reader looks the key
 * up through one shared helper, then checks the type before it converts, so a missing member and a
 * mistyped one look the same to the caller. The readers for objects and lists of objects return
 * pointers into the given value, valid only while it lives unchanged; the others return copies.
 */
#include "TarvishCore/Support/JSONMembers.h"

#include <algorithm>
#include <limits>

namespace tarvish::JSONMembers {

namespace {

const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
    // find is meant for objects; an array, text or null has no members and ends here.
    if (!value.is_object()) return nullptr;
    auto found = value.find(std::string(key));
    return found == value.end() ? nullptr : &*found;
}

} // namespace

const nlohmann::json* object(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* found = member(value, key);
    return found && found->is_object() ? found : nullptr;
}

const nlohmann::json* objects(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* found = member(value, key);
    if (!found || !found->is_array()) return nullptr;
    // An empty list passes, as no element breaks the rule; one element of another type rejects the
    // whole list.
    return std::all_of(found->begin(), found->end(), [](const nlohmann::json& element) { return element.is_object(); })
               ? found
               : nullptr;
}

std::optional<std::vector<std::string>> strings(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* found = member(value, key);
    if (!found || !found->is_array()) return std::nullopt;
    // An empty list gives an empty vector, which differs from the nullopt of an absent one.
    std::vector<std::string> texts;
    for (const nlohmann::json& element : *found) {
        if (!element.is_string()) return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

std::optional<std::string> string(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* found = member(value, key);
    if (!found || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::int64_t> integer(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* found = member(value, key);
    if (!found || !found->is_number_integer()) return std::nullopt;
    // The library keeps large positive numbers as unsigned; converting 9223372036854775808 to a
    // signed 64-bit value would turn it negative, so it counts as absent.
    if (found->is_number_unsigned() &&
        found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return found->get<std::int64_t>();
}

std::optional<double> number(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* found = member(value, key);
    if (!found || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

std::optional<bool> boolean(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* found = member(value, key);
    if (!found || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

std::optional<nlohmann::json> parse(std::string_view text) {
    // The false turns exceptions off: a syntax error yields a discarded value instead, tested
    // next.
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) return std::nullopt;
    return document;
}

} // namespace tarvish::JSONMembers
