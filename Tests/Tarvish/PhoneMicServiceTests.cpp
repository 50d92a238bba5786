// The phone microphone service over real loopback TCP against the simulated phone (an independent
// implementation of the link), with the main thread and the time limits under the test's control.
#include "Support/InMemoryKeychain.h"
#include "Support/LogTail.h"
#include "Support/ManualAudioOutput.h"
#include "Support/ManualExecutor.h"
#include "Support/SimulatedPhone.h"
#include "Support/TemporaryFolder.h"
#include "Support/VirtualClock.h"
#include "Tarvish/Phone/PhoneMicService.h"
#include "TarvishCore/Pairing/PairingTone.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <gtest/gtest.h>

#include <atomic>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvish {
namespace {

using tarvish::testing::InMemoryKeychain;
using tarvish::testing::LogTail;
using tarvish::testing::ManualAudioOutput;
using tarvish::testing::ManualExecutor;
using tarvish::testing::SimulatedPhone;
using tarvish::testing::TemporaryFolder;
using tarvish::testing::VirtualClock;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Counts keychain reads and the threads they come from.
class CountingKeychain final : public KeychainStore {
public:
    // Counts before it delegates, so a read that finds nothing counts too. The other methods
    // forward without counting, which means that silent reads and account listings do not show up
    // in `reads`.
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        ++reads;
        if (std::this_thread::get_id() == mainThread) ++mainThreadReads;
        return store.read(service, account);
    }
    void write(const std::string& text, const std::string& service, const std::string& account) override {
        store.write(text, service, account);
    }
    void remove(const std::string& service, const std::string& account) noexcept override { store.remove(service, account); }
    std::optional<std::vector<std::string>> accounts(const std::string& service) override { return store.accounts(service); }
    Keychain::Silent readSilently(const std::string& service, const std::string& account) override {
        return store.readSilently(service, account);
    }

    InMemoryKeychain store;
    // Atomic because the service may read the keychain from another thread while the test looks at
    // the counts.
    std::atomic<int> reads = 0;
    std::atomic<int> mainThreadReads = 0;
    // Taken when the object is built. The fixture builds it on the thread that runs the test, the
    // same one that runs the ManualExecutor's work.
    std::thread::id mainThread = std::this_thread::get_id();
};

class RecordingAdvertiser final : public ServiceAdvertiser {};

// Idle TCP connections to the service from `host`, an address of the loopback network, so that one
// machine can stand for many hosts.
class IdleConnections {
public:
    // The sockets stay open, sending nothing, until the object goes out of scope, so its lifetime
    // decides how long the flood lasts.
    ~IdleConnections() {
        for (int socket : sockets_) ::close(socket);
    }
    // The ASSERT macros need a function returning void and leave only this function when they
    // fail; the calling test goes on with the failure recorded.
    void open(const std::string& host, std::uint16_t port, int count) {
        for (int i = 0; i < count; ++i) {
            const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(socket, 0);
            // Stored before bind and connect, so the destructor closes the socket even when one of
            // those fails.
            sockets_.push_back(socket);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, host.c_str(), &from.sin_addr);
            ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << host;
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
            // The kernel completes the handshake for a listening socket by itself, so this returns
            // without the test's main thread having to run.
            ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        }
    }

private:
    std::vector<int> sockets_;
};

// Compares whole messages, so a line that carries extra detail after the same words is not
// counted.
int count(const LogTail& log, const std::string& message) {
    const auto messages = log.messages();
    return static_cast<int>(std::ranges::count(messages, message));
}

// Must equal the service's log line to the letter, as `count` looks for exact matches.
const std::string droppedOldest = "phone mic: too many connections waiting for their key exchange, dropped the oldest";

// Nothing the service queues on its main thread happens until a test runs `mainThread`, and its
// time limits pass only when a test advances `clock`. A check placed right after a call therefore
// sees just what that call did synchronously.
class PhoneMicServiceTest : public ::testing::Test {
protected:
    // The store is set for the whole process, so it has to be in place before a service is built.
    PhoneMicServiceTest() { Keychain::setStoreForTesting(keychain); }
    ~PhoneMicServiceTest() override {
        // The service goes first, while the test keychain is still installed and the members its
        // callbacks capture still exist.
        mic.reset();
        Keychain::setStoreForTesting(nullptr);
    }

