#pragma once

#include "TarvishCore/Platform/UserDefaults.h"

#include <filesystem>
#include <mutex>

namespace tarvish {

// A defaults domain kept as one JSON document, rewritten atomically with mode 0600 on every change.
// A missing or damaged document reads as an empty domain. A change that cannot be saved is logged and
// kept in memory, and goes to disk with the next change or `saveAgainIfFailed`: writing a default never
// fails towards the caller.
class JsonFileUserDefaults final : public UserDefaults {
public:
    explicit JsonFileUserDefaults(std::filesystem::path file);

    std::optional<nlohmann::json> object(const std::string& key) const override;
    void set(const std::string& key, nlohmann::json value) override;
    void remove(const std::string& key) override;
    nlohmann::json dictionary() const override;
    std::optional<std::string> saveFailure() const override;
    void saveAgainIfFailed() override;

    const std::filesystem::path& file() const { return file_; }
    // Where the domain `name` lives under the configuration folder.
    static std::filesystem::path fileForDomain(const std::filesystem::path& configFolder, const std::string& name);

private:
    void write() const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_;
    mutable std::optional<std::string> saveFailure_;
};

} // namespace tarvish
