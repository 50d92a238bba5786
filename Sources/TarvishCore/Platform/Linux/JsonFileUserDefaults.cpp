/*
 * Keeps one domain of settings as a JSON object in memory, backed by a file of its own. The file
 * is read once at construction; after that reads come from memory, and each change rewrites the
 * whole file. One mutex guards the values and the last save error. A failed save does not undo the
 * change, and a later write saves everything again.
 */
#include "TarvishCore/Platform/Linux/JsonFileUserDefaults.h"

#include "TarvishCore/Platform/StandardFolders.h"
#include "TarvishCore/Support/AppName.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <fmt/format.h>

namespace tarvish {

JsonFileUserDefaults::JsonFileUserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    auto content = Files::read(file_);
    // Parsing is told not to throw: malformed text gives a discarded value, which is not an
    // object, so the settings start empty as they do without a file.
    values_ = content ? nlohmann::json::parse(*content, nullptr, false) : nlohmann::json::object();
    if (!values_.is_object()) values_ = nlohmann::json::object();
}

std::filesystem::path JsonFileUserDefaults::fileForDomain(const std::filesystem::path& configFolder,
                                                          const std::string& name) {
    return configFolder / (name + ".json");
}

// Returns a copy, so the caller holds nothing that a later set could change.
std::optional<nlohmann::json> JsonFileUserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return *found;
}

void JsonFileUserDefaults::set(const std::string& key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    write();
}

void JsonFileUserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Removing nothing still saves what an earlier failed save left in memory only.
    if (values_.erase(key) > 0 || saveFailure_) write();
}

void JsonFileUserDefaults::saveAgainIfFailed() {
    std::lock_guard lock(mutex_);
    if (saveFailure_) write();
}

nlohmann::json JsonFileUserDefaults::dictionary() const {
    std::lock_guard lock(mutex_);
    return values_;
}

// The caller must hold mutex_, which is not recursive. Exceptions end here, so callers learn of a
// failure only through saveFailure().
void JsonFileUserDefaults::write() const {
    try {
        std::filesystem::create_directories(file_.parent_path());
        // Text that is not valid UTF-8 is saved with replacement characters: refusing it would keep
        // every later change of the domain from reaching the disk.
        Files::writeAtomically(file_, values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
        saveFailure_.reset();
    } catch (const std::exception& error) {
        Log::info(fmt::format("user defaults: could not save {}: {}", file_.string(), error.what()));
        saveFailure_ = error.what();
    }
}

std::optional<std::string> JsonFileUserDefaults::saveFailure() const {
    std::lock_guard lock(mutex_);
    return saveFailure_;
}

UserDefaults& UserDefaults::standard() {
    static JsonFileUserDefaults defaults(
        JsonFileUserDefaults::fileForDomain(StandardFolders::current().config, AppName::bundleID));
    return defaults;
}

// Each call reads the file into a new object, which does not see later changes made through
// another one.
std::unique_ptr<UserDefaults> UserDefaults::domain(const std::string& name) {
    return std::make_unique<JsonFileUserDefaults>(
        JsonFileUserDefaults::fileForDomain(StandardFolders::current().config, name));
}

} // namespace tarvish
