#pragma once

#include "Tarvish/App/PhoneMic.h"

namespace tarvish {

// The phone microphone of an application that has no phone link: nothing is paired, nothing listens.
class NoPhoneMic final : public PhoneMic {
public:
    bool ready() const override { return false; }
    std::optional<std::string> connected() const override { return std::nullopt; }
    std::vector<Phone> phones() const override { return {}; }
    void update(bool) override {}
    bool begin(std::function<void(std::vector<float>)>) override { return false; }
    void end(std::function<void()> completion) override {
        if (completion) completion();
    }
    void send(const std::string&) override {}
};

} // namespace tarvish
