#pragma once

#include <functional>
#include <vector>

namespace tarvish {

// A view's private state that lives as long as the view: reading gives the value, writing stores it
// and tells the view, which redraws.
template <typename Value>
class Local {
public:
    using Observer = std::function<void(const Value& value)>;

    explicit Local(Value initial) : value_(std::move(initial)) {}
    Local(const Local&) = delete;
    Local& operator=(const Local&) = delete;

    const Value& get() const { return value_; }
    void set(Value value) {
        if (value == value_) return;
        value_ = std::move(value);
        for (const auto& observer : observers_) observer(value_);
    }

    // Observers last as long as the state: the view that owns it owns them too.
    void onChange(Observer observer) { observers_.push_back(std::move(observer)); }

private:
    Value value_;
    std::vector<Observer> observers_;
};

} // namespace tarvish
