#pragma once

#include <functional>
#include <map>
#include <memory>

namespace tarvish {

// The observers of one thing that changes, told in the order they came. Single-threaded: the owner
// and its observers live on one thread.
template <typename... Arguments>
class Observers {
public:
    using Observer = std::function<void(Arguments...)>;
    class Subscription;

    Observers() = default;
    Observers(const Observers&) = delete;
    Observers& operator=(const Observers&) = delete;

    // The observer is told until the subscription is destroyed or cancelled.
    [[nodiscard]] Subscription add(Observer observer) {
        const int id = state_->next++;
        state_->observers.emplace(id, std::move(observer));
        return Subscription(state_, id);
    }

    void notify(const Arguments&... arguments) const {
        // A copy, so that an observer may subscribe or unsubscribe others while it is told.
        const auto observers = state_->observers;
        for (const auto& [id, observer] : observers)
            if (state_->observers.contains(id)) observer(arguments...);
    }

private:
    struct State {
        std::map<int, Observer> observers;
        int next = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Keeps an observer registered; it may outlive what it observes.
template <typename... Arguments>
class Observers<Arguments...>::Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
            id_ = other.id_;
        }
        return *this;
    }
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto state = state_.lock()) state->observers.erase(id_);
        state_.reset();
    }

private:
    friend class Observers;
    Subscription(std::weak_ptr<State> state, int id) : state_(std::move(state)), id_(id) {}

    std::weak_ptr<State> state_;
    int id_ = -1;
};

} // namespace tarvish
