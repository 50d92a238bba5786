#pragma once

#include "TarvishCore/Platform/AudioWatch.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvish::testing {

// The registrations of a fake audio layer. `notify` runs them on the caller's thread (standing in for
// the layer's notification queue); ending a registration waits while notifications run, as the real
// layers promise. Any thread may use it; it must outlive its registrations.
template <typename Notice>
class FakeWatches {
public:
    using Callback = std::function<void(const Notice&)>;

    std::unique_ptr<AudioWatch> add(Callback callback) {
        std::lock_guard guard(mutex_);
        const int key = next_++;
        callbacks_.emplace(key, std::move(callback));
        return std::make_unique<Registration>(*this, key);
    }

    void notify(const Notice& notice) {
        std::lock_guard running(running_);
        std::vector<Callback> due;
        {
            std::lock_guard guard(mutex_);
            for (const auto& [key, callback] : callbacks_) due.push_back(callback);
        }
        for (const auto& callback : due) callback(notice);
    }

    std::size_t count() const {
        std::lock_guard guard(mutex_);
        return callbacks_.size();
    }

private:
    class Registration final : public AudioWatch {
    public:
        Registration(FakeWatches& owner, int key) : owner_(owner), key_(key) {}
        ~Registration() override {
            std::lock_guard waitForRunning(owner_.running_);
            std::lock_guard guard(owner_.mutex_);
            owner_.callbacks_.erase(key_);
        }

    private:
        FakeWatches& owner_;
        int key_;
    };

    mutable std::mutex mutex_;
    std::recursive_mutex running_; // held while notifications run; a registration may end inside one
    std::map<int, Callback> callbacks_;
    int next_ = 0;
};

} // namespace tarvish::testing
