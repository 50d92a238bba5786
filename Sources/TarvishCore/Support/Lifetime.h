#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace tarvish {

// The lifetime of an object whose callbacks may be called after it is gone: answers posted back from
// other threads, timers, handlers handed to longer-lived services. The object owns a Lifetime (as its
// last member, or ending it first thing in its destructor) and wraps each such callback in guard();
// the wrapped callback does nothing once the lifetime has ended.
//
// Tokens and guarded callbacks may be copied, carried and destroyed on any thread. Whether the owner
// still lives is only a lasting answer on the owner's own thread: call guarded callbacks there (post
// them back to it), as the owner is destroyed there too.
class Lifetime {
public:
    class Token;

    Lifetime() = default;
    ~Lifetime() { end(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    // Callbacks wrapped before or after do nothing from now on. An owner calls it at the start of its
    // destructor when its own teardown may call them.
    void end() { state_->store(false); }

    // `callback` while the owner lives; nothing afterwards.
    template <typename Callback>
    auto guard(Callback callback) const;

    // The question guard() asks, for a callback that has more to decide than whether to run.
    Token token() const;

private:
    std::shared_ptr<std::atomic<bool>> state_ = std::make_shared<std::atomic<bool>>(true);
};

class Lifetime::Token {
public:
    bool alive() const { return state_->load(); }
    explicit operator bool() const { return alive(); }

private:
    friend class Lifetime;
    explicit Token(std::shared_ptr<std::atomic<bool>> state) : state_(std::move(state)) {}

    std::shared_ptr<std::atomic<bool>> state_;
};

inline Lifetime::Token Lifetime::token() const { return Token(state_); }

template <typename Callback>
auto Lifetime::guard(Callback callback) const {
    return [alive = token(), callback = std::move(callback)](auto&&... arguments) mutable {
        if (alive) callback(std::forward<decltype(arguments)>(arguments)...);
    };
}

} // namespace tarvish
