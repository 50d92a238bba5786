// The channel on scripted connections and a manual queue: every frame, state and message step by step.
#include "ChannelEvents.h"
#include "LinkFrames.h"
#include "Support/ManualExecutor.h"
#include "Support/ScriptedConnection.h"
#include "TarvishCore/Pairing/LinkCrypto.h"
#include "TarvishCore/Pairing/MicChannel.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tarvish {
namespace {

using tarvish::testing::ManualExecutor;
using tarvish::testing::ScriptedConnection;
using State = NetworkConnection::State;
using namespace LinkFrames;

const std::string phoneID = "0123456789abcdef";

// What a channel reported, in order.
struct Events {
    std::vector<std::string> list;

    // The callback captures the address of this object, so an Events must not move while its
    // channel can still report.
    void attach(MicChannel& channel) {
        ChannelEvents::describeInto(channel, [this](std::string event) { list.push_back(std::move(event)); });
    }
};

using EventList = std::vector<std::string>;

// A Mac channel on a scripted connection that the test writes the phone's bytes into.
class MacChannel : public ::testing::Test {
protected:
    void SetUp() override { restart(); }

    // A new connection and channel, and a new phone to talk to it.
    void restart() {
        connection = std::make_shared<ScriptedConnection>();
        // The key equals the one that keys holds for phoneID, or the handshake would fail. The
        // first argument makes this the phone's side, and a new peer counts its frames from the
        // beginning again.
        phone = HandmadePeer{true, std::string(32, '\x11')};
        lookups.clear();
        events.list.clear();
        mac = MicChannel::mac(
            connection,
            [this](const std::string& identity) -> std::optional<std::string> {
                lookups.push_back(identity);
                auto found = keys.find(identity);
                if (found == keys.end()) return std::nullopt;
                return found->second;
            },
            queue);
        events.attach(*mac);
        mac->start();
        connection->report(State::ready);
        queue.runUntilIdle();
    }

    // The queue runs when told to, so draining it here means the channel has handled the bytes and
    // reported its events by the time this returns.
    void deliver(std::string_view bytes) {
        connection->deliver(bytes);
        queue.runUntilIdle();
    }

    // Runs the phone's half of the key exchange by hand, up to the Mac's ready.
    void handshake() {
        // The clear hello brings back the Mac's public key, derive makes the session keys from it,
        // and the sealed hello proves that the phone holds the pairing key. The Mac answers that
        // with a sealed hello of its own. The events so far are then thrown away, so callers see
        // what happens after the handshake.
        deliver(phone.helloFrame(phoneID));
        phone.derive(frames(connection->takeWritten()).at(0));
        deliver(phone.sealedFrame(MicLink::encoded(MicLink::Hello{})));
        ASSERT_EQ(phone.open(frames(connection->takeWritten()).at(0)), MicLink::Message(MicLink::Hello{}));
        events.list.clear();
    }

