#pragma once

#include "TarvishCore/Pairing/LinkCrypto.h"
#include "TarvishCore/Pairing/MicLink.h"
#include "TarvishCore/Platform/NetworkConnection.h"
#include "TarvishCore/Support/Executor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

// One connection of the phone link, in the Mac's role (a connection the listener accepted) or the
// phone's (an outgoing connection to a Mac). The channel runs the key exchange, then seals and opens
// every message. All its work and all its callbacks happen on its queue, and the owner calls send()
// there too; cancel() may come from any thread.
//
// Calling order: create, set onState and onMessage, start(), send() once ready, cancel().
class MicChannel : public std::enable_shared_from_this<MicChannel> {
public:
    enum class Role { mac, phone };

    struct State {
        enum class Kind { closed, connecting, ready };
        Kind kind;
        std::string reason; // why it closed; empty for the other kinds

        static State closed(std::string reason) { return {Kind::closed, std::move(reason)}; }
        static State connecting() { return {Kind::connecting, {}}; }
        static State ready() { return {Kind::ready, {}}; }
        bool operator==(const State&) const = default;
    };

    // The pre-shared key of the identity a phone announces, or nothing for an unknown phone.
    using KeyLookup = std::function<std::optional<std::string>(const std::string& identity)>;

    // The Mac's side of an accepted connection.
    static std::shared_ptr<MicChannel> mac(std::shared_ptr<NetworkConnection> connection, KeyLookup keyFor,
                                           Executor& queue);
    // The phone's side: a new TCP connection to `endpoint`, announcing `identity` (at most 255 bytes of
    // UTF-8) and using the 32-byte pre-shared `key`.
    static std::shared_ptr<MicChannel> phoneTo(const NetworkEndpoint& endpoint, std::string identity, std::string key,
                                               Executor& queue);
    // The phone's side over a connection made elsewhere. Throws std::invalid_argument for an identity
    // longer than 255 bytes.
    static std::shared_ptr<MicChannel> phone(std::shared_ptr<NetworkConnection> connection, std::string identity,
                                             std::string key, Executor& queue);

    // The TCP settings of the link, shared by the Mac's listener: no delay, keep-alive after 5 s idle.
    static NetworkParameters parameters();

    // Reports `ready` once and `closed(reason)` once; never `connecting`.
    std::function<void(const State& state)> onState;
    std::function<void(const MicLink::Message& message)> onMessage;

    void start();
    // Seals and writes one message. Writes nothing before the key exchange has set the keys; in the
    // Mac's role nothing is sealed before the phone has proved that it holds the pre-shared key.
    void send(const MicLink::Message& message);
    // Ends the connection; the channel then reports closed("closed") unless it had closed already.
    void cancel();

    Role role() const { return role_; }
    const std::shared_ptr<NetworkConnection>& connection() const { return connection_; }
    // The Mac's role: the identity the phone announced, once its hello was accepted.
    const std::optional<std::string>& peerIdentity() const { return peerIdentity_; }

    // The largest frame body either side accepts.
    static constexpr std::uint32_t maxFrameLength = 0xFFFFF;

private:
    struct Construction {
        explicit Construction() = default;
    };

public:
    // Through the factories above only.
    MicChannel(Construction, Role role, std::shared_ptr<NetworkConnection> connection, Executor& queue,
               std::string identity, std::optional<std::string> key, KeyLookup keyFor);

private:
    void connectionChanged(NetworkConnection::State state, const std::string& error);
    void sendRaw(std::string_view body);
    void receive();
    void receivedHeader(NetworkConnection::Received header);
    void receivedBody(std::uint32_t length, NetworkConnection::Received body);
    void handle(const std::string& body);
    void handshake(const std::string& body);
    void acceptHello(const std::string& body);
    void acceptAnswer(const std::string& body);
    bool derive(const std::string& peer, const std::string& psk, const std::string& phonePublic,
                const std::string& macPublic);
    void open(const std::string& body);
    void close(const std::string& reason);
    static std::string nonce(std::uint64_t counter);

    std::shared_ptr<NetworkConnection> connection_;
    Role role_;
    Executor* queue_;
    std::string identity_;
    std::optional<std::string> key_;
    KeyLookup keyFor_;
    std::optional<std::string> sendKey_;
    std::optional<std::string> receiveKey_; // absent while the key exchange runs
    std::uint64_t sendCounter_ = 0;
    std::uint64_t receiveCounter_ = 0;
    LinkCrypto::X25519PrivateKey ephemeral_; // made with the channel, never stored or reused
    std::optional<std::string> peerIdentity_;
    bool closed_ = false;
};

} // namespace tarvish
