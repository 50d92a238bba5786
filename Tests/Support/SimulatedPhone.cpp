/*
 * Drives a Python peer in a child process. Commands go to it as JSON, one object per line, and its
 * events are read back the same way. The until() calls collect events up to an expected one; when
 * it does not come they record a test failure and still return what arrived, so the caller goes
 * on.
 */
#include "Support/SimulatedPhone.h"

#include "TarvishCore/Support/Base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace tarvish::testing {

namespace {

// The script is run from the source tree, so the environment has to name that folder; without it
// the constructor throws.
std::filesystem::path script() {
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    if (!source) throw std::runtime_error("CORVANE_SOURCE_DIR is not set");
    return std::filesystem::path(source) / "Tests/Support/simulated_phone.py";
}

} // namespace

// Debian's interpreter, which has the python3-cryptography package.
SimulatedPhone::SimulatedPhone() : process_("/usr/bin/python3", {"-u", script().string()}) {}

// dump() without an indent writes no line breaks and escapes those inside strings, so the newline
// added here ends exactly one command.
void SimulatedPhone::command(const json& command) { process_.write(command.dump() + "\n"); }

void SimulatedPhone::connect(std::uint16_t port, const std::string& identity, const std::string& key) {
    command({{"op", "connect"}, {"port", port}, {"identity", identity}, {"key", base64(key)}});
}

void SimulatedPhone::connectWithCode(std::uint16_t port, std::uint32_t code) {
    command({{"op", "connect"}, {"port", port}, {"identity", "pair"}, {"code", code}});
}

std::uint16_t SimulatedPhone::listen(const std::vector<std::pair<std::string, std::string>>& keys) {
    json known = json::object();
    for (const auto& [identity, key] : keys) known[identity] = base64(key);
    command({{"op", "listen"}, {"keys", known}});
    const auto events = until("listening");
    // Waits for the event that carries the port; 0 means that no event came at all.
    return events.empty() ? 0 : events.back()["port"].get<std::uint16_t>();
}

void SimulatedPhone::send(const json& message) { command({{"op", "send"}, {"message", message}}); }

std::optional<SimulatedPhone::json> SimulatedPhone::nextEvent(std::chrono::milliseconds timeout) {
    auto line = process_.readLine(timeout);
    if (!line) return std::nullopt;
    // A line that is not JSON makes parse() throw, unlike a timeout, which gives nothing.
    return json::parse(*line);
}

std::vector<SimulatedPhone::json> SimulatedPhone::until(const std::string& event) {
    std::vector<json> events;
    // The ten-second default applies to each event anew, so a peer that keeps reporting other
    // events keeps this loop going.
    while (auto next = nextEvent()) {
        events.push_back(*next);
        if ((*next)["event"] == event) return events;
    }
    ADD_FAILURE() << "the simulated peer never reported " << event << " (after " << json(events).dump() << ")";
    return events;
}

std::vector<SimulatedPhone::json> SimulatedPhone::until(const std::string& event, const std::function<void()>& meanwhile) {
    std::vector<json> events;
    // Here the ten seconds cover the whole wait. Reads last at most 10 ms each, so that
    // `meanwhile` gets its turn again soon even when the peer is silent.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < deadline;) {
        meanwhile();
        if (auto next = nextEvent(std::chrono::milliseconds(10))) {
            events.push_back(*next);
            if ((*next)["event"] == event) return events;
        }
    }
    ADD_FAILURE() << "the simulated peer never reported " << event << " (after " << json(events).dump() << ")";
    return events;
}

std::string SimulatedPhone::base64(const std::string& bytes) { return Base64::encode(bytes); }

std::string SimulatedPhone::bytes(const json& base64Text) {
    // Text that is not valid Base64 gives an empty string.
    return Base64::decode(base64Text.get<std::string>()).value_or("");
}

} // namespace tarvish::testing
