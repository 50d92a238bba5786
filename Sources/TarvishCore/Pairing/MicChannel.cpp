/*
 * Carries encrypted messages between a phone and a Mac over one connection, in frames with a
 * 4-byte length. The phone opens with its identity and public key in the clear, the Mac answers
 * with its own public key, and both derive one key per direction. From then on each frame is
 * sealed, and the phone's first sealed frame proves to the Mac that it knows the pre-shared key.
 * Reading is a loop of header, body, handler and next header, while receiveKey_ decides whether a
 * body is handshake or message. Both counters must stay in step with the peer's, since nonces are
 * never sent.
 */
#include "TarvishCore/Pairing/MicChannel.h"

#include "TarvishCore/Support/UTF8.h"

#include <limits>
#include <stdexcept>

namespace tarvish {

namespace {

// The HKDF labels of the two direction keys. Part of the wire contract: the phone uses the same ones.
constexpr std::string_view phoneToMacLabel = "corvane.mic.phone-to-mac.1";
// The differing labels give each direction its own key, so both sides can count nonces from 0
// without using the same key and nonce twice.
constexpr std::string_view macToPhoneLabel = "corvane.mic.mac-to-phone.1";
// Stops the build if an edit changes the length of a label.
static_assert(phoneToMacLabel.size() == 26 && macToPhoneLabel.size() == 26);

constexpr char helloTag = 0x01;
// Comes to 34 bytes, so a hello with a 5-byte identity is 39 bytes long.
constexpr std::size_t helloOverhead = 2 + LinkCrypto::keyLength; // tag, identity length, public key
// The length travels in a single byte.
constexpr std::size_t maxIdentityLength = 255;

// Named by direction and not by send or receive, so both roles compute the same pair; derive then
// assigns them according to role.
struct DirectionKeys {
    std::string phoneToMac;
    std::string macToPhone;
};

// Both keys from the agreement with the peer's key, salted with the pre-shared key and bound to both
// public keys (the phone's first); nothing when the agreement fails.
std::optional<DirectionKeys> directionKeys(const LinkCrypto::X25519PrivateKey& ephemeral, const std::string& peer,
                                           const std::string& psk, const std::string& publicKeys) {
    const std::optional<std::string> secret = ephemeral.agree(peer);
    if (!secret) return std::nullopt;
    // A failing HKDF becomes an empty result, which derive answers by closing the channel.
    try {
        return DirectionKeys{
            LinkCrypto::hkdfSha256(*secret, psk, std::string(phoneToMacLabel) + publicKeys, LinkCrypto::keyLength),
            LinkCrypto::hkdfSha256(*secret, psk, std::string(macToPhoneLabel) + publicKeys, LinkCrypto::keyLength)};
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::uint32_t bigEndian32(std::string_view bytes) {
    std::uint32_t value = 0;
    // Bytes 00 00 01 02 give 258. The cast matters where char is signed: 0xFF would otherwise
    // extend to all ones and overwrite the higher bytes.
    for (char byte : bytes.substr(0, 4)) value = value << 8 | static_cast<std::uint8_t>(byte);
    return value;
}

} // namespace

MicChannel::MicChannel(Construction, Role role, std::shared_ptr<NetworkConnection> connection, Executor& queue,
                       std::string identity, std::optional<std::string> key, KeyLookup keyFor)
    : connection_(std::move(connection)), role_(role), queue_(&queue), identity_(std::move(identity)),
      key_(std::move(key)), keyFor_(std::move(keyFor)) {}

// The Mac starts with neither identity nor key; it looks the key up once a hello names the phone.
std::shared_ptr<MicChannel> MicChannel::mac(std::shared_ptr<NetworkConnection> connection, KeyLookup keyFor,
                                            Executor& queue) {
    return std::make_shared<MicChannel>(Construction{}, Role::mac, std::move(connection), queue, std::string(),
                                        std::nullopt, std::move(keyFor));
}

std::shared_ptr<MicChannel> MicChannel::phoneTo(const NetworkEndpoint& endpoint, std::string identity, std::string key,
                                                Executor& queue) {
    return phone(Network::connect(endpoint, parameters()), std::move(identity), std::move(key), queue);
}

std::shared_ptr<MicChannel> MicChannel::phone(std::shared_ptr<NetworkConnection> connection, std::string identity,
                                              std::string key, Executor& queue) {
    // A longer identity would have its length cut to one byte in the hello, and the Mac would
    // refuse the frame.
    if (identity.size() > maxIdentityLength) throw std::invalid_argument("phone identity longer than 255 bytes");
    return std::make_shared<MicChannel>(Construction{}, Role::phone, std::move(connection), queue, std::move(identity),
                                        std::move(key), nullptr);
}

// Frames are small and should leave at once, hence no delay. phoneTo applies these values; mac and
// phone take a connection that already exists.
NetworkParameters MicChannel::parameters() { return {.noDelay = true, .keepAliveIdleSeconds = 5}; }

void MicChannel::start() {
    // The channel owns the connection, so a strong pointer kept in the connection's handler would
    // form a cycle and keep both alive.
    std::weak_ptr<MicChannel> weak = weak_from_this();
    connection_->start(*queue_, [weak](NetworkConnection::State state, const std::string& error) {
        if (auto self = weak.lock()) self->connectionChanged(state, error);
    });
}

// Does not mark the channel closed; that follows when the connection reports its cancelled state.
void MicChannel::cancel() { connection_->cancel(); }

void MicChannel::connectionChanged(NetworkConnection::State state, const std::string& error) {
    switch (state) {
    case NetworkConnection::State::failed: close(error); break;
    case NetworkConnection::State::cancelled: close("closed"); break;
    case NetworkConnection::State::preparing: break;
    case NetworkConnection::State::ready:
        if (closed_) break;
        if (role_ == Role::phone) {
            // The phone speaks first. The Mac sends nothing on connecting and just starts to read.
            std::string hello(1, helloTag);
            hello += static_cast<char>(identity_.size());
            hello += identity_;
            hello += ephemeral_.publicKey();
            sendRaw(hello);
        }
        receive();
        break;
    }
}

void MicChannel::sendRaw(std::string_view body) {
    const auto length = static_cast<std::uint32_t>(body.size());
    // The length goes out with its highest byte first, as bigEndian32 reads it: 258 becomes 00 00
    // 01 02.
    std::string frame{static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                      static_cast<char>(length)};
    frame += body;
    connection_->send(std::move(frame));
}

void MicChannel::receive() {
    std::weak_ptr<MicChannel> weak = weak_from_this();
    connection_->receive(4, [weak](NetworkConnection::Received header) {
        if (auto self = weak.lock()) self->receivedHeader(std::move(header));
    });
}

void MicChannel::receivedHeader(NetworkConnection::Received header) {
    if (closed_) return;
    if (header.error) return close(*header.error);
    // Fewer bytes than asked for without an error means the peer has finished sending.
    if (header.bytes.size() != 4) return close("ended");
    const std::uint32_t length = bigEndian32(header.bytes);
    // Checked before the body is requested, so a peer cannot ask for an oversized read.
    if (length == 0 || length > maxFrameLength) return close("bad frame");
    connection_->receive(length, [self = shared_from_this(), length](NetworkConnection::Received body) {
        self->receivedBody(length, std::move(body));
    });
}

void MicChannel::receivedBody(std::uint32_t length, NetworkConnection::Received body) {
    if (closed_) return;
    if (body.error) return close(*body.error);
    if (body.bytes.size() != length) return close("ended");
    handle(body.bytes);
    // The next read starts after the handler is done, so frames are opened in arrival order, as
    // the counter requires. A frame that closed the channel ends the loop.
    if (!closed_) receive();
}

void MicChannel::handle(const std::string& body) {
    if (receiveKey_)
        open(body);
    else
        handshake(body);
}

void MicChannel::handshake(const std::string& body) {
    if (role_ == Role::mac)
        acceptHello(body);
    else
        acceptAnswer(body);
}

void MicChannel::acceptHello(const std::string& body) {
    // The cast keeps lengths from 128 to 255 from turning negative where char is signed.
    const std::size_t identityLength = body.size() >= 2 ? static_cast<std::uint8_t>(body[1]) : 0;
    if (body.size() < 3 || body[0] != helloTag || body.size() != identityLength + helloOverhead)
        return close("bad hello");
    // The lookup and peerIdentity_ both use the repaired text, so they agree even when the bytes
    // sent were not valid UTF-8.
    const std::string identity = repairedUTF8(std::string_view(body).substr(2, identityLength));
    const std::optional<std::string> psk = keyFor_ ? keyFor_(identity) : std::nullopt;
    const std::string phonePublic = body.substr(2 + identityLength);
    if (!psk || !LinkCrypto::isX25519PublicKey(phonePublic)) return close("unknown phone");

    // Still only a claim at this point: the phone has proved nothing until its first sealed frame
    // opens.
    peerIdentity_ = identity;
    const std::string macPublic = ephemeral_.publicKey();
    // Sent unsealed, because the phone needs this key before it can derive anything.
    sendRaw(macPublic);
    // The Mac's sealed hello waits until the phone's has opened: sent now, it would let anyone who
    // connects try every pairing code against it offline.
    derive(phonePublic, *psk, phonePublic, macPublic);
}

void MicChannel::acceptAnswer(const std::string& body) {
    if (body.size() != LinkCrypto::keyLength || !key_ || !LinkCrypto::isX25519PublicKey(body))
        return close("bad answer");
    // This hello is sealed with counter 0 and is the frame the Mac waits for before it sends any
    // sealed message.
    if (derive(body, *key_, ephemeral_.publicKey(), body)) send(MicLink::Hello{});
}

// Both sides pass the phone's public key first, whichever of the two is their own; a different
// order would give different keys. A failure has already closed the channel when this returns
// false.
bool MicChannel::derive(const std::string& peer, const std::string& psk, const std::string& phonePublic,
                        const std::string& macPublic) {
    std::optional<DirectionKeys> keys = directionKeys(ephemeral_, peer, psk, phonePublic + macPublic);
    if (!keys) {
        close("key exchange");
        return false;
    }
    if (role_ == Role::phone) {
        sendKey_ = std::move(keys->phoneToMac);
        receiveKey_ = std::move(keys->macToPhone);
    } else {
        sendKey_ = std::move(keys->macToPhone);
        receiveKey_ = std::move(keys->phoneToMac);
    }
    return true;
}

// A message that cannot go out now is dropped without notice; nothing is queued for later.
void MicChannel::send(const MicLink::Message& message) {
    if (!sendKey_ || closed_) return;
    // Until the phone's first frame has opened, whoever connected could test pairing codes against it.
    if (role_ == Role::mac && receiveCounter_ == 0) return;
    // A counter that wrapped would reuse a nonce under the same key.
    if (sendCounter_ == std::numeric_limits<std::uint64_t>::max()) return;
    const std::string plaintext = MicLink::encoded(message);
    // The peer would end the link over a frame beyond the limit.
    if (plaintext.size() + LinkCrypto::tagLength > maxFrameLength) return;
    std::optional<std::string> sealed = LinkCrypto::seal(*sendKey_, nonce(sendCounter_), plaintext);
    if (!sealed) return;
    // Advanced only when a frame really goes out. Counting a dropped message would leave the peer
    // expecting a nonce that never arrives.
    ++sendCounter_;
    sendRaw(*sealed);
}

// The nonce comes from this side's own count, so a frame that is altered, repeated, skipped or out
// of order fails to authenticate and ends the channel, just as a wrong pre-shared key does.
void MicChannel::open(const std::string& body) {
    if (body.size() < LinkCrypto::tagLength || receiveCounter_ == std::numeric_limits<std::uint64_t>::max())
        return close("bad key");
    std::optional<std::string> plaintext = LinkCrypto::open(*receiveKey_, nonce(receiveCounter_), body);
    if (!plaintext) return close("bad key");
    // Must be counted before the Mac's hello below, because send refuses to work for the Mac while
    // the counter is 0.
    const bool first = ++receiveCounter_ == 1;
    std::optional<MicLink::Message> message = MicLink::decode(*plaintext);

    if (first && role_ == Role::mac) {
        send(MicLink::Hello{});
        if (onState) onState(State::ready());
    }
    // A message that opens but does not decode is ignored and the link stays up. The closed check
    // is repeated because the send or the state handler above may have ended the channel.
    if (message && onMessage && !closed_) onMessage(*message);
    // The phone reports ready after delivering the first message, while the Mac reports it before.
    if (first && role_ == Role::phone && onState && !closed_) onState(State::ready());
}

void MicChannel::close(const std::string& reason) {
    if (closed_) return;
    // Set before cancelling, so that the cancelled state this causes finds the channel closed: the
    // first reason stands and the handler hears of the end once.
    closed_ = true;
    connection_->cancel();
    if (onState) onState(State::closed(reason));
}

std::string MicChannel::nonce(std::uint64_t counter) {
    std::string bytes(LinkCrypto::nonceLength, '\0');
    // The first four bytes stay zero and the counter fills the other eight, highest byte first:
    // counter 258 puts 01 in byte 10 and 02 in byte 11.
    for (int index = 0; index < 8; ++index) bytes[4 + index] = static_cast<char>(counter >> (56 - 8 * index));
    return bytes;
}

} // namespace tarvish
