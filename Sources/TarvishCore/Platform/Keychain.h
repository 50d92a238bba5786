#pragma once

#include "TarvishCore/Support/UserFacingError.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tarvish {

class MainThreadExecutor;

// A failure of the keychain service. `status` is the service's own result code; the description is
// the service's message for it, or "Keychain error <status>" when the service gave none.
struct KeychainError : UserFacingError {
    explicit KeychainError(std::int32_t status, const std::string& serviceMessage = {});

    std::string errorDescription() const { return description(); }

    std::int32_t status;
};

namespace Keychain {

// The result of a read that never asks the user anything.
struct Silent {
    enum class Outcome {
        value,
        notFound,
        // The item exists but cannot be read without the user (a locked keyring), the read failed, or
        // the bytes are not UTF-8.
        notAllowed,
    };

    Outcome outcome;
    std::string text; // the item's text for `value`, else empty

    static Silent value(std::string text) { return {Outcome::value, std::move(text)}; }
    static Silent notFound() { return {Outcome::notFound, {}}; }
    static Silent notAllowed() { return {Outcome::notAllowed, {}}; }
    bool operator==(const Silent&) const = default;
};

} // namespace Keychain

// Generic-password items, one per service and account, each holding the UTF-8 bytes of a text.
// Calls are synchronous and independent, so any thread may make them.
class KeychainStore {
public:
    virtual ~KeychainStore() = default;

    // Absent when there is no such item or its bytes are not valid UTF-8. Throws KeychainError.
    virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;
    // Replaces the text of an existing item in place, or adds the item. Throws KeychainError.
    virtual void write(const std::string& text, const std::string& service, const std::string& account) = 0;
    // Removes the item; a missing item or a failure goes unreported.
    virtual void remove(const std::string& service, const std::string& account) noexcept = 0;

    // The account names stored under `service`, in the store's order, found without asking the user;
    // nothing when the query fails. Never throws.
    virtual std::optional<std::vector<std::string>> accounts(const std::string& service) = 0;
    // Reads an item without ever asking the user (no unlock prompt). Never throws.
    virtual Keychain::Silent readSilently(const std::string& service, const std::string& account) = 0;
};

// The process-wide keychain: the platform's store, or the one a test has put in its place.
namespace Keychain {

std::optional<std::string> read(const std::string& service, const std::string& account);
void write(const std::string& text, const std::string& service, const std::string& account);
void remove(const std::string& service, const std::string& account) noexcept;
std::optional<std::vector<std::string>> accounts(const std::string& service);
Silent readSilently(const std::string& service, const std::string& account);

// While one lives, the keychain calls of its thread end early once `stop` is requested, as failures
// (a read finds nothing, a silent read is not allowed, a write throws), and so do all later calls of
// the thread while it lives: work that reads the keychain never holds up the end of what started it.
class StopScope {
public:
    explicit StopScope(std::stop_token stop);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

    // The stop of the innermost scope of this thread; one that is never requested outside any scope.
    static std::stop_token current();

private:
    std::stop_token previous_;
};

// How long a change of the keychain may take before it counts as failed: a locked keyring waits for its
// unlock prompt, which may never be answered.
inline constexpr std::chrono::seconds writeTimeLimit{5};

// Runs `change` (writes and removals; a KeychainError it throws is its failure) on the keychain's own
// thread, after the changes asked for before it, so that the caller never waits for the keychain.
// `done` runs on `main` with the failure, none when the change went through, or timedOut() once
// `limit` has passed without an answer. A change that goes through after that is undone by `undoLate`,
// when one is given (it must not throw), on the keychain's thread at once: what the caller took for
// failed does not stay.
using Changed = std::function<void(std::optional<KeychainError>)>;
void changeInBackground(std::function<void()> change, MainThreadExecutor& main, Changed done,
                        std::chrono::milliseconds limit = writeTimeLimit, std::function<void()> undoLate = {});
// The failure of a change that did not answer in time.
KeychainError timedOut();

// Every later call goes to `store`; nullptr returns to the platform's store.
void setStoreForTesting(std::shared_ptr<KeychainStore> store);

// The platform's store (the Secret Service on Linux), made by the platform's implementation.
std::shared_ptr<KeychainStore> systemStore();

} // namespace Keychain

} // namespace tarvish
