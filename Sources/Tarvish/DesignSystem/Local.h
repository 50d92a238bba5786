#pragma once

#include "TarvishCore/Support/Observers.h"

#include <functional>

namespace tarvish {

// A view's private state that lives as long as the view: reading gives the value, writing stores it
// and tells the views that follow it, which redraw.
template <typename Value>
class Local {
public:
    using Subscription = typename Observers<Value>::Subscription;

    explicit Local(Value initial) : value_(std::move(initial)) {}
    Local(const Local&) = delete;
    Local& operator=(const Local&) = delete;

    const Value& get() const { return value_; }
    void set(Value value) {
        if (value == value_) return;
        value_ = std::move(value);
        observers_.notify(value_);
    }

    [[nodiscard]] Subscription onChange(std::function<void(const Value& value)> observer) {
        return observers_.add(std::move(observer));
    }

private:
    Value value_;
    Observers<Value> observers_;
};

} // namespace tarvish
