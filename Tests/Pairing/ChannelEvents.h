/*
 * Turns the state changes and messages of a channel into one stream of plain strings. describeInto
 * installs both handlers on a channel, each handler picks the matching describe overload, and the
 * text goes to the caller's note. Install them before the channel starts, or its first reports are
 * missed.
 */
#pragma once

#include "TarvishCore/Pairing/MicChannel.h"

#include <string>

// Short texts for what a channel reports, so that tests compare whole sequences of them:
// "ready", "closed: bad key", "hello 'Anna' 1800000000", "audio 640", "dictionary [...]", "start".
namespace tarvish::ChannelEvents {

inline std::string describe(const MicChannel::State& state) {
    switch (state.kind) {
    case MicChannel::State::Kind::ready: return "ready";
    case MicChannel::State::Kind::connecting: return "connecting";
    case MicChannel::State::Kind::closed: return "closed: " + state.reason;
    }
    return "?";
}

inline std::string describe(const MicLink::Message& message) {
    struct Describe {
        std::string operator()(const MicLink::Hello& hello) const {
            // The cast drops any fraction, so a time of 1800000000.5 is written as 1800000000.
            return "hello '" + hello.name + "' " + std::to_string(static_cast<long long>(hello.standbyUntil));
        }
        std::string operator()(const MicLink::Paired& paired) const {
            // Only the length of the key is written: a 32-byte key gives "paired 32 ".
            return "paired " + std::to_string(paired.key.size()) + " " + paired.macID + " " + paired.macName;
        }
        std::string operator()(const MicLink::Start&) const { return "start"; }
        std::string operator()(const MicLink::Stop&) const { return "stop"; }
        std::string operator()(const MicLink::Audio& audio) const { return "audio " + std::to_string(audio.pcm.size()); }
        std::string operator()(const MicLink::End&) const { return "end"; }
        std::string operator()(const MicLink::Failed& failed) const { return "failed " + failed.reason; }
        std::string operator()(const MicLink::Dictionary& dictionary) const { return "dictionary " + dictionary.payload; }
    };
    // The visitor needs an overload for each message type; a new type without one does not
    // compile.
    return std::visit(Describe{}, message);
}

// Routes a channel's reports to `note`, as texts.
template <typename Note>
void describeInto(MicChannel& channel, Note note) {
    channel.onState = [note](const MicChannel::State& state) { note(describe(state)); };
    channel.onMessage = [note](const MicLink::Message& message) { note(describe(message)); };
}

} // namespace tarvish::ChannelEvents