    // May be called again within a test to act as a restart: the folder and keychain belong to the
    // fixture, so phones paired earlier are still there. Tests reset `mic` first, because the
    // assignment below would otherwise build the new service before destroying the old one.
    void makeService() {
        PhoneMicService::Platform platform{mainThread, clock};
        platform.storeFile = folder / "phone-mic.json";
        // Keeps what would be announced and hands back an advertiser that does nothing, so the
        // test can inspect the service record without any network discovery. The report callback
        // is ignored.
        platform.advertise = [this](const ServiceAdvertiser::Service& service, ServiceAdvertiser::Report) {
            advertised.push_back(service);
            return std::make_unique<RecordingAdvertiser>();
        };
        // The tone goes to `speaker` instead of a sound device; `heardCode` pulls the samples back
        // out from there.
        platform.tonePlayer = [this](std::uint32_t code) {
            return std::make_unique<PairingTonePlayer>(code, 0.3f, nullptr, speaker.factory());
        };
        platform.activate = [this] { ++activations; };
        platform.hostName = [] { return std::string("studio"); };
        mic = std::make_unique<PhoneMicService>(std::move(platform));
        mic->onPhoneReady = [this] { ++phoneReadyCalls; };
        mic->onDictionary = [this](const std::string& payload) { dictionaries.push_back(payload); };
        mic->onFailed = [this](const std::string& reason) { failures.push_back(reason); };
    }

    // The result tells whether the condition was met, so callers have to check it; the 10 s bound
    // keeps a missing event from hanging the test.
    bool runUntil(const std::function<bool()>& done) { return mainThread.runUntil(done, 10s); }

    // The phone's events up to the first named `event`, while the main thread runs: the service
    // accepts and answers there.
    std::vector<json> until(SimulatedPhone& phone, const std::string& event) {
        // The condition is never true, so each call just runs the main thread for a 10 ms slice
        // and then lets the phone look for its event again. Without these slices the service could
        // not answer and the wait would be for nothing.
        return phone.until(event, [this] { mainThread.runUntil([] { return false; }, 10ms); });
    }

    // The code as a phone would hear it: decoded from what the speaker was asked to play.
    std::uint32_t heardCode() {
        std::vector<float> heard;
        // Takes 30 buffers of 4800, 144,000 samples in all, and decodes them as one recording.
        for (int i = 0; i < 30; ++i) {
            const auto buffer = speaker.pull(4800);
            heard.insert(heard.end(), buffer.begin(), buffer.end());
        }
        auto code = PairingTone::decode(heard);
        EXPECT_TRUE(code.has_value());
        // A failed decode is already recorded by the expectation above; zero merely lets the test
        // carry on.
        return code.value_or(0);
    }

    // The phone connects with the pairing code and asks to be paired under `name`.
    void ask(SimulatedPhone& phone, std::uint32_t code, const std::string& name) {
        // The port is empty unless the service listens, so a pairing must have been started before
        // this.
        phone.connectWithCode(*mic->port(), code);
        until(phone, "ready");
        // The question is raised by the hello, not by the connection: until it arrives the service
        // has no name to ask about.
        phone.send({{"type", "hello"}, {"name", name}, {"until", 0}});
        EXPECT_TRUE(runUntil([&] { return mic->asking().has_value(); }));
    }

    // A phone paired through the tone and the user's allow; returns its identity and key.
    std::pair<std::string, std::string> pairPhone(const std::string& name) {
        mic->startPairing();
        SimulatedPhone phone;
        // The code can be heard only while the tone plays, which is why the pairing is started
        // first.
        ask(phone, heardCode(), name);
        mic->answer(true);
        json paired;
        for (const json& event : until(phone, "message"))
            if (event["event"] == "message") paired = event["message"];
        EXPECT_EQ(paired["type"], "paired");
        // A pairing ends 1 s after the allow. Advancing the clock and running what came due leaves
        // the service with no pairing open, so a test can pair several phones in a row.
        clock.advance(1s);
        mainThread.runUntilIdle();
        const std::string key = SimulatedPhone::bytes(paired["key"]);
        // The identity is computed from the key the phone received, in the same way as the store
        // does it, and serves as the phone's name on later connections.
        return {PairedPhoneStore::identity(key), key};
    }

