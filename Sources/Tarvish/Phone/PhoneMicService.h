#pragma once

#include "Tarvish/App/PhoneMic.h"
#include "Tarvish/Phone/PhoneKeys.h"
#include "TarvishCore/Pairing/MicChannel.h"
#include "TarvishCore/Pairing/PairedPhoneStore.h"
#include "TarvishCore/Pairing/PairingTonePlayer.h"
#include "TarvishCore/Platform/Keychain.h"
#include "TarvishCore/Platform/NetworkConnection.h"
#include "TarvishCore/Platform/ServiceAdvertiser.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Lifetime.h"
#include "TarvishCore/Support/Observers.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvish {

// The paired phone as the computer's microphone. It listens for the phone (advertised on the local
// network) while the phone is the chosen microphone, a pairing runs or any phone is paired; pairs a
// new phone by a code played as a tone and the user's consent; keeps the one current phone with its
// standby; starts and stops the phone's recording and hands its audio over; and carries the dictionary
// both ways. Its state and operations belong to the main thread; every channel runs on one serial
// queue, and phone audio is delivered there.
class PhoneMicService final : public PhoneMic {
public:
    using AudioHandler = std::function<void(std::vector<float> samples)>;

    // What the service runs on; tests put doubles here.
    struct Platform {
        MainThreadExecutor& mainThread;
        Clock& clock;
        std::filesystem::path storeFile = PairedPhoneStore::defaultFile();
        std::function<std::unique_ptr<NetworkListener>()> listen = [] { return Network::listen(MicChannel::parameters()); };
        ServiceAdvertiser::Factory advertise = ServiceAdvertiser::advertise;
        // The player of the pairing tone for a code, on the built-in speaker.
        std::function<std::unique_ptr<PairingTonePlayer>(std::uint32_t code)> tonePlayer;
        // Brings the application to the front, so that the user sees a phone's question.
        std::function<void()> activate = [] {};
        // The computer's name as the phone shows it; empty gives "Mac".
        std::function<std::string()> hostName;
    };

    // Loads the paired phones; does not listen yet (see update()).
    explicit PhoneMicService(Platform platform);
    ~PhoneMicService() override;
    PhoneMicService(const PhoneMicService&) = delete;
    PhoneMicService& operator=(const PhoneMicService&) = delete;

    // Published state; `changed` (and `onChange`) are told after each change.
    const std::vector<PairedPhone>& pairedPhones() const { return store_.phones(); }
    std::vector<Phone> phones() const override;
    // The display name of the phone on the current channel.
    std::optional<std::string> connected() const override { return connected_; }
    // Which paired phone that is (its id), so that only its row shows a standby.
    const std::optional<std::string>& connectedID() const { return connectedID_; }
    // When the connected phone's standby ends, as it announced.
    const std::optional<Clock::TimePoint>& standbyUntil() const { return standbyUntil_; }
    bool pairing() const { return pairing_; }
    // The cleaned name of a phone that completed the pairing key exchange and waits for the answer.
    const std::optional<std::string>& asking() const { return asking_; }
    // The asking phone has the name of a paired phone, which allowing replaces.
    bool askingReplaces() const;
    // The last problem, as the user reads it; cleared when a pairing starts.
    const std::optional<std::string>& problem() const { return problem_; }
    Observers<> changed;

    // A phone is connected and its standby lies ahead.
    bool ready() const override;

    // Listens while `selected` (the phone is the chosen microphone), a pairing runs or a phone is
    // paired; otherwise stops listening.
    void update(bool selected) override;
    void startPairing();
    void stopPairing();
    void answer(bool accept);
    void forget(const PairedPhone& phone);

    // Starts the current phone's recording; its audio reaches `onAudio` on the channel queue. False
    // when no phone is ready.
    bool begin(AudioHandler onAudio) override;
    // Stops the recording. `completion` runs once on the main thread: at once without a phone, else
    // at the phone's end or failure, its disconnection, or after 2 s.
    void end(std::function<void()> completion) override;
    void send(const std::string& dictionary) override;

