/*
 * Builds the typed accessors on the virtual `object` and `set`, so every store shares one encoding
 * of data blobs. The in-memory store below keeps its values as members of a single JSON object.
 */
#include "TarvishCore/Platform/UserDefaults.h"

#include "TarvishCore/Support/Base64.h"

namespace tarvish {

namespace {
constexpr const char* dataMember = "@data";
}

nlohmann::json UserDefaults::dataValue(const std::string& bytes) {
    return nlohmann::json{{dataMember, Base64::encode(bytes)}};
}

std::optional<std::string> UserDefaults::dataFromValue(const nlohmann::json& value) {
    // Only an object whose single member is `@data` counts as a blob; one with further members
    // stays an ordinary value.
    if (!value.is_object() || value.size() != 1 || !value.contains(dataMember)) return std::nullopt;
    const auto& encoded = value.at(dataMember);
    if (!encoded.is_string()) return std::nullopt;
    return Base64::decode(encoded.get_ref<const std::string&>());
}

std::optional<std::string> UserDefaults::data(const std::string& key) const {
    auto value = object(key);
    return value ? dataFromValue(*value) : std::nullopt;
}

void UserDefaults::setData(const std::string& key, const std::string& bytes) { set(key, dataValue(bytes)); }

bool UserDefaults::boolean(const std::string& key) const {
    auto value = object(key);
    // Nothing is converted: a stored number 1 or text "true" also reads as false.
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<nlohmann::json> InMemoryUserDefaults::object(const std::string& key) const {
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return *found;
}

void InMemoryUserDefaults::set(const std::string& key, nlohmann::json value) { values_[key] = std::move(value); }

void InMemoryUserDefaults::remove(const std::string& key) { values_.erase(key); }

} // namespace tarvish