    // A paired phone connected with its key and on standby for `standby` from now.
    std::unique_ptr<SimulatedPhone> connectPhone(const std::pair<std::string, std::string>& paired,
                                                 const std::string& name, std::chrono::seconds standby = 600s) {
        auto phone = std::make_unique<SimulatedPhone>();
        phone->connect(*mic->port(), paired.first, paired.second);
        until(*phone, "ready");
        // The standby end is sent as an absolute time in seconds since the epoch. It comes from
        // the virtual clock, so that `clock.advance` can run it out.
        const double until = std::chrono::duration<double>((clock.now() + standby).time_since_epoch()).count();
        phone->send({{"type", "hello"}, {"name", name}, {"until", until}});
        // Waits for the name as well as the standby, as both arrive with the hello. The service
        // reports the cleaned name, so `name` has to be given in its cleaned form or this never
        // holds.
        EXPECT_TRUE(runUntil([&] { return mic->connected() == name && mic->standbyUntil(); }));
        return phone;
    }

    TemporaryFolder folder;
    std::shared_ptr<CountingKeychain> keychain = std::make_shared<CountingKeychain>();
    ManualExecutor mainThread;
    VirtualClock clock;
    ManualAudioOutput speaker;
    std::vector<ServiceAdvertiser::Service> advertised;
    int activations = 0;
    int phoneReadyCalls = 0;
    std::vector<std::string> dictionaries;
    std::vector<std::string> failures;
    // Declared last, so that it is destroyed before the executor, clock and other members that it
    // refers to.
    std::unique_ptr<PhoneMicService> mic;
};

TEST_F(PhoneMicServiceTest, ListensAndAdvertisesWhileThePhoneIsChosenAPairingRunsOrAPhoneIsPaired) {
    makeService();
    // With no pairing and no paired phone, the argument alone decides: false leaves the service
    // closed, true opens it.
    mic->update(false);
    EXPECT_FALSE(mic->port());
    mic->update(true);
    ASSERT_TRUE(mic->port());
    ASSERT_EQ(advertised.size(), 1u);
    const std::string macID = advertised[0].txt.at("mac");
    EXPECT_EQ(macID.size(), 36u);
    // The visible name carries only the first six characters of the identifier; the whole of it is
    // in the TXT record.
    EXPECT_EQ(advertised[0].name, "Corvane-" + macID.substr(0, 6));
    EXPECT_EQ(advertised[0].type, "_corvane-mic._tcp");
    EXPECT_EQ(advertised[0].port, *mic->port());

    const auto paired = pairPhone("Pixel");
    mic->update(false);
    EXPECT_TRUE(mic->port()) << "a paired phone keeps the service listening";
    // Removes the last reason to listen, so the following update with false closes the port.
    mic->forget(mic->pairedPhones().front());
    mic->update(false);
    EXPECT_FALSE(mic->port());
}

TEST_F(PhoneMicServiceTest, APhonePairsByTheToneReconnectsWithItsKeyAndStreamsBetweenBeginAndEnd) {
    makeService();
    // The name has leading spaces, a zero-width space and a trailing newline; cleaning must leave
    // \"Pixel 8\".
    const auto paired = pairPhone("  Pixel\u200b 8\n");
    ASSERT_EQ(mic->phones().size(), 1u);
    EXPECT_EQ(mic->phones()[0], (PhoneMic::Phone{paired.first, "Pixel 8"}));
    EXPECT_EQ(activations, 1) << "the question brings the application to the front";
    EXPECT_FALSE(mic->pairing()) << "the pairing ends 1 s after the allow";
    EXPECT_FALSE(speaker.playing());

    auto phone = connectPhone(paired, "Pixel 8");
    EXPECT_EQ(mic->connectedID(), paired.first);
    // The pairing connection did not count as a ready phone; only the later connection made with
    // the stored key did.
    EXPECT_EQ(phoneReadyCalls, 1);
    EXPECT_TRUE(mic->ready());

    // Lets the audio handler run on a different thread from the test while both use `received`.
    std::mutex lock;
    std::vector<float> received;
    ASSERT_TRUE(mic->begin([&](const std::vector<float>& samples) {
        std::lock_guard guard(lock);
        received.insert(received.end(), samples.begin(), samples.end());
    }));
    until(*phone, "message"); // start
    phone->send({{"type", "audio"}, {"samples", {0.5, -0.25}}});
    int completions = 0;
    mic->end([&] { ++completions; });
    until(*phone, "message"); // stop
    // Sent after the stop but before the phone's own end, so it still belongs to the recording:
    // two samples plus this one make the three expected below.
    phone->send({{"type", "audio"}, {"samples", {0.125}}});
    phone->send({{"type", "end"}});
    ASSERT_TRUE(runUntil([&] { return completions == 1; }));
    // Locked only after the wait. Holding the mutex while waiting would block the handler, and the
    // completion comes after the last audio.
    std::lock_guard guard(lock);
    ASSERT_EQ(received.size(), 3u) << "all audio sent before the end reaches the handler before the completion";
    EXPECT_NEAR(received[2], 0.125f, 1e-4);
}

