#pragma once

#include "TarvishCore/Storage/Secrets.h"
#include "TarvishCore/Support/Lifetime.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

class MainThreadExecutor;

// A page's change of a stored secret, written to the keychain without the page waiting: `pending()`
// while the keychain has not answered, `problem()` once a change failed or did not answer in time. The
// secret is in use at once either way; the page keeps what was typed, so that saving again retries.
class KeychainSave {
public:
    // `changed` runs when pending() or problem() change.
    KeychainSave(MainThreadExecutor& main, std::function<void()> changed,
                 std::chrono::milliseconds limit = Secrets::writeTimeLimit);

    // Stores the value (none removes it); `saved` runs on the main thread once the keychain took it.
    void store(const std::string& account, const std::optional<std::string>& value, std::function<void()> saved = {});

    bool pending() const { return pending_ > 0; }
    const std::optional<std::string>& problem() const { return problem_; }
    // Typing again clears the last problem.
    void clearProblem();

private:
    void answered(std::optional<KeychainError> error, const std::function<void()>& saved);

    MainThreadExecutor& main_;
    std::function<void()> changed_;
    std::chrono::milliseconds limit_;
    int pending_ = 0;
    std::optional<std::string> problem_;
    // Answers that arrive after the page has gone find it gone.
    Lifetime lifetime_;
};

} // namespace tarvish