    // Control characters removed, trimmed, at most 40 characters; "iPhone" when nothing is left.
    static std::string clean(const std::string& name);

    // Limits of the service.
    static constexpr auto handshakeLimit = std::chrono::seconds(10);
    static constexpr auto pairingLimit = std::chrono::seconds(90);
    static constexpr auto afterAllow = std::chrono::seconds(1);
    static constexpr auto endLimit = std::chrono::seconds(2);
    static constexpr int maxFailedPairings = 5;
    // Connections that have not finished their key exchange, from one address and from all. Past
    // either cap the oldest waiting connection (of that address, or of all) is dropped, so that a flood
    // of idle connections cannot pile up work or timers, nor keep a phone that connects now out.
    static constexpr std::size_t maxPendingPerPeer = 4;
    static constexpr std::size_t maxPending = 16;

    // The port being listened on, for tests and the log.
    std::optional<std::uint16_t> port() const;

private:
    // Where the channel queue finds the handler of the running recording.
    struct AudioSink {
        std::mutex lock;
        AudioHandler handler;
        const MicChannel* channel = nullptr; // whose audio the handler wants
    };
    struct Pending {
        std::shared_ptr<MicChannel> channel;
        std::string peer;
        std::unique_ptr<Timer> limit;
    };

    void startListening();
    void stopListening();
    void accept(std::shared_ptr<NetworkConnection> connection);
    // Makes room for one more waiting connection from `peer`.
    void dropOldestPendingBeyondCaps(const std::string& peer);
    // Ends a channel the service lets go, and holds it until its close has been handled.
    void hangUp(const std::shared_ptr<MicChannel>& channel);
    void state(const MicChannel::State& state, const std::shared_ptr<MicChannel>& channel);
    void message(const MicLink::Message& message, const std::shared_ptr<MicChannel>& channel);
    void ready(const std::shared_ptr<MicChannel>& channel);
    void closed(const std::string& reason, const std::shared_ptr<MicChannel>& channel);
    void dropCurrent();
    void finishEnd();
    // The keychain's answer to storing the key of a phone the user allowed on `channel`.
    void keyStored(const PairedPhoneStore::Added& added, const std::shared_ptr<MicChannel>& channel,
                   const std::optional<KeychainError>& error);
    // Removes the keys of phones no longer listed, off the main thread.
    void removeKeys(std::vector<std::string> ids);
    // A time limit on the main thread that does nothing once the service is gone.
    std::unique_ptr<Timer> after(Clock::Duration delay, Task action);
    void sendOnQueue(const std::shared_ptr<MicChannel>& channel, MicLink::Message message);
    void notify() {
        changed.notify();
        if (onChange) onChange();
    }

    Platform platform_;
    // Declared first so that it outlives every channel.
    SerialQueue queue_{"corvane.phone-mic"};
    PairedPhoneStore store_;
    std::shared_ptr<PhoneKeys> keys_;
    std::optional<std::string> connected_;
    std::optional<std::string> connectedID_;
    std::optional<Clock::TimePoint> standbyUntil_;
    bool pairing_ = false;
    std::optional<std::string> asking_;
    std::optional<std::string> problem_;

    std::unique_ptr<NetworkListener> listener_;
    std::unique_ptr<ServiceAdvertiser> advertiser_;
    std::shared_ptr<MicChannel> channel_;
    std::shared_ptr<MicChannel> pairingChannel_;
    std::vector<Pending> pending_; // oldest first
    std::vector<std::shared_ptr<MicChannel>> closing_;
    std::optional<std::uint32_t> pairingCode_;
    std::unique_ptr<PairingTonePlayer> player_;
    std::unique_ptr<Timer> pairingTimeout_;
    std::unique_ptr<Timer> afterAllowTimer_;
    int failedPairings_ = 0;
    std::set<const MicChannel*> readyChannels_;
    std::shared_ptr<AudioSink> sink_ = std::make_shared<AudioSink>();
    std::function<void()> onEnd_;
    std::unique_ptr<Timer> endTimeout_;
    // Lets hops from the channel queue find out that the service is gone.
    Lifetime lifetime_;
};

} // namespace tarvish
