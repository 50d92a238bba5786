#include "TarvishCore/Platform/Keychain.h"

#include "TarvishCore/Support/BackgroundTask.h"
#include "TarvishCore/Support/Executor.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <atomic>
#include <future>
#include <mutex>
#include <utility>

namespace tarvish {

namespace {

std::string describe(std::int32_t status, const std::string& serviceMessage) {
    return serviceMessage.empty() ? "Keychain error " + std::to_string(status) : serviceMessage;
}

// The store is swapped under the lock but used outside it: a slow keychain call never blocks another.
struct ProcessStore {
    std::mutex mutex;
    std::shared_ptr<KeychainStore> store;
};

ProcessStore& processStore() {
    static ProcessStore instance;
    return instance;
}

// The store of the background change running on this thread: the one that was current when the change
// was asked for, so that a change that waited in the queue lands where it was meant to.
thread_local std::shared_ptr<KeychainStore> changeStore;

std::shared_ptr<KeychainStore> currentStore() {
    if (changeStore) return changeStore;
    auto& process = processStore();
    std::lock_guard lock(process.mutex);
    if (!process.store) process.store = Keychain::systemStore();
    return process.store;
}

// The status of a change that did not answer in time; the Secret Service's own codes are positive.
constexpr std::int32_t timedOutStatus = -1;

// The changes made in the background, one at a time in the order asked. It lives as long as the
// process: a change that never answers must not hold up the end of the application.
SerialQueue& changes() {
    static auto* queue = new SerialQueue("keychain.changes");
    return *queue;
}

} // namespace

KeychainError::KeychainError(std::int32_t status, const std::string& serviceMessage)
    : UserFacingError(describe(status, serviceMessage)), status(status) {}

namespace Keychain {

std::optional<std::string> read(const std::string& service, const std::string& account) {
    return currentStore()->read(service, account);
}

void write(const std::string& text, const std::string& service, const std::string& account) {
    currentStore()->write(text, service, account);
}

void remove(const std::string& service, const std::string& account) noexcept {
    currentStore()->remove(service, account);
}

std::optional<std::vector<std::string>> accounts(const std::string& service) {
    return currentStore()->accounts(service);
}

Silent readSilently(const std::string& service, const std::string& account) {
    return currentStore()->readSilently(service, account);
}

KeychainError timedOut() {
    return KeychainError(timedOutStatus, L10n::tr("钥匙串 %lld 秒内没有回应（也许在等待解锁）",
                                                  static_cast<std::int64_t>(writeTimeLimit.count())));
}

void changeInBackground(std::function<void()> change, MainThreadExecutor& main, Changed done,
                        std::chrono::milliseconds limit, std::function<void()> undoLate) {
    // Whichever comes first, the answer or the time limit, is told; the other finds it told.
    auto told = std::make_shared<std::atomic<bool>>(false);
    auto tell = [told, &main, done = std::move(done)](std::optional<KeychainError> result) {
        if (told->exchange(true)) return false;
        main.post([done, result = std::move(result)] { done(result); });
        return true;
    };
    auto answered = std::make_shared<std::promise<void>>();
    std::shared_future<void> answer = answered->get_future().share();
    changes().post([change = std::move(change), undoLate = std::move(undoLate), tell, answered,
                    store = currentStore()] {
        changeStore = store;
        std::optional<KeychainError> failure;
        try {
            change();
        } catch (const KeychainError& error) {
            failure = error;
        }
        const bool late = !tell(failure);
        if (late && !failure && undoLate) undoLate();
        changeStore.reset();
        answered->set_value();
    });
    runInBackground([answer, limit, tell] {
        if (answer.wait_for(limit) == std::future_status::timeout) tell(timedOut());
    });
}

namespace {
thread_local std::stop_token scopeStop;
} // namespace

StopScope::StopScope(std::stop_token stop) : previous_(std::exchange(scopeStop, std::move(stop))) {}

StopScope::~StopScope() { scopeStop = std::move(previous_); }

std::stop_token StopScope::current() { return scopeStop; }

void setStoreForTesting(std::shared_ptr<KeychainStore> store) {
    auto& process = processStore();
    std::lock_guard lock(process.mutex);
    process.store = std::move(store);
}

} // namespace Keychain

} // namespace tarvish
