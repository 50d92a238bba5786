/*
 * Keeps secrets in a map under (service, account) and answers as a keychain would, including on
 * request its failures, its delays and its items that need the user. One mutex guards the items
 * and all the settings, so a test may change a setting while another thread is using the store.
 * Writes and removals first sit out the set delay without the lock, then take it to make their
 * change.
 */
#include "Support/InMemoryKeychain.h"

#include <thread>

namespace tarvish::testing {

namespace {

// Waits outside the lock, so that reads are not held up by a slow change.
void waitFor(std::mutex& mutex, const std::chrono::milliseconds& delay) {
    // `delay` refers to a member that `mutex` guards, so it is copied under the lock. The caller
    // must not hold the mutex yet, as it is not recursive.
    std::chrono::milliseconds wait;
    {
        std::lock_guard lock(mutex);
        wait = delay;
    }
    if (wait.count() > 0) std::this_thread::sleep_for(wait);
}

} // namespace

std::optional<std::string> InMemoryKeychain::read(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    if (readFailure_) throw KeychainError(*readFailure_);
    auto found = items_.find({service, account});
    if (found == items_.end()) return std::nullopt;
    return found->second;
}

void InMemoryKeychain::write(const std::string& text, const std::string& service, const std::string& account) {
    waitFor(mutex_, changeDelay_);
    std::lock_guard lock(mutex_);
    if (writeFailure_) throw KeychainError(*writeFailure_);
    items_[{service, account}] = text;
}

void InMemoryKeychain::remove(const std::string& service, const std::string& account) noexcept {
    waitFor(mutex_, changeDelay_);
    std::lock_guard lock(mutex_);
    // Erasing an absent item does nothing. A mark in `needingInteraction_` stays, so an item
    // written again under this key still needs the user.
    items_.erase({service, account});
}

std::optional<std::vector<std::string>> InMemoryKeychain::accounts(const std::string& service) {
    std::lock_guard lock(mutex_);
    if (readFailure_) return std::nullopt;
    std::vector<std::string> names;
    // The map sorts by service and then account, which gives the name order. A service without
    // items yields an empty list, distinct from the std::nullopt of failing reads.
    for (const auto& [key, text] : items_)
        if (key.first == service) names.push_back(key.second);
    return names;
}

Keychain::Silent InMemoryKeychain::readSilently(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    // Checked before the lookup, so while reads fail even an absent item gives `notAllowed` rather
    // than `notFound`.
    if (readFailure_) return Keychain::Silent::notAllowed();
    auto found = items_.find({service, account});
    if (found == items_.end()) return Keychain::Silent::notFound();
    if (needingInteraction_.count(found->first)) return Keychain::Silent::notAllowed();
    return Keychain::Silent::value(found->second);
}

void InMemoryKeychain::requireUserInteraction(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    // The mark belongs to the key, not to a stored item, so it may be set before the item is
    // written.
    needingInteraction_.insert({service, account});
}

void InMemoryKeychain::failReads(std::optional<std::int32_t> status) {
    std::lock_guard lock(mutex_);
    readFailure_ = status;
}

void InMemoryKeychain::failWrites(std::optional<std::int32_t> status) {
    std::lock_guard lock(mutex_);
    writeFailure_ = status;
}

void InMemoryKeychain::answerChangesAfter(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    changeDelay_ = delay;
}

} // namespace tarvish::testing
