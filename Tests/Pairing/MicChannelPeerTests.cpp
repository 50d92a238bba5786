// The channel over real loopback TCP against the simulated peer, a second implementation of the link
// written with Python's cryptography package: every frame either side writes is opened by the other.
#include "ChannelEvents.h"
#include "Support/EventJournal.h"
#include "Support/SimulatedPhone.h"
#include "TarvishCore/Pairing/MicChannel.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

namespace tarvish {
namespace {

using tarvish::testing::EventJournal;
using tarvish::testing::SimulatedPhone;
using json = nlohmann::json;

const std::string phoneID = "5d41402abc4b2a76";

std::vector<std::string> eventNames(const std::vector<json>& events) {
    std::vector<std::string> names;
    for (const auto& event : events) names.push_back(event["event"]);
    return names;
}

// Keeps only the decoded messages, in order, and passes over the other events such as raw frames.
std::vector<json> messages(const std::vector<json>& events) {
    std::vector<json> found;
    for (const auto& event : events)
        if (event["event"] == "message") found.push_back(event["message"]);
    return found;
}

// The Mac's listener with one channel per accepted connection, as the phone microphone service has it.
class MacListening : public ::testing::Test {
protected:
    // Accepted connections are handled on the queue, and each new one replaces the channel held
    // here, so a test works with one phone at a time. The key lookup gets its own copy of the map
    // on accept; later changes to the map do not reach that channel.
    void SetUp() override {
        listener = Network::listen(MicChannel::parameters());
        listener->start(queue, [this](std::shared_ptr<NetworkConnection> connection) {
            channel = MicChannel::mac(
                std::move(connection),
                [keys = keys](const std::string& identity) -> std::optional<std::string> {
                    auto found = keys.find(identity);
                    return found == keys.end() ? std::nullopt : std::optional(found->second);
                },
                queue);
            // Set before start, so that the journal has the channel's reports from the first one
            // on.
            ChannelEvents::describeInto(*channel, [this](std::string event) { journal.add(std::move(event)); });
            channel->start();
        });
    }

    // The listener stops first, so that no new channel appears while the current one is cancelled
    // and released on the queue.
    void TearDown() override {
        listener->cancel();
        queue.sync([this] {
            if (channel) channel->cancel();
            channel.reset();
        });
    }

    // Waits until the work is done, so it may capture a test's locals by reference. The channel
    // must exist already, which is why tests first wait for one of its events in the journal.
    void onQueue(const std::function<void(MicChannel&)>& work) {
        queue.sync([&] { work(*channel); });
    }

