#pragma once

#include "Support/ChildProcess.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvish::testing {

// A phone (or, to test the phone's side, a Mac) that speaks the phone link on loopback: the Python
// peer Tests/Support/simulated_phone.py, an implementation independent of ours. Commands and events
// are the JSON objects that script documents; byte strings in them are Base64.
class SimulatedPhone {
public:
    using json = nlohmann::json;

    SimulatedPhone();

    // The phone's side: connects to a Mac on 127.0.0.1:`port` announcing `identity`, with a 32-byte
    // key or the pairing key of a code.
    void connect(std::uint16_t port, const std::string& identity, const std::string& key);
    void connectWithCode(std::uint16_t port, std::uint32_t code);
    // The Mac's side: accepts one connection and knows these phones (identity to key). Returns the port.
    std::uint16_t listen(const std::vector<std::pair<std::string, std::string>>& keys);

    // Seals and sends one message, e.g. {{"type", "hello"}, {"name", "Pixel"}, {"until", 1.8e9}}.
    void send(const json& message);
    // Any other command of the script.
    void command(const json& command);

    // The next event; nothing when none came within the timeout.
    std::optional<json> nextEvent(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Events up to and including the first one named `event` (fails the test when it never comes).
    std::vector<json> until(const std::string& event);
    // The same while `meanwhile` runs between short waits, for a peer served on the test's own thread.
    std::vector<json> until(const std::string& event, const std::function<void()>& meanwhile);

    static std::string base64(const std::string& bytes);
    static std::string bytes(const json& base64Text);

private:
    ChildProcess process_;
};

} // namespace tarvish::testing
