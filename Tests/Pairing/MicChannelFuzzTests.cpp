// Bounded fuzzing of the frame reader: whatever bytes arrive, the channel never crashes, never reports
// ready without the key, never delivers a message that was not sent, and closes at most once with one
// of its own reasons. Seeded, so that a failure repeats.
#include "ChannelEvents.h"
#include "LinkFrames.h"
#include "Support/ManualExecutor.h"
#include "Support/ScriptedConnection.h"
#include "TarvishCore/Pairing/MicChannel.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace tarvish {
namespace {

using namespace LinkFrames;
using tarvish::testing::ManualExecutor;
using tarvish::testing::ScriptedConnection;

const std::string phoneID = "0123456789abcdef";
const std::string psk(32, '\x33');

struct Fuzzed {
    ManualExecutor queue;
    std::shared_ptr<ScriptedConnection> connection = std::make_shared<ScriptedConnection>();
    std::shared_ptr<MicChannel> mac;
    std::vector<std::string> events;

    Fuzzed() {
        mac = MicChannel::mac(
            connection, [](const std::string& identity) { return identity == phoneID ? std::optional(psk) : std::nullopt; },
            queue);
        ChannelEvents::describeInto(*mac, [this](std::string event) { events.push_back(std::move(event)); });
        mac->start();
        connection->report(NetworkConnection::State::ready);
        queue.runUntilIdle();
    }

    // Delivers the stream in pieces of random sizes, running the queue after each.
    void deliver(std::string_view stream, std::mt19937& random) {
        while (!stream.empty()) {
            const std::size_t piece = std::min<std::size_t>(stream.size(), 1 + random() % 64);
            connection->deliver(stream.substr(0, piece));
            queue.runUntilIdle();
            stream.remove_prefix(piece);
        }
    }