    ManualExecutor queue;
    std::shared_ptr<ScriptedConnection> connection;
    std::map<std::string, std::string> keys{{phoneID, std::string(32, '\x11')}};
    std::vector<std::string> lookups;
    HandmadePeer phone{true, std::string(32, '\x11')};
    std::shared_ptr<MicChannel> mac;
    Events events;
};

// Finding a key for the announced identity is not enough. Until a frame sealed by the phone opens,
// the Mac sends nothing but its 32-byte public key, reports no event and drops what its owner
// sends.
TEST_F(MacChannel, AnswersAndSealsNothingUntilThePhoneHasProvedTheKey) {
    deliver(phone.helloFrame(phoneID));
    const auto answer = frames(connection->takeWritten());
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].size(), 32u);
    EXPECT_EQ(mac->peerIdentity(), phoneID);
    EXPECT_EQ(lookups, std::vector<std::string>{phoneID});

    // The owner cannot make the Mac seal anything either before the proof.
    mac->send(MicLink::Start{});
    // takeWritten removes what it returns, so the answer is gone and an empty string means Start
    // was not written. It was not held back either: after the proof the Mac writes one frame, its
    // hello.
    EXPECT_EQ(connection->takeWritten(), "");
    EXPECT_TRUE(events.list.empty());

    phone.derive(answer[0]);
    deliver(phone.sealedFrame(MicLink::encoded(MicLink::Hello{})));
    // Ready comes before the phone's hello is delivered; the Mac's own hello is sealed under counter 0.
    EXPECT_EQ(events.list, (EventList{"ready", "hello '' 0"}));
    const auto sealed = frames(connection->takeWritten());
    ASSERT_EQ(sealed.size(), 1u);
    EXPECT_EQ(phone.open(sealed[0]), MicLink::Message(MicLink::Hello{}));

    mac->send(MicLink::Start{});
    EXPECT_EQ(phone.open(frames(connection->takeWritten()).at(0)), MicLink::Message(MicLink::Start{}));
    deliver(phone.sealedFrame(MicLink::encoded(MicLink::Hello{"Anna's phone", 1800000000})));
    deliver(phone.sealedFrame(MicLink::encoded(MicLink::Audio{"abcd"})));
    EXPECT_EQ(events.list, (EventList{"ready", "hello '' 0", "hello 'Anna's phone' 1800000000", "audio 4"}));
}

// The proof is that the frame opens, not what it contains. An empty plaintext has no type byte and
// gives no message, so ready stands alone.
TEST_F(MacChannel, AnEmptySealedFirstFrameStillMakesTheChannelReady) {
    deliver(phone.helloFrame(phoneID));
    phone.derive(frames(connection->takeWritten()).at(0));
    deliver(phone.sealedFrame(""));
    EXPECT_EQ(events.list, EventList{"ready"});
    deliver(phone.sealedFrame(MicLink::encoded(MicLink::Start{})));
    EXPECT_EQ(events.list, (EventList{"ready", "start"}));
}

TEST_F(MacChannel, PlaintextsThatDoNotDecodeAreDroppedAndTheChannelStaysOpen) {
    handshake();
    // Types 9 and 0 are unknown and the type 2 body lacks its mac field, so none of these decodes.
    // They do open, which keeps the counters in step for the frames that follow. The explicit
    // length 1 is needed because the literal would otherwise end at its zero byte.
    for (const std::string& plaintext : {std::string("\x09"), std::string("\x02{\"key\":\"AAAA\"}"), std::string("\x00", 1)})
        deliver(phone.sealedFrame(plaintext));
    // A hello with an unreadable body still decodes, to the default name and 0, and gives the
    // first event expected below.
    deliver(phone.sealedFrame("\x01not json"));
    deliver(phone.sealedFrame(MicLink::encoded(MicLink::Dictionary{"[]"})));
    EXPECT_EQ(events.list, (EventList{"hello 'iPhone' 0", "dictionary []"}));
    EXPECT_FALSE(connection->cancelled());
}