TEST_F(PhoneMicServiceTest, DenyWrongCodesAndTheNinetySecondLimitEndThePairing) {
    makeService();
    mic->startPairing();
    const std::uint32_t code = heardCode();
    {
        SimulatedPhone phone;
        ask(phone, code, "Pixel");
        // Denying ends the pairing within the call; the phone learns of it only when the main
        // thread runs again.
        mic->answer(false);
        EXPECT_FALSE(mic->pairing());
        EXPECT_TRUE(mic->phones().empty());
        EXPECT_EQ(until(phone, "closed").back()["reason"], "ended");
    }

    mic->startPairing();
    // Flipping the lowest bit gives a code that is sure to differ from the right one.
    const std::uint32_t wrong = heardCode() ^ 1;
    {
        SimulatedPhone stranger; // no pairing identity: never counts
        stranger.connect(*mic->port(), "0123456789abcdef", std::string(32, 'k'));
        until(stranger, "closed");
    }
    // Five failures are needed, which also proves that the stranger above was not counted: with
    // it, the pairing would already have ended at the fourth attempt and the check inside the loop
    // would fail.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SimulatedPhone phone;
        phone.connectWithCode(*mic->port(), wrong);
        const auto events = until(phone, "closed");
        // Without the code a phone gets the bare public key and nothing sealed to test guesses on.
        int frames = 0;
        for (const json& event : events) frames += event["event"] == "frame";
        EXPECT_EQ(frames, 1);
        if (attempt < 5) {
            // Gives the service time to handle the failure. Checking at once could find the
            // pairing still open merely because the failure had not been processed yet.
            mainThread.runUntil([] { return false; }, 200ms);
            EXPECT_TRUE(mic->pairing()) << attempt;
        }
    }
    ASSERT_TRUE(runUntil([&] { return !mic->pairing(); }));
    EXPECT_EQ(mic->problem(), "配对失败次数过多，已停止。请重新开始配对。");

    mic->startPairing();
    EXPECT_FALSE(mic->problem()) << "a new pairing clears the problem";
    // Steps to both sides of the limit: at 89 s the pairing is still open, one second later it is
    // over.
    clock.advance(89s);
    mainThread.runUntilIdle();
    EXPECT_TRUE(mic->pairing());
    clock.advance(1s);
    mainThread.runUntilIdle();
    EXPECT_FALSE(mic->pairing());
    EXPECT_FALSE(speaker.playing());
    EXPECT_EQ(mic->problem(), "没有手机来配对。确认手机上的Corvane正在「与 Mac 配对」，并放在这台电脑旁边。");
}

TEST_F(PhoneMicServiceTest, ASecondPairingPhoneDoesNotTakeOverAQuestionBeingAnswered) {
    makeService();
    const auto earlier = pairPhone("Pixel");
    mic->startPairing();
    const std::uint32_t code = heardCode();
    SimulatedPhone first;
    ask(first, code, "Pixel");
    EXPECT_TRUE(mic->askingReplaces()) << "the user is told that the paired phone of that name goes";

    SimulatedPhone second;
    // This phone has the right code and is turned away all the same, because the first phone's
    // question is still open.
    second.connectWithCode(*mic->port(), code);
    EXPECT_EQ(until(second, "closed").back()["reason"], "ended");
    mainThread.runUntilIdle();
    EXPECT_EQ(mic->asking(), "Pixel");

    mic->answer(true);
    json paired;
    for (const json& event : until(first, "message"))
        if (event["event"] == "message") paired = event["message"];
    EXPECT_EQ(paired["type"], "paired");
    EXPECT_EQ(paired["name"], "studio");
    ASSERT_EQ(mic->phones().size(), 1u);
    // Identities derive from keys, so a new identity under the same name shows that the old entry
    // was replaced and not kept.
    EXPECT_NE(mic->phones()[0].id, earlier.first);
}

// How a waiting end completes; each way runs the completion exactly once.
struct EndCase {
    // Also becomes part of the test's name, where only letters, digits and underscores are
    // allowed, and is compared below to tell the failed case apart.
    const char* name;
    std::function<void(SimulatedPhone&, VirtualClock&)> finish;
};

