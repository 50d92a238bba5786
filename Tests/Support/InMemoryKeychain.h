#pragma once

#include "TarvishCore/Platform/Keychain.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace tarvish::testing {

// A keychain kept in a map, for tests of the code above the keychain. It can be told to fail reads or
// writes with a given status, so that callers' failure handling can be tested, and to hold items that
// only a read that may ask the user can reach (as in a locked keyring).
class InMemoryKeychain final : public KeychainStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void write(const std::string& text, const std::string& service, const std::string& account) override;
    void remove(const std::string& service, const std::string& account) noexcept override;
    // Accounts in name order; nothing while reads fail.
    std::optional<std::vector<std::string>> accounts(const std::string& service) override;
    // `notAllowed` for an item that needs the user and while reads fail.
    Keychain::Silent readSilently(const std::string& service, const std::string& account) override;

    // The item stays readable by `read` (the user would be asked) but not by `readSilently`.
    void requireUserInteraction(const std::string& service, const std::string& account);

    // From now on every read (write) throws KeychainError with `status`; std::nullopt stops that.
    // A failed write leaves the stored item as it was.
    void failReads(std::optional<std::int32_t> status);
    void failWrites(std::optional<std::int32_t> status);
    // From now on every write and removal takes this long to answer, as a keyring that waits for its
    // unlock prompt does.
    void answerChangesAfter(std::chrono::milliseconds delay);

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
    std::set<std::pair<std::string, std::string>> needingInteraction_;
    std::optional<std::int32_t> readFailure_;
    std::optional<std::int32_t> writeFailure_;
    std::chrono::milliseconds changeDelay_{0};
};

} // namespace tarvish::testing
