/*
 * Lets a test act as the phone: the getters return fields it sets, and the methods of the phone's
 * side run the callbacks the application has installed, if there are any. Calls from the
 * application leave their traces in updates, sent, audio and ends.
 */
#pragma once

#include "Tarvish/App/PhoneMic.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvish::testing {

// A phone microphone whose phones, connection and messages the test decides; it records what the
// application asked of it.
class FakePhoneMic final : public PhoneMic {
public:
    bool ready() const override { return isReady; }
    std::optional<std::string> connected() const override { return connectedName; }
    std::vector<Phone> phones() const override { return paired; }
    void update(bool selected) override { updates.push_back(selected); }
    bool begin(std::function<void(std::vector<float>)> onAudio) override {
        // Stored even when the answer is false, so a set audio does not prove that begin()
        // succeeded.
        audio = std::move(onAudio);
        return isReady;
    }
    void end(std::function<void()> completion) override {
        ++ends;
        audio = nullptr;
        // Runs before end() returns, with audio already cleared.
        if (completion) completion();
    }
    void send(const std::string& dictionary) override {
        // Messages sent with no phone connected are dropped and not recorded.
        if (connectedName) sent.push_back(dictionary);
    }

    // The phone's side.
    void becomeReady(const std::string& name) {
        // State changes before the callback, so a handler that asks ready() or connected() sees
        // the new phone.
        isReady = true;
        connectedName = name;
        if (onPhoneReady) onPhoneReady();
    }
    void receive(const std::string& payload) {
        if (onDictionary) onDictionary(payload);
    }
    void fail(const std::string& reason) {
        if (onFailed) onFailed(reason);
    }

    bool isReady = false;
    std::optional<std::string> connectedName;
    std::vector<Phone> paired;
    std::vector<bool> updates;
    std::vector<std::string> sent;
    std::function<void(std::vector<float>)> audio;
    int ends = 0;
};

} // namespace tarvish::testing