    std::map<std::string, std::string> keys{{phoneID, MicLink::newKey()}, {"pair", MicLink::pairingKey(0x5EED5EED)}};
    SerialQueue queue{"corvane.phone-mic"};
    EventJournal journal;
    std::unique_ptr<NetworkListener> listener;
    std::shared_ptr<MicChannel> channel; // touched on the queue only
    SimulatedPhone phone;
};

TEST_F(MacListening, APairedPhoneAndTheMacUnderstandEachOther) {
    phone.connect(listener->port(), phoneID, keys[phoneID]);
    // Returns the events up to and including the one named, which is why the list below ends in
    // "ready".
    const auto opening = phone.until("ready");
    ASSERT_TRUE(journal.waitFor("ready"));
    // The Mac's first two frames: its bare 32-byte public key, then its hello sealed under counter 0.
    ASSERT_EQ(eventNames(opening), (std::vector<std::string>{"connected", "frame", "frame", "message", "ready"}));
    EXPECT_EQ(SimulatedPhone::bytes(opening[1]["body"]).size(), 32u);
    EXPECT_EQ(opening[3]["message"], (json{{"type", "hello"}, {"name", ""}, {"until", 0}}));
    onQueue([](MicChannel& mac) { EXPECT_EQ(mac.peerIdentity(), phoneID); });

    phone.send({{"type", "hello"}, {"name", "Anna 的手机"}, {"until", 1800000000.5}});
    // Four samples at two bytes each, hence "audio 8" below.
    phone.send({{"type", "audio"}, {"samples", {1.5, -1.5, 0.5, -0.5}}});
    phone.send({{"type", "dictionary"}, {"payload", SimulatedPhone::base64("[\"Corvane\"]")}});
    phone.send({{"type", "failed"}, {"reason", "麦克风不可用"}});
    phone.send({{"type", "end"}});
    // Messages arrive in order, so once the last one sent is in the journal, the whole list can be
    // compared.
    ASSERT_TRUE(journal.waitFor("end"));
    EXPECT_EQ(journal.events(), (std::vector<std::string>{"ready", "hello '' 0", "hello 'Anna 的手机' 1800000000",
                                                          "audio 8", "dictionary [\"Corvane\"]", "failed 麦克风不可用",
                                                          "end"}));

    const std::string newKey(32, '\x5A');
    onQueue([&](MicChannel& mac) {
        mac.send(MicLink::Start{});
        mac.send(MicLink::Stop{});
        mac.send(MicLink::Dictionary{"[]"});
        mac.send(MicLink::Paired{newKey, "6F9619FF-8B86-D011-B42D-00C04FC964FF", "Studio"});
    });
    std::vector<json> received;
    // The phone reports raw frames as well as messages, so this loops until four messages have
    // come.
    while (received.size() < 4) {
        auto event = phone.nextEvent();
        ASSERT_TRUE(event);
        if ((*event)["event"] == "message") received.push_back((*event)["message"]);
    }
    EXPECT_EQ(received, (std::vector<json>{
                            {{"type", "start"}},
                            {{"type", "stop"}},
                            {{"type", "dictionary"}, {"payload", SimulatedPhone::base64("[]")}},
                            {{"type", "paired"},
                             {"key", SimulatedPhone::base64(newKey)},
                             {"mac", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                             {"name", "Studio"}},
                        }));
}

TEST_F(MacListening, AudioArrivesAsThePhoneRecordedIt) {
    phone.connect(listener->port(), phoneID, keys[phoneID]);
    phone.until("ready");
    // Once the opening hello is in the journal, the channel exists and its message handler can be
    // replaced.
    ASSERT_TRUE(journal.waitFor("hello '' 0"));
    std::promise<std::vector<float>> arrived;
    onQueue([&](MicChannel& mac) {
        // Takes the place of the journal's handler, so later messages are no longer recorded. The
        // promise can be fulfilled only once, so the test sends a single audio message.
        mac.onMessage = [&](const MicLink::Message& message) {
            if (auto* pcm = std::get_if<MicLink::Audio>(&message)) arrived.set_value(MicLink::samples(pcm->pcm));
        };
    });
    phone.send({{"type", "audio"}, {"samples", {1.5, -1.5, 0.5, -0.5, 0.0, 0.25}}});
    auto samples = arrived.get_future();
    ASSERT_EQ(samples.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Samples are limited to -1 to 1 and cut to 16 bits toward zero: 1.5 becomes 1.0, 0.5 × 32767
    // = 16383.5 becomes 16383, and 0.25 × 32767 = 8191.75 becomes 8191.
    const std::vector<float> expected{1.0f, -1.0f, 16383 / 32767.0f, -16383 / 32767.0f, 0.0f, 8191 / 32767.0f};
    EXPECT_EQ(samples.get(), expected);
}

TEST_F(MacListening, APhoneThatHeardThePairingCodeGetsIn) {
    // The same number that made the key stored under "pair", so both sides hold the same key.
    phone.connectWithCode(listener->port(), 0x5EED5EED);
    phone.until("ready");
    ASSERT_TRUE(journal.waitFor("ready"));
    onQueue([](MicChannel& mac) { EXPECT_EQ(mac.peerIdentity(), "pair"); });
}

// One wrong guess costs a connection, and the guesser never gets a sealed frame to test codes against.
TEST_F(MacListening, AWrongCodeGetsOnlyTheBareAnswerAndTheLinkEnds) {
    // One more than the number the Mac's key was made from, so the derived keys differ.
    phone.connectWithCode(listener->port(), 0x5EED5EEE);
    const auto events = phone.until("closed");
    ASSERT_TRUE(journal.waitFor("closed: bad key"));
    // The single frame is the Mac's public key; a sealed hello would have shown up as a second
    // one.
    EXPECT_EQ(eventNames(events), (std::vector<std::string>{"connected", "frame", "closed"}));
    EXPECT_EQ(events.back()["reason"], "ended");
    EXPECT_EQ(journal.events(), std::vector<std::string>{"closed: bad key"});
}

TEST_F(MacListening, AnUnpairedIdentityIsRefusedBeforeAnyAnswer) {
    // The key is one the Mac knows, but it is looked up by identity, and this identity has no
    // entry.
    phone.connect(listener->port(), "ffffffffffffffff", keys[phoneID]);
    const auto events = phone.until("closed");
    ASSERT_TRUE(journal.waitFor("closed: unknown phone"));
    // No "frame" event: the Mac closes before it sends even its public key.
    EXPECT_EQ(eventNames(events), (std::vector<std::string>{"connected", "closed"}));
}

TEST_F(MacListening, AReplayedFrameOnTheWireEndsTheLink) {
    phone.connect(listener->port(), phoneID, keys[phoneID]);
    phone.until("ready");
    phone.send({{"type", "start"}});
    // The Mac's counter has moved on since the frame was first opened, so the same bytes no longer
    // pass under the next nonce.
    phone.command({{"op", "replay"}});
    ASSERT_TRUE(journal.waitFor("closed: bad key"));
    phone.until("closed");
}

TEST_F(MacListening, AnOversizedLengthEndsTheLink) {
    phone.connect(listener->port(), phoneID, keys[phoneID]);
    phone.until("ready");
    // A length of 0x00100000, or 1048576 bytes, with no body after it: the header alone must end
    // the link. The explicit 4 keeps the zero bytes, which would otherwise end the string at once.
    phone.command({{"op", "bytes"}, {"data", SimulatedPhone::base64(std::string("\x00\x10\x00\x00", 4))}});
    ASSERT_TRUE(journal.waitFor("closed: bad frame"));
}

TEST(PhoneSide, OurPhoneAndTheSimulatedMacUnderstandEachOther) {
    SimulatedPhone macPeer;
    const std::string key = MicLink::newKey();
    const std::uint16_t port = macPeer.listen({{phoneID, key}});
    SerialQueue queue{"corvane.test.phone"};
    EventJournal journal;
    auto phone = MicChannel::phoneTo({"127.0.0.1", port}, phoneID, key, queue);
    ChannelEvents::describeInto(*phone, [&](std::string event) { journal.add(std::move(event)); });
    queue.sync([&] { phone->start(); });

    const auto opening = macPeer.until("ready");
    ASSERT_TRUE(journal.waitFor("ready"));
    // The phone's hello frame, then its sealed empty hello, which the simulated Mac opened.
    ASSERT_EQ(eventNames(opening), (std::vector<std::string>{"connected", "frame", "frame", "ready"}));
    const std::string hello = SimulatedPhone::bytes(opening[1]["body"]);
    // The 34 bytes beyond the identity are the type byte, the length byte and the 32-byte public
    // key, so the identity starts at offset 2.
    EXPECT_EQ(hello.size(), phoneID.size() + 34);
    EXPECT_EQ(hello.substr(2, 16), phoneID);
    EXPECT_EQ(messages(macPeer.until("message")).at(0), (json{{"type", "hello"}, {"name", ""}, {"until", 0}}));

    queue.sync([&] {
        phone->send(MicLink::Hello{"Pixel", 1700000000});
        phone->send(MicLink::End{});
    });
    // Each call reads on to the next message only, so the hello and the end are fetched one by
    // one.
    EXPECT_EQ(messages(macPeer.until("message")).at(0), (json{{"type", "hello"}, {"name", "Pixel"}, {"until", 1700000000.0}}));
    EXPECT_EQ(messages(macPeer.until("message")).at(0), (json{{"type", "end"}}));
    macPeer.send({{"type", "start"}});
    ASSERT_TRUE(journal.waitFor("start"));
    // The phone reports the Mac's hello before "ready", the reverse of the Mac's side, where
    // "ready" comes first.
    EXPECT_EQ(journal.events(), (std::vector<std::string>{"hello '' 0", "ready", "start"}));
    queue.sync([&] { phone->cancel(); });
    // Cancelling our own side gives the reason "closed"; a link ended by the other side gives
    // "ended".
    ASSERT_TRUE(journal.waitFor("closed: closed"));
    queue.sync([&] { phone.reset(); });
}

TEST(PhoneSide, AMacWithAnotherKeyRefusesOurPhone) {
    SimulatedPhone macPeer;
    const std::uint16_t port = macPeer.listen({{phoneID, MicLink::newKey()}});
    SerialQueue queue{"corvane.test.phone"};
    EventJournal journal;
    // A second call to newKey, so this key differs from the one the Mac holds for the same
    // identity.
    auto phone = MicChannel::phoneTo({"127.0.0.1", port}, phoneID, MicLink::newKey(), queue);
    ChannelEvents::describeInto(*phone, [&](std::string event) { journal.add(std::move(event)); });
    queue.sync([&] { phone->start(); });
    EXPECT_EQ(macPeer.until("closed").back()["reason"], "bad key");
    // Only the Mac learns that the key was wrong; the phone just sees the connection end.
    ASSERT_TRUE(journal.waitFor("closed: ended"));
    queue.sync([&] { phone.reset(); });
}

} // namespace
} // namespace tarvish