    std::vector<std::string> closes() const {
        std::vector<std::string> found;
        for (const auto& event : events)
            if (event.rfind("closed: ", 0) == 0) found.push_back(event);
        return found;
    }
};

std::string randomBytes(std::mt19937& random, std::size_t count) {
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// A first frame that is garbage, a near miss of a hello, or a length of any size.
std::string randomOpening(std::mt19937& random) {
    switch (random() % 5) {
    case 0: return randomBytes(random, random() % 80);
    case 1: { // a header of any length, followed by fewer bytes than it claims
        const std::uint32_t length = random() % 3 == 0 ? static_cast<std::uint32_t>(random()) : random() % 300;
        std::string header;
        header += static_cast<char>(length >> 24);
        header += static_cast<char>(length >> 16);
        header += static_cast<char>(length >> 8);
        header += static_cast<char>(length);
        return header + randomBytes(random, std::min<std::uint32_t>(length, random() % 100));
    }
    case 2: { // a hello whose declared identity length is off
        std::string body(1, '\x01');
        body += static_cast<char>(random() % 40);
        return framed(body + randomBytes(random, random() % 80));
    }
    case 3: { // a hello from a known phone with a random public key, then random sealed frames
        std::string stream = framed("\x01\x10" + phoneID + randomBytes(random, 32));
        for (int frame = 0; frame < 3; ++frame) stream += framed(randomBytes(random, 1 + random() % 60));
        return stream;
    }
    default: { // a good hello followed by sealed frames under a wrong key
        HandmadePeer phone(true, std::string(32, '\x34'));
        return phone.helloFrame(phoneID) + framed(randomBytes(random, 17 + random() % 40));
    }
    }
}

TEST(MicChannelFuzz, GarbageBeforeTheKeyExchangeNeverGetsIn) {
    const std::set<std::string> reasons{"closed: bad frame", "closed: bad hello", "closed: unknown phone",
                                        "closed: key exchange", "closed: bad key", "closed: ended"};
    std::mt19937 random(20261215);
    for (int round = 0; round < 3000; ++round) {
        Fuzzed link;
        link.deliver(randomOpening(random), random);
        if (random() % 2) {
            link.connection->endStream();
            link.queue.runUntilIdle();
        }
        const auto closes = link.closes();
        ASSERT_LE(closes.size(), 1u) << round;
        ASSERT_EQ(link.events.size(), closes.size()) << "round " << round << ": " << link.events.front();
        if (!closes.empty()) {
            ASSERT_TRUE(reasons.count(closes[0])) << closes[0];
            ASSERT_TRUE(link.connection->cancelled());
        } else {
            ASSERT_TRUE(link.connection->readPending()) << "round " << round << " stalled without closing";
        }
    }
}

TEST(MicChannelFuzz, DamagedStreamsAfterTheKeyExchangeDeliverOnlyWhatWasSent) {
    const std::set<std::string> reasons{"closed: bad frame", "closed: bad key", "closed: ended"};
    std::mt19937 random(7748);
    for (int round = 0; round < 1000; ++round) {
        Fuzzed link;
        HandmadePeer phone(true, psk);
        link.deliver(phone.helloFrame(phoneID), random);
        phone.derive(frames(link.connection->takeWritten()).at(0));

        // Good frames, each carrying its own index, with one kind of damage somewhere among them.
        std::vector<std::string> sent{MicLink::encoded(MicLink::Hello{})};
        std::string stream = phone.sealedFrame(sent[0]);
        std::vector<std::string> earlier{stream};
        const int count = 2 + static_cast<int>(random() % 6);
        const int damagedAt = 1 + static_cast<int>(random() % count);
        for (int index = 1; index <= count; ++index) {
            std::string frame;
            if (index == damagedAt) {
                switch (random() % 5) {
                case 0: frame = earlier[random() % earlier.size()]; break; // replayed
                case 1: { // one bit flipped anywhere in the body
                    frame = phone.sealedFrame(MicLink::encoded(MicLink::Dictionary{std::to_string(index)}));
                    frame[4 + random() % (frame.size() - 4)] ^= static_cast<char>(1 << (random() % 8));
                    break;
                }
                case 2: frame = framed(randomBytes(random, random() % 40)); break; // forged
                case 3: { // a header claiming more than the limit
                    const std::uint32_t length = MicChannel::maxFrameLength + 1 + random() % 1000;
                    frame = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                             static_cast<char>(length >> 8), static_cast<char>(length)};
                    break;
                }
                default: { // cut short and the stream ended
                    frame = phone.sealedFrame(MicLink::encoded(MicLink::Dictionary{std::to_string(index)}));
                    frame.resize(random() % frame.size());
                    break;
                }
                }
                stream += frame;
                break;
            }
            sent.push_back(MicLink::encoded(MicLink::Dictionary{std::to_string(index)}));
            frame = phone.sealedFrame(sent.back());
            earlier.push_back(frame);
            stream += frame;
        }
        link.deliver(stream, random);
        link.connection->endStream();
        link.queue.runUntilIdle();

        // Ready, the empty hello, every good frame before the damage in order, then one close.
        std::vector<std::string> expected{"ready", "hello '' 0"};
        for (int index = 1; index < damagedAt; ++index) expected.push_back("dictionary " + std::to_string(index));
        ASSERT_GE(link.events.size(), expected.size() + 1) << round;
        ASSERT_EQ(std::vector<std::string>(link.events.begin(), link.events.begin() + expected.size()), expected) << round;
        ASSERT_EQ(link.events.size(), expected.size() + 1) << round << ": " << link.events.back();
        ASSERT_TRUE(reasons.count(link.events.back())) << link.events.back();
    }
}

TEST(MicChannelFuzz, MessageDecodingTakesAnyBytes) {
    std::mt19937 random(8439);
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string bytes = randomBytes(random, random() % 48);
        if (!bytes.empty() && random() % 2) bytes[0] = static_cast<char>(1 + random() % 8);
        if (MicLink::decode(bytes)) ++decoded;
    }
    EXPECT_GT(decoded, 0);
}

} // namespace
} // namespace tarvish