class PhoneMicEnd : public PhoneMicServiceTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(PhoneMicEnd, RunsTheCompletionExactlyOnce) {
    makeService();
    const auto paired = pairPhone("Pixel");
    auto phone = connectPhone(paired, "Pixel");
    ASSERT_TRUE(mic->begin([](const std::vector<float>&) {}));
    int completions = 0;
    mic->end([&] { ++completions; });
    GetParam().finish(*phone, clock);
    ASSERT_TRUE(runUntil([&] { return completions > 0; }));
    // Whatever else comes afterwards does not run it again.
    if (mic->connected()) {
        // Skipped after a disconnect, as there is no phone left to send. The failure that follows
        // is the marker: once it has arrived, the end sent before it on the same connection has
        // been handled too.
        phone->send({{"type", "end"}});
        phone->send({{"type", "failed"}, {"reason", "late"}});
        // The failed case has already recorded \"busy\", so \"late\" makes two; in the others it
        // is the first. The name is wrapped in a string because comparing two char pointers would
        // compare addresses.
        ASSERT_TRUE(runUntil([&] { return failures.size() == (GetParam().name == std::string("failed") ? 2u : 1u); }));
    }
    // Goes past the 2 s limit of a waiting end, so a timer left running would fire now and raise
    // the count.
    clock.advance(3s);
    mainThread.runUntilIdle();
    EXPECT_EQ(completions, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PhoneMicEnd,
    ::testing::Values(EndCase{"end", [](SimulatedPhone& phone, VirtualClock&) { phone.send({{"type", "end"}}); }},
                      EndCase{"failed",
                              [](SimulatedPhone& phone, VirtualClock&) {
                                  phone.send({{"type", "failed"}, {"reason", "busy"}});
                              }},
                      EndCase{"disconnect", [](SimulatedPhone& phone, VirtualClock&) { phone.command({{"op", "close"}}); }},
                      EndCase{"timeout", [](SimulatedPhone&, VirtualClock& clock) { clock.advance(2s); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhoneMicServiceTest, ANewEndRunsTheWaitingCompletionInsteadOfDroppingIt) {
    makeService();
    const auto paired = pairPhone("Pixel");
    auto phone = connectPhone(paired, "Pixel");
    std::vector<std::string> completed;
    mic->end([&] { completed.push_back("first"); });
    mic->end([&] { completed.push_back("second"); });
    // The second call runs the first completion before it returns; the main thread has not run in
    // between.
    EXPECT_EQ(completed, std::vector<std::string>{"first"});
    // The second completion is left waiting with no answer from the phone, so the 2 s limit has to
    // release it.
    clock.advance(2s);
    mainThread.runUntilIdle();
    EXPECT_EQ(completed, (std::vector<std::string>{"first", "second"}));
    mic.reset();
    bool atOnce = false;
    makeService(); // no phone connected
    // With no phone connected there is nothing to wait for, so the completion runs inside the
    // call.
    mic->end([&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
}

TEST_F(PhoneMicServiceTest, OnlyTheCurrentPhonesAudioAndMessagesCount) {
    makeService();
    const auto anna = pairPhone("Anna");
    const auto ben = pairPhone("Ben");
    auto annaPhone = connectPhone(anna, "Anna");
    auto benPhone = connectPhone(ben, "Ben");
    EXPECT_EQ(until(*annaPhone, "closed").back()["reason"], "ended") << "the newer phone takes the place";
    EXPECT_EQ(mic->connectedID(), ben.first);
    // One call for Anna and one for Ben: taking over from another phone is announced like a first
    // connection.
    EXPECT_EQ(phoneReadyCalls, 2);

    // A phone pairing meanwhile coexists with the current one; its audio, end and dictionary are ignored.
    mic->startPairing();
    // It gets through the key exchange but sends no hello, so no question comes up and Ben stays
    // the current phone.
    SimulatedPhone pairing;
    pairing.connectWithCode(*mic->port(), heardCode());
    until(pairing, "ready");
    std::atomic<int> samples = 0;
    ASSERT_TRUE(mic->begin([&](const std::vector<float>& batch) { samples += int(batch.size()); }));
    pairing.send({{"type", "audio"}, {"samples", {0.1, 0.1, 0.1}}});
    pairing.send({{"type", "dictionary"}, {"payload", SimulatedPhone::base64("[]")}});
    pairing.send({{"type", "end"}});
    // Ben's message gives the test something to wait for. Had the pairing phone's \"[]\" been
    // accepted, it would show up in the list compared below.
    benPhone->send({{"type", "dictionary"}, {"payload", SimulatedPhone::base64("[1]")}});
    ASSERT_TRUE(runUntil([&] { return !dictionaries.empty(); }));
    EXPECT_EQ(dictionaries, std::vector<std::string>{"[1]"});
    EXPECT_EQ(samples, 0);

    mic->send("[2]");
    // The start sent by `begin` is still unread on Ben's side, so it has to be taken before the
    // dictionary message.
    EXPECT_EQ(until(*benPhone, "message").back()["message"]["type"], "start");
    const json sent = until(*benPhone, "message").back()["message"];
    EXPECT_EQ(sent["type"], "dictionary");
    EXPECT_EQ(SimulatedPhone::bytes(sent["payload"]), "[2]");

    mic->forget(mic->pairedPhones().front()); // Anna: not the connected one, still drops the connection
    EXPECT_FALSE(mic->connected());
    EXPECT_EQ(until(*benPhone, "closed").back()["reason"], "ended");
}

// A keyring waiting for its unlock prompt: allowing and forgetting return at once, the phone gets its key
// once the keychain took it, and a keychain that refuses ends the pairing with its reason.
TEST_F(PhoneMicServiceTest, TheKeychainIsChangedOffTheMainThreadWhenAPhoneIsAllowedOrForgotten) {
    makeService();
    // Slows down changes to the keychain, so the checks right after `answer` and `forget` can tell
    // a call that returns at once from one that waits.
    keychain->store.answerChangesAfter(1s);
    mic->startPairing();
    SimulatedPhone phone;
    ask(phone, heardCode(), "Pixel");
    mic->answer(true);
    // Asks the inner store directly, so this look at the keychain does not pass through the
    // counting wrapper.
    EXPECT_TRUE(keychain->store.accounts(PairedPhoneStore::keychainService)->empty()) << "the allow did not wait";
    EXPECT_TRUE(mic->phones().empty()) << "listed once the key is stored";
    json paired;
    for (const json& event : until(phone, "message"))
        if (event["event"] == "message") paired = event["message"];
    EXPECT_EQ(paired["type"], "paired");
    ASSERT_EQ(mic->phones().size(), 1u);
    EXPECT_EQ(keychain->store.accounts(PairedPhoneStore::keychainService)->size(), 1u);

    mic->forget(mic->pairedPhones().front());
    // The order is the reverse of allowing: a forgotten phone leaves the list at once and its key
    // follows, while an allowed one is listed only after its key is stored.
    EXPECT_TRUE(mic->phones().empty());
    EXPECT_EQ(keychain->store.accounts(PairedPhoneStore::keychainService)->size(), 1u) << "the forget did not wait";
    EXPECT_TRUE(runUntil([&] { return keychain->store.accounts(PairedPhoneStore::keychainService)->empty(); }));

    keychain->store.answerChangesAfter(0s);
    keychain->store.failWrites(7);
    // Lets the first pairing run out its last second, so the next one starts afresh.
    clock.advance(1s);
    mainThread.runUntilIdle();
    mic->startPairing();
    SimulatedPhone refused;
    ask(refused, heardCode(), "iPad");
    mic->answer(true);
    EXPECT_TRUE(runUntil([&] { return !mic->pairing(); }));
    EXPECT_EQ(mic->problem(), "Keychain error 7");
    EXPECT_TRUE(mic->phones().empty());
}

// The pairing ends when the keychain does not answer in time; a key that lands later is taken out
// again, as no phone has it and the list does not show it.
TEST_F(PhoneMicServiceTest, AKeyThatLandsAfterTheKeychainsLimitIsTakenOutAgain) {
    makeService();
    // The write succeeds, but half a second after the service has stopped waiting for it.
    keychain->store.answerChangesAfter(Keychain::writeTimeLimit + 500ms);
    mic->startPairing();
    SimulatedPhone phone;
    ask(phone, heardCode(), "Pixel");
    mic->answer(true);
    // The virtual clock is not moved here, so it is the keychain's own limit that ends the pairing
    // and not the 90 s one.
    ASSERT_TRUE(runUntil([&] { return !mic->pairing(); }));
    EXPECT_EQ(mic->problem(), Keychain::timedOut().description());

    // Removes the delay, so the change queued below answers promptly once its turn comes.
    keychain->store.answerChangesAfter(0s);
    bool later = false; // changes run one at a time: this one answers after the late key and its removal
    Keychain::changeInBackground([] {}, mainThread, [&](auto) { later = true; });
    ASSERT_TRUE(runUntil([&] { return later; }));
    EXPECT_TRUE(mic->phones().empty());
    EXPECT_TRUE(keychain->store.accounts(PairedPhoneStore::keychainService)->empty());
}

TEST_F(PhoneMicServiceTest, StandbyDecidesReadiness) {
    makeService();
    const auto paired = pairPhone("Pixel");
    auto phone = connectPhone(paired, "Pixel", 60s);
    EXPECT_TRUE(mic->ready());
    clock.advance(61s);
    // Neither a message nor the main thread is involved: readiness is worked out from the clock
    // when asked, and `begin` refuses for the same reason.
    EXPECT_FALSE(mic->ready());
    EXPECT_FALSE(mic->begin([](const std::vector<float>&) {}));
    // Only control characters and blanks, so the cleaned name is empty and \"iPhone\" takes its
    // place. The zero time means no standby, yet the phone stays connected.
    phone->send({{"type", "hello"}, {"name", "\x01 \t"}, {"until", 0}});
    ASSERT_TRUE(runUntil([&] { return mic->connected() == "iPhone"; }));
    EXPECT_FALSE(mic->standbyUntil());
}

TEST_F(PhoneMicServiceTest, AFloodOfIdleConnectionsIsCappedAndNeverReadsTheKeychainOnTheMainThread) {
    // Called on the spot, so the pairing done by a first service can be kept in a constant and
    // used against the second one.
    const auto paired = [&] {
        makeService();
        return pairPhone("Pixel");
    }();
    mic.reset();
    // Forgets the reads of the first service, so the count below covers only the one built next.
    keychain->reads = 0;
    makeService();
    mic->update(true);
    LogTail log;
    std::vector<std::shared_ptr<NetworkConnection>> flood;
    for (int i = 0; i < 40; ++i) {
        flood.push_back(Network::connect({"127.0.0.1", *mic->port()}, {}));
        flood.back()->start(mainThread, [](NetworkConnection::State, const std::string&) {});
    }
    // All 40 come from one address, so the limit per host applies: that many stay waiting and each
    // further one costs the oldest its place.
    ASSERT_TRUE(runUntil([&] { return count(log, droppedOldest) == 40 - int(PhoneMicService::maxPendingPerPeer); }));
    EXPECT_EQ(keychain->mainThreadReads, 0);
    EXPECT_EQ(keychain->reads, 1) << "one read of the list at start, none per connection";

    clock.advance(10s); // the waiting ones time out
    mainThread.runUntilIdle();
    auto phone = connectPhone(paired, "Pixel");
    EXPECT_TRUE(mic->ready());
    for (auto& connection : flood) connection->cancel();
}

// Hosts that keep idle connections open cannot keep a paired phone out: each host has only a few
// waiting connections, and past the service's cap the oldest waiting one goes, not the newcomer.
TEST_F(PhoneMicServiceTest, APairedPhoneGetsInDuringAFloodOfIdleConnections) {
    const auto paired = [&] {
        makeService();
        return pairPhone("Pixel");
    }();
    mic.reset();
    makeService();
    mic->update(true);
    LogTail log;
    IdleConnections flood;
    constexpr int hosts = 6, each = 8;
    for (int host = 2; host < 2 + hosts; ++host) flood.open("127.0.0." + std::to_string(host), *mic->port(), each);
    ASSERT_TRUE(runUntil([&] { return count(log, "phone mic: incoming connection") == hosts * each; }));
    // The drops are the 48 accepted minus those still waiting, so this says that exactly
    // `maxPending` are left.
    EXPECT_EQ(count(log, droppedOldest), hosts * each - int(PhoneMicService::maxPending));

    // The flood goes on from one more host while the phone connects.
    SimulatedPhone phone;
    phone.connect(*mic->port(), paired.first, paired.second);
    // Twice the service's whole cap, from a single host. If only the overall cap counted, this
    // many newcomers would push the phone out as the oldest; with a limit per host they displace
    // one another instead.
    flood.open("127.0.0.40", *mic->port(), 2 * int(PhoneMicService::maxPending));
    EXPECT_EQ(until(phone, "ready").back()["event"], "ready");
    phone.send({{"type", "hello"}, {"name", "Pixel"}, {"until", 0}});
    EXPECT_TRUE(runUntil([&] { return mic->connected() == "Pixel"; }));
}

TEST_F(PhoneMicServiceTest, AConnectionTheServiceEndsItselfStillReportsItsClose) {
    makeService();
    const auto paired = pairPhone("Pixel");
    auto phone = connectPhone(paired, "Pixel");
    LogTail log;
    mic->forget(mic->pairedPhones().front());
    EXPECT_FALSE(mic->connected());
    // The service has already let go of the connection, so `connected` is empty at once; the log
    // line comes later from the main thread and shows that the close is still followed to its end.
    EXPECT_TRUE(runUntil([&] { return log.contains("phone mic: connection closed (closed)"); }));
}

TEST_F(PhoneMicServiceTest, AConnectionAcceptedAsTheServiceGoesReachesNothingOfIt) {
    makeService();
    mic->update(true);
    LogTail log;
    IdleConnections late;
    late.open("127.0.0.1", *mic->port(), 1);
    // The listener hands the connection to the main thread, which has not run yet.
    for (int i = 0; i < 1000 && mainThread.pending() == 0; ++i) std::this_thread::sleep_for(10ms);
    // The loop above sleeps for up to 10 s without running the main thread, so the accepted
    // connection stays queued. If nothing were queued, the rest of the test would pass without
    // testing anything.
    ASSERT_GT(mainThread.pending(), 0u);
    mic.reset();
    // Runs the queued hand-over after the service is gone; it has to notice that and do nothing,
    // which the absent log line confirms.
    mainThread.runUntilIdle();
    EXPECT_FALSE(log.contains("phone mic: incoming connection"));
}

TEST_F(PhoneMicServiceTest, WithoutAnAvahiDaemonTheServiceStillListensAndSaysItIsNotAdvertised) {
    makeService();
    // The platform's advertiser in place of the recording one; no avahi-daemon runs in the tests.
    mic.reset();
    // Leaves `advertise` unset, so the platform's default is used; the tone still needs the test's
    // speaker for `heardCode`.
    PhoneMicService::Platform platform{mainThread, clock};
    platform.storeFile = folder / "phone-mic.json";
    platform.tonePlayer = [this](std::uint32_t code) {
        return std::make_unique<PairingTonePlayer>(code, 0.3f, nullptr, speaker.factory());
    };
    LogTail log;
    mic = std::make_unique<PhoneMicService>(std::move(platform));
    mic->update(true);
    ASSERT_TRUE(mic->port());
    // Matches only the beginning of the line, so the test does not depend on whatever detail
    // follows.
    auto notAdvertised = [&] {
        for (const std::string& line : log.messages())
            if (line.starts_with("phone mic: service not advertised")) return true;
        return false;
    };
    ASSERT_TRUE(runUntil(notAdvertised));
    const auto paired = [&] {
        mic->startPairing();
        SimulatedPhone phone;
        // The phone is given the port directly, so it can pair even though it could not have
        // discovered the service.
        phone.connectWithCode(*mic->port(), heardCode());
        return until(phone, "ready").back()["event"];
    }();
    EXPECT_EQ(paired, "ready");
}

TEST(PhoneMicClean, NamesAreCleanedOfControlsTrimmedAndShortened) {
    // Covers the fallback for names with nothing left, the removal of invisible format characters
    // from within a name, the cut from 50 to 40, and emoji with skin tones, which must come
    // through whole.
    const std::pair<std::string, std::string> cases[] = {
        {"Pixel 8", "Pixel 8"},
        {"  \n", "iPhone"},
        {"\x01\x7f", "iPhone"},
        {"A\u200dB\u202e", "AB"},
        {std::string(50, 'x'), std::string(40, 'x')},
        {"👍🏽👍🏽", "👍🏽👍🏽"},
    };
    for (const auto& [name, cleaned] : cases) EXPECT_EQ(PhoneMicService::clean(name), cleaned) << name;
    // Each of these characters takes three bytes in UTF-8, so 45 of them are 135 bytes. The limit
    // has to count characters: the 40 that remain still take 120 bytes.
    std::string long_;
    for (int i = 0; i < 45; ++i) long_ += "手";
    EXPECT_EQ(UnicodeText::characterCount(PhoneMicService::clean(long_)), 40u);
}

} // namespace
} // namespace tarvish
