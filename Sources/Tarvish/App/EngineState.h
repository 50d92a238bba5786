#pragma once

#include <string>

namespace tarvish {

// The status of one recognizer in the engine helper.
struct EngineState {
    enum class Kind { loading, failed, notLoaded, ready };

    Kind kind = Kind::notLoaded;
    std::string text; // what is being prepared (loading) or the message shown (failed)

    static EngineState loading(std::string text) { return {Kind::loading, std::move(text)}; }
    static EngineState failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static EngineState notLoaded() { return {}; }
    static EngineState ready() { return {Kind::ready, {}}; }

    bool isLoading() const { return kind == Kind::loading; }
    bool isReady() const { return kind == Kind::ready; }
    bool operator==(const EngineState&) const = default;
};

} // namespace tarvish
