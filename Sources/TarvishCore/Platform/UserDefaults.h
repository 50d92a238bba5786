#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tarvish {

// A user-defaults domain: a key-value store of JSON values. Data blobs are one kind of value among
// them; a text value is not a data blob and a blob is not a text.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<nlohmann::json> object(const std::string& key) const = 0;
    virtual void set(const std::string& key, nlohmann::json value) = 0;
    virtual void remove(const std::string& key) = 0;
    // Every key and value of the domain, as one JSON object.
    virtual nlohmann::json dictionary() const = 0;
    // Why the last change could not be kept on disk; nothing once a change was saved again.
    virtual std::optional<std::string> saveFailure() const { return std::nullopt; }
    // Tries once more to keep on disk what the last failed save could not (the quit asks, as space may
    // have come back since); nothing when the last save went through.
    virtual void saveAgainIfFailed() {}

    std::optional<std::string> data(const std::string& key) const;
    void setData(const std::string& key, const std::string& bytes);
    bool boolean(const std::string& key) const; // false when missing or not a Boolean

    // How a data blob is held among the JSON values.
    static nlohmann::json dataValue(const std::string& bytes);
    static std::optional<std::string> dataFromValue(const nlohmann::json& value);

    // The application's own domain (its bundle identifier), and any other domain by name.
    static UserDefaults& standard();
    static std::unique_ptr<UserDefaults> domain(const std::string& name);
};

// A domain kept only in memory, for tests.
class InMemoryUserDefaults final : public UserDefaults {
public:
    std::optional<nlohmann::json> object(const std::string& key) const override;
    void set(const std::string& key, nlohmann::json value) override;
    void remove(const std::string& key) override;
    nlohmann::json dictionary() const override { return values_; }

private:
    nlohmann::json values_ = nlohmann::json::object();
};

} // namespace tarvish
