#pragma once

#include <string>

namespace tarvish {

// How a chat-completions request turns the model's reasoning off or down.
struct ThinkingSwitch {
    enum class Kind {
        reasoningEffort,      // a top-level reasoning-effort value
        reasoningObject,      // a reasoning object with an effort (routing-service dialect)
        none,                 // nothing about reasoning
        thinkingTypeDisabled, // a thinking object of type disabled
        enableThinkingFalse,  // a Boolean that switches thinking off
    };

    Kind kind = Kind::none;
    std::string effort; // for reasoningEffort and reasoningObject only

    static ThinkingSwitch reasoningEffort(std::string effort) { return {Kind::reasoningEffort, std::move(effort)}; }
    static ThinkingSwitch reasoningObject(std::string effort) { return {Kind::reasoningObject, std::move(effort)}; }
    static ThinkingSwitch none() { return {Kind::none, {}}; }
    static ThinkingSwitch thinkingTypeDisabled() { return {Kind::thinkingTypeDisabled, {}}; }
    static ThinkingSwitch enableThinkingFalse() { return {Kind::enableThinkingFalse, {}}; }

    bool operator==(const ThinkingSwitch&) const = default;
};

} // namespace tarvish