// Every frame must arrive exactly once, in order, unchanged and from the other direction.
TEST_F(MacChannel, ReplayedReorderedForgedOrReflectedFramesEndTheLink) {
    struct Case {
        const char* name;
        std::function<std::string(HandmadePeer& phone, MicChannel& mac, ScriptedConnection& connection)> frames;
        EventList delivered = {};
    };
    const std::vector<Case> cases = {
        {"replayed", [](HandmadePeer& phone, MicChannel&, ScriptedConnection&) {
             // The first copy opens and reports start; the second was sealed under a counter that
             // the Mac has already passed.
             const std::string frame = phone.sealedFrame(MicLink::encoded(MicLink::Start{}));
             return frame + frame;
         }, {"start"}},
        {"reordered", [](HandmadePeer& phone, MicChannel&, ScriptedConnection&) {
             const std::string first = phone.sealedFrame(MicLink::encoded(MicLink::Start{}));
             return phone.sealedFrame(MicLink::encoded(MicLink::End{})) + first;
         }},
        {"one dropped", [](HandmadePeer& phone, MicChannel&, ScriptedConnection&) {
             // Sealing uses up a counter although this frame is thrown away, so the next one is a
             // step ahead of what the Mac expects.
             phone.sealedFrame(MicLink::encoded(MicLink::End{}));
             return phone.sealedFrame(MicLink::encoded(MicLink::Start{}));
         }},
        {"flipped bit", [](HandmadePeer& phone, MicChannel&, ScriptedConnection&) {
             std::string frame = phone.sealedFrame(MicLink::encoded(MicLink::Start{}));
             // Offset 5 lies past the 4-byte length, so the frame is still cut correctly and the
             // damage is in the sealed part.
             frame[5] ^= 0x40;
             return frame;
         }},
        {"shorter than a tag", [](HandmadePeer&, MicChannel&, ScriptedConnection&) { return framed(std::string(15, 'x')); }},
        {"the Mac's own frame under the expected counter", [](HandmadePeer&, MicChannel& mac, ScriptedConnection& connection) {
             // The handshake sent one sealed frame each way, so this Start has the very number
             // that the Mac expects next from the phone, and the direction alone is wrong. frames
             // strips the length and framed puts it back.
             mac.send(MicLink::Start{});
             return framed(frames(connection.takeWritten()).at(0));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        handshake();
        deliver(c.frames(phone, *mac, *connection));
        EventList expected = c.delivered;
        expected.push_back("closed: bad key");
        EXPECT_EQ(events.list, expected);
        EXPECT_TRUE(connection->cancelled());
        // Nothing more is reported, even when the owner cancels afterwards.
        mac->cancel();
        queue.runUntilIdle();
        EXPECT_EQ(events.list, expected);
    }
}

// A Mac channel alone on a scripted connection, for what its first frame does.
struct LoneMac {
    explicit LoneMac(MicChannel::KeyLookup keyFor) {
        mac = MicChannel::mac(connection, std::move(keyFor), queue);
        events.attach(*mac);
        mac->start();
    }

    // The tests unpack these fields with a structured binding, which goes by declaration order and
    // needs one name per field, so adding or moving a field means changing those lines too.
    ManualExecutor queue;
    std::shared_ptr<ScriptedConnection> connection = std::make_shared<ScriptedConnection>();
    std::shared_ptr<MicChannel> mac;
    Events events;
};

TEST(MacChannelFirstFrame, BadFramesAndHellosCloseWithTheirReasons) {
    const std::string zeroKey(32, '\0');
    const std::string someKey = LinkCrypto::X25519PrivateKey().publicKey();
    // Builds a clear hello: tag 1, one length byte, the identity, the public key. A declared value
    // of 0 or more replaces the true length: hello("abcd", someKey, 5) announces 2 + 5 + 32 = 39
    // bytes but carries 38.
    auto hello = [](std::string_view identity, std::string_view key, int declared = -1) {
        std::string body(1, '\x01');
        body += static_cast<char>(declared < 0 ? identity.size() : declared);
        return framed(body + std::string(identity) + std::string(key));
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool endStream;
        std::string reason;
        std::vector<std::string> lookups;
        bool answered = false;
    };
    // The frame length is four bytes, high byte first. 00 0f ff ff is 1,048,575 and is still read,
    // so that body fails later, as a hello; 00 10 00 00 is one more and is refused as a frame. A
    // malformed hello is refused before any lookup. Invalid UTF-8 is replaced by U+FFFD (EF BF BD)
    // before the lookup, so the owner is asked for the repaired text.
    const std::vector<Case> cases = {
        {"length 0", std::string(4, '\0'), false, "bad frame", {}},
        {"length 1,048,576", std::string("\x00\x10\x00\x00", 4), false, "bad frame", {}},
        {"length 1,048,575 is read", std::string("\x00\x0f\xff\xff", 4) + std::string(0xFFFFF, '\x01'), false,
         "bad hello", {}},
        {"two bytes", framed("\x01\x00"), false, "bad hello", {}},
        {"wrong tag", framed("\x02" + std::string(1, '\0') + someKey), false, "bad hello", {}},
        {"declares 5, carries 4", hello("abcd", someKey, 5), false, "bad hello", {}},
        {"unknown identity", hello("fedcba9876543210", someKey), false, "unknown phone", {"fedcba9876543210"}},
        {"empty identity", hello("", someKey), false, "unknown phone", {""}},
        {"invalid UTF-8 identity", hello("a\xff", someKey), false, "unknown phone", {"a\xEF\xBF\xBD"}},
        {"low-order public key", hello(phoneID, zeroKey), false, "key exchange", {phoneID}, true},
        {"header cut short", "\x00\x00", true, "ended", {}},
        {"body cut short", framed(std::string(40, 'x')).substr(0, 20), true, "ended", {}},
        {"stream ends between frames", "", true, "ended", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lookups;
        LoneMac lone([&](const std::string& identity) -> std::optional<std::string> {
            lookups.push_back(identity);
            if (identity == phoneID) return std::string(32, '\x11');
            return std::nullopt;
        });
        auto& [queue, connection, mac, events] = lone;
        connection->report(State::ready);
        connection->deliver(c.bytes);
        if (c.endStream) connection->endStream();
        queue.runUntilIdle();
        EXPECT_EQ(events.list, EventList{"closed: " + c.reason});
        EXPECT_EQ(lookups, c.lookups);
        EXPECT_TRUE(connection->cancelled());
        // An answer takes 36 bytes, a 4-byte length and a 32-byte key. It is written even in the
        // case where the key exchange then fails.
        EXPECT_EQ(connection->takeWritten().size(), c.answered ? 36u : 0u);
    }
}

// The reason is the connection's own text, whether it fails before it is ready or a read fails
// later. No hello arrives, so the null lookup plays no part.
TEST(MacChannelFirstFrame, ConnectionErrorsCloseWithTheSystemText) {
    for (bool failedState : {true, false}) {
        LoneMac lone(nullptr);
        auto& [queue, connection, mac, events] = lone;
        if (failedState) {
            connection->report(State::failed, "Network is unreachable");
        } else {
            connection->report(State::ready);
            connection->failReads("Connection reset by peer");
        }
        queue.runUntilIdle();
        EXPECT_EQ(events.list, EventList{failedState ? "closed: Network is unreachable" : "closed: Connection reset by peer"});
    }
}

// A null lookup is allowed and counts as finding no key. The refused phone's identity does not
// show up in peerIdentity, and its empty key does not matter because the link ends before anything
// is sealed.
TEST(MacChannelFirstFrame, WithoutAKeyLookupEveryPhoneIsUnknown) {
    LoneMac lone(nullptr);
    auto& [queue, connection, mac, events] = lone;
    connection->report(State::ready);
    connection->deliver(HandmadePeer{true, {}}.helloFrame(phoneID));
    queue.runUntilIdle();
    EXPECT_EQ(events.list, EventList{"closed: unknown phone"});
    EXPECT_EQ(mac->peerIdentity(), std::nullopt);
}

// Two channels joined back to back, as the Mac and a paired phone.
class LinkedChannels : public ::testing::Test {
protected:
    // The phone's key is passed in separately from keys, so a test can give it one that the Mac
    // does not have. Both channels start before either end reports ready, and draining the queue
    // then runs the handshake to its outcome, ready or closed.
    void connect(const std::string& identity, const std::string& phoneKey) {
        ScriptedConnection::link(macEnd, phoneEnd);
        mac = MicChannel::mac(
            macEnd,
            [this](const std::string& announced) -> std::optional<std::string> {
                auto found = keys.find(announced);
                return found == keys.end() ? std::nullopt : std::optional(found->second);
            },
            queue);
        phone = MicChannel::phone(phoneEnd, identity, phoneKey, queue);
        macEvents.attach(*mac);
        phoneEvents.attach(*phone);
        mac->start();
        phone->start();
        macEnd->report(State::ready);
        phoneEnd->report(State::ready);
        queue.runUntilIdle();
    }

    ManualExecutor queue;
    std::shared_ptr<ScriptedConnection> macEnd = std::make_shared<ScriptedConnection>();
    std::shared_ptr<ScriptedConnection> phoneEnd = std::make_shared<ScriptedConnection>();
    // The key under "pair" is derived from a code, so a phone that is given the same code arrives
    // at the same key without being sent one.
    std::map<std::string, std::string> keys{{phoneID, MicLink::newKey()}, {"pair", MicLink::pairingKey(0xC0FFEE)}};
    std::shared_ptr<MicChannel> mac, phone;
    Events macEvents, phoneEvents;
};

TEST_F(LinkedChannels, PairedPhoneAndMacExchangeMessagesBothWays) {
    connect(phoneID, keys[phoneID]);
    EXPECT_EQ(macEvents.list, (EventList{"ready", "hello '' 0"}));
    // The phone gets the Mac's hello first and reports ready after it.
    EXPECT_EQ(phoneEvents.list, (EventList{"hello '' 0", "ready"}));
    EXPECT_EQ(mac->peerIdentity(), phoneID);

    phone->send(MicLink::Hello{"Pixel", 1800000000});
    mac->send(MicLink::Start{});
    // 320 samples at two bytes each make the 640 of the audio event.
    const std::vector<float> samples(320, 0.25f);
    phone->send(MicLink::Audio{MicLink::pcm(samples)});
    mac->send(MicLink::Dictionary{"[\"Corvane\"]"});
    queue.runUntilIdle();
    EXPECT_EQ(macEvents.list, (EventList{"ready", "hello '' 0", "hello 'Pixel' 1800000000", "audio 640"}));
    EXPECT_EQ(phoneEvents.list, (EventList{"hello '' 0", "ready", "start", "dictionary [\"Corvane\"]"}));

    // The second cancel must add no second report. The side that cancels reports "closed", while
    // the other sees its stream end.
    mac->cancel();
    mac->cancel();
    queue.runUntilIdle();
    EXPECT_EQ(macEvents.list.back(), "closed: closed");
    EXPECT_EQ(std::count(macEvents.list.begin(), macEvents.list.end(), "closed: closed"), 1);
    EXPECT_EQ(phoneEvents.list.back(), "closed: ended");
}

// "pair" passes through the same lookup and handshake as any other identity. The 32 in the event
// is the length of the key handed over.
TEST_F(LinkedChannels, PairingCodeOpensThePairingIdentity) {
    connect("pair", MicLink::pairingKey(0xC0FFEE));
    EXPECT_EQ(mac->peerIdentity(), "pair");
    mac->send(MicLink::Paired{std::string(32, '\x07'), "MAC-ID", "Mac"});
    queue.runUntilIdle();
    EXPECT_EQ(phoneEvents.list, (EventList{"hello '' 0", "ready", "paired 32 MAC-ID Mac"}));
}

// A code that differs in one digit gives another key, so the phone's first sealed frame does not
// open and the Mac closes without a ready. The phone learns no more than that the stream ended.
TEST_F(LinkedChannels, AWrongCodeEndsThePairingAttemptBeforeTheMacSealsAnything) {
    connect("pair", MicLink::pairingKey(0xC0FFEF));
    EXPECT_EQ(macEvents.list, EventList{"closed: bad key"});
    EXPECT_EQ(phoneEvents.list, EventList{"closed: ended"});
}

TEST(PhoneChannel, WritesItsHelloThenItsSealedHelloUnderCounterZero) {
    ManualExecutor queue;
    auto connection = std::make_shared<ScriptedConnection>();
    const std::string key(32, '\x22');
    auto phone = MicChannel::phone(connection, phoneID, key, queue);
    Events events;
    events.attach(*phone);
    phone->start();
    phone->send(MicLink::Start{}); // no keys yet: nothing is written
    connection->report(State::ready);
    queue.runUntilIdle();

    const auto hello = frames(connection->takeWritten());
    ASSERT_EQ(hello.size(), 1u);
    // The 34 bytes are the tag, the length byte and the 32-byte key; with the identity that makes
    // 50.
    ASSERT_EQ(hello[0].size(), phoneID.size() + 34);
    EXPECT_EQ(hello[0].substr(0, 2), std::string("\x01\x10"));
    EXPECT_EQ(hello[0].substr(2, 16), phoneID);
    EXPECT_TRUE(LinkCrypto::isX25519PublicKey(hello[0].substr(18)));

    HandmadePeer macSide{false, key};
    macSide.derive(hello[0].substr(18));
    connection->deliver(framed(macSide.ephemeral.publicKey()));
    queue.runUntilIdle();
    const auto sealed = frames(connection->takeWritten());
    // A single frame, and it is the hello, so the Start sent before there were keys was dropped
    // and not queued.
    ASSERT_EQ(sealed.size(), 1u);
    EXPECT_EQ(macSide.open(sealed[0]), MicLink::Message(MicLink::Hello{}));
    EXPECT_TRUE(events.list.empty()) << "not ready before the Mac's hello";

    connection->deliver(macSide.sealedFrame(MicLink::encoded(MicLink::Hello{})));
    queue.runUntilIdle();
    EXPECT_EQ(events.list, (EventList{"hello '' 0", "ready"}));
}

TEST(PhoneChannel, AnAnswerThatIsNotOneKeyIsRefused) {
    for (std::size_t size : {31u, 33u}) {
        ManualExecutor queue;
        auto connection = std::make_shared<ScriptedConnection>();
        auto phone = MicChannel::phone(connection, "pair", MicLink::pairingKey(1), queue);
        Events events;
        events.attach(*phone);
        phone->start();
        connection->report(State::ready);
        connection->deliver(framed(std::string(size, '\x09')));
        queue.runUntilIdle();
        EXPECT_EQ(events.list, EventList{"closed: bad answer"});
    }
    ManualExecutor queue;
    // The hello gives the identity's length in one byte, which can state 255 at most, so 256 is
    // refused as soon as the channel is made.
    EXPECT_THROW(MicChannel::phone(std::make_shared<ScriptedConnection>(), std::string(256, 'x'), "k", queue),
                 std::invalid_argument);
}

TEST_F(LinkedChannels, AMessageTooLargeForOneFrameIsNotSentAndTheLinkGoesOn) {
    connect(phoneID, keys[phoneID]);
    // A sealed message is 17 bytes longer than its body, for the type byte and a 16-byte tag, so
    // the second one fills a frame exactly and the first is 17 over. Had the dropped message used
    // up a counter, the phone could not open the second.
    mac->send(MicLink::Dictionary{std::string(MicChannel::maxFrameLength, 'x')});
    mac->send(MicLink::Dictionary{std::string(MicChannel::maxFrameLength - 17, 'y')});
    queue.runUntilIdle();
    ASSERT_EQ(phoneEvents.list.size(), 3u);
    EXPECT_EQ(phoneEvents.list.back().size(), std::string("dictionary ").size() + MicChannel::maxFrameLength - 17);
}

TEST(MicChannelLifetime, APendingHeaderReadDoesNotKeepTheChannel) {
    ManualExecutor queue;
    auto connection = std::make_shared<ScriptedConnection>();
    bool reported = false;
    {
        // The channel goes away at the end of this block while its header read is still open. The
        // connection lives on and the frame delivered below completes that read; a channel kept
        // alive by the read would refuse the frame and set reported.
        auto mac = MicChannel::mac(connection, nullptr, queue);
        mac->onState = [&](const MicChannel::State&) { reported = true; };
        mac->start();
        connection->report(State::ready);
        queue.runUntilIdle();
        ASSERT_TRUE(connection->readPending());
    }
    connection->deliver(framed("\x01\x00"));
    queue.runUntilIdle();
    EXPECT_FALSE(reported);
}

} // namespace
} // namespace tarvish
