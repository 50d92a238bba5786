/*
 * Lets a paired iPhone serve as this computer's microphone: it listens, pairs phones through a
 * played code, keeps one current phone and passes on its audio. A connection waits in pending_
 * until its key exchange is over, then becomes the pairing channel or the current one, depending
 * on the identity it used. States and messages are posted to the main thread, while key lookups
 * run on the queue and audio goes straight to the handler under the sink's lock. A recording runs
 * from begin to end and finishes with the phone's answer, a failure, a disconnect or a time limit.
 */
#include "Tarvish/Phone/PhoneMicService.h"

#include "TarvishCore/Pairing/LinkCrypto.h"
#include "TarvishCore/Platform/Keychain.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvish {

namespace {

// The identity a phone gives while it has no key of its own; a paired phone gives its id.
const std::string pairIdentity = "pair";

std::string pairingTimedOut() {
    return L10n::tr("没有手机来配对。确认手机上的Corvane正在「与 Mac 配对」，并放在这台电脑旁边。");
}

// Any 32-bit value but 0, uniformly.
std::uint32_t newPairingCode() {
    // Draws again on 0 instead of mapping it to another value, which would make that value twice
    // as likely.
    for (;;) {
        const std::string bytes = LinkCrypto::randomBytes(4);
        std::uint32_t code = 0;
        std::memcpy(&code, bytes.data(), 4);
        if (code != 0) return code;
    }
}

} // namespace

PhoneMicService::PhoneMicService(Platform platform)
    : platform_(std::move(platform)), store_(platform_.storeFile), keys_(std::make_shared<PhoneKeys>(queue_)) {
    store_.load();
    // Needs the store loaded first, as its list says which keys to read.
    keys_->load(store_.phones());
}

PhoneMicService::~PhoneMicService() {
    // Comes before the channels are cancelled, because their state changes are reported through
    // callbacks guarded by this lifetime.
    lifetime_.end();
    if (player_) player_->stop();
    advertiser_.reset();
    if (listener_) listener_->cancel();
    for (const Pending& pending : pending_) pending.channel->cancel();
    if (channel_) channel_->cancel();
    if (pairingChannel_) pairingChannel_->cancel();
    // The queue's destructor runs what is still queued (the closes among it) before its thread ends.
}

std::vector<PhoneMic::Phone> PhoneMicService::phones() const {
    std::vector<Phone> listed;
    for (const PairedPhone& phone : pairedPhones()) listed.push_back({phone.id, phone.name});
    return listed;
}

bool PhoneMicService::askingReplaces() const {
    // Only the name can be compared: the asking phone gets its id when the user allows it.
    return asking_ && std::ranges::any_of(pairedPhones(), [&](const PairedPhone& phone) { return phone.name == *asking_; });
}

bool PhoneMicService::ready() const {
    // A connection alone is not enough; the phone's hello has to bring a standby end that is still
    // ahead.
    return connected_ && standbyUntil_ && *standbyUntil_ > platform_.clock.now();
}

std::optional<std::uint16_t> PhoneMicService::port() const {
    return listener_ ? std::optional(listener_->port()) : std::nullopt;
}

// Listening.

void PhoneMicService::update(bool selected) {
    // Listening also goes on for a paired phone that is not the selected microphone, so that it
    // can connect before it is picked.
    if (selected || pairing_ || !pairedPhones().empty())
        startListening();
    else
        stopListening();
}

void PhoneMicService::startListening() {
    // A running listener is kept, so update and startPairing may both call this at any time.
    if (listener_) return;
    try {
        listener_ = platform_.listen();
    } catch (const NetworkError& error) {
        Log::info(std::string("phone mic: cannot listen: ") + error.what());
        // listener_ is still empty here, so the next call tries again.
        problem_ = error.description();
        notify();
        return;
    }
    const std::string macID = store_.macID();
    // The advertised service names the listener's port, so the listener has to exist before it.
    ServiceAdvertiser::Service service{"Corvane-" + macID.substr(0, 6), MicLink::serviceType, listener_->port(),
                                       {{"mac", macID}}};
    advertiser_ = platform_.advertise(service, [](const std::string& change) { Log::info("phone mic: service " + change); });
    listener_->start(platform_.mainThread, lifetime_.guard([this](std::shared_ptr<NetworkConnection> connection) {
        accept(std::move(connection));
    }));
    Log::info("phone mic: listener ready on port " + std::to_string(listener_->port()));
    Log::info("phone mic: listening");
}

void PhoneMicService::stopListening() {
    // The advertisement goes first, so that it does not point at a port already closed.
    advertiser_.reset();
    if (listener_) listener_->cancel();
    listener_.reset();
    dropCurrent();
}

void PhoneMicService::dropCurrent() {
    // channel_ is cleared before the channel reports its close, so closed() no longer takes it for
    // the current one. An end still waiting is then completed by its time limit.
    hangUp(channel_);
    channel_.reset();
    // Read before the resets below, so that observers hear only of a real change.
    const bool changes = connected_ || standbyUntil_ || connectedID_;
    connected_.reset();
    connectedID_.reset();
    standbyUntil_.reset();
    if (changes) notify();
}

// Connections.

void PhoneMicService::accept(std::shared_ptr<NetworkConnection> connection) {
    Log::info("phone mic: incoming connection");
    const std::string peer = connection->peerAddress();
    // Makes room before the new connection is added at the end of this method.
    dropOldestPendingBeyondCaps(peer);
    // Without a running pairing there is no code, and the pairing identity finds no key.
    std::optional<std::string> pairingKey = pairingCode_ ? std::optional(MicLink::pairingKey(*pairingCode_)) : std::nullopt;
    // Runs on the queue: the pairing key as it was at this moment, and the paired keys the queue holds.
    MicChannel::KeyLookup lookup = [keys = keys_, pairingKey](const std::string& identity) -> std::optional<std::string> {
        return identity == pairIdentity ? pairingKey : keys->find(identity);
    };
    auto channel = MicChannel::mac(std::move(connection), std::move(lookup), queue_);
    // The callbacks are stored in the channel itself; a shared_ptr in them would form a cycle and
    // keep the channel alive for good.
    std::weak_ptr<MicChannel> weakChannel = channel;
    MainThreadExecutor& mainThread = platform_.mainThread;
    auto stateChanged = lifetime_.guard([this, weakChannel](const MicChannel::State& changed) {
        if (auto channel = weakChannel.lock()) state(changed, channel);
    });
    auto messageCame = lifetime_.guard([this, weakChannel](const MicLink::Message& came) {
        if (auto channel = weakChannel.lock()) message(came, channel);
    });
    channel->onState = [stateChanged, &mainThread](const MicChannel::State& state) {
        mainThread.post([stateChanged, state]() mutable { stateChanged(state); });
    };
    // Audio skips the main thread: samples are decoded where they arrive, and those of a channel
    // other than the one being recorded are dropped. The handler is copied under the lock but
    // called outside it, so a slow one does not hold up begin or finishEnd. A call already under
    // way can therefore still be running just after finishEnd has cleared the sink.
    channel->onMessage = [messageCame, weakChannel, &mainThread, sink = sink_](const MicLink::Message& message) {
        if (const auto* audio = std::get_if<MicLink::Audio>(&message)) {
            std::vector<float> samples = MicLink::samples(audio->pcm);
            AudioHandler handler;
            {
                std::lock_guard lock(sink->lock);
                if (sink->channel == weakChannel.lock().get()) handler = sink->handler;
            }
            if (handler) handler(std::move(samples));
            return;
        }
        mainThread.post([messageCame, message]() mutable { messageCame(message); });
    };
    // Looks the channel up again when the time is over, since only a connection still waiting may
    // be hung up. The timer is kept in the pending entry and goes when state() erases that.
    auto limit = after(handshakeLimit, [this, weakChannel] {
        auto channel = weakChannel.lock();
        auto waiting = std::ranges::find_if(pending_, [&](const Pending& entry) { return entry.channel == channel; });
        if (!channel || waiting == pending_.end()) return;
        Log::info("phone mic: handshake timed out");
        hangUp(channel);
        pending_.erase(waiting);
    });
    pending_.push_back({channel, peer, std::move(limit)});
    // Started last, when the callbacks are set and the entry is in pending_.
    channel->start();
}

void PhoneMicService::dropOldestPendingBeyondCaps(const std::string& peer) {
    // The limit per peer is tested first and costs that peer its own oldest connection, so one at
    // its limit does not push out the others. New entries are added at the back, so the first
    // match is the oldest.
    const auto fromPeer = [&](const Pending& entry) { return entry.peer == peer; };
    auto oldest = pending_.end();
    if (std::ranges::count_if(pending_, fromPeer) >= std::ptrdiff_t(maxPendingPerPeer))
        oldest = std::ranges::find_if(pending_, fromPeer);
    else if (pending_.size() >= maxPending)
        oldest = pending_.begin();
    if (oldest == pending_.end()) return;
    Log::info("phone mic: too many connections waiting for their key exchange, dropped the oldest");
    hangUp(oldest->channel);
    pending_.erase(oldest);
}

void PhoneMicService::hangUp(const std::shared_ptr<MicChannel>& channel) {
    if (!channel) return;
    // Keeps the channel alive until its close has been reported: the callbacks hold it weakly and
    // would otherwise find nothing. state() takes it out again.
    closing_.push_back(channel);
    channel->cancel();
}

void PhoneMicService::state(const MicChannel::State& state, const std::shared_ptr<MicChannel>& channel) {
    if (state.kind == MicChannel::State::Kind::connecting) return;
    // Ready or closed, the key exchange is over, so the entry and its time limit go.
    std::erase_if(pending_, [&](const Pending& entry) { return entry.channel == channel; });
    if (state.kind == MicChannel::State::Kind::ready)
        ready(channel);
    else {
        closed(state.reason, channel);
        std::erase(closing_, channel);
    }
}

void PhoneMicService::ready(const std::shared_ptr<MicChannel>& channel) {
    // Lets closed() tell a failed key exchange from the end of a working connection. The pointer
    // serves only as a key and is taken out when the channel closes.
    readyChannels_.insert(channel.get());
    const std::string identity = channel->peerIdentity().value_or("");
    if (identity == pairIdentity) {
        if (asking_) {
            // The user is reading the earlier phone's question; it is not swapped for another phone's
            // under their eyes.
            Log::info("phone mic: another phone tried to pair while one was asking, refused it");
            hangUp(channel);
            return;
        }
        // A phone that has connected for pairing but not yet sent its name gives way to the newer
        // one.
        hangUp(pairingChannel_);
        pairingChannel_ = channel;
        return;
    }
    // The latest paired phone to connect becomes the current one, whether it is the same phone
    // again or another.
    if (channel_ != channel) hangUp(channel_);
    channel_ = channel;
    auto listed = std::ranges::find_if(pairedPhones(), [&](const PairedPhone& phone) { return phone.id == identity; });
    // The fallback covers a phone that left the list while it was connecting. Its hello replaces
    // either name.
    connected_ = listed != pairedPhones().end() ? listed->name : "iPhone";
    connectedID_ = identity;
    // An earlier connection's standby does not carry over; the phone has to announce it again in
    // its hello.
    standbyUntil_.reset();
    Log::info("phone mic: phone connected");
    notify();
    if (onPhoneReady) onPhoneReady();
}

void PhoneMicService::closed(const std::string& reason, const std::shared_ptr<MicChannel>& channel) {
    Log::info("phone mic: connection closed (" + reason + ")");
    const bool wasReady = readyChannels_.erase(channel.get()) > 0;
    // A pairing connection that closes without ever becoming ready counts as a failed try at the
    // code. The one that reaches maxFailedPairings ends the pairing, and the next pairing draws a
    // new code.
    if (!wasReady && pairing_ && channel->peerIdentity() == pairIdentity) {
        if (++failedPairings_ >= maxFailedPairings) {
            Log::info("phone mic: too many failed pairing attempts, stopped pairing");
            stopPairing();
            problem_ = L10n::tr("配对失败次数过多，已停止。请重新开始配对。");
            notify();
        }
    }
    // A channel that was replaced or dropped earlier matches neither this test nor the one below,
    // so its late close leaves the current phone and the pairing alone.
    if (channel == channel_) {
        channel_.reset();
        connected_.reset();
        connectedID_.reset();
        standbyUntil_.reset();
        Log::info("phone mic: phone disconnected (" + reason + ")");
        notify();
        // The phone can no longer answer the stop, so the waiting caller is told now and not at
        // the time limit.
        if (onEnd_) finishEnd();
    }
    if (channel == pairingChannel_) {
        pairingChannel_.reset();
        asking_.reset();
        notify();
    }
}

void PhoneMicService::message(const MicLink::Message& message, const std::shared_ptr<MicChannel>& channel) {
    // Messages are posted, so one may arrive after its channel has been replaced; it is then
    // ignored.
    const bool current = channel == channel_;
    if (const auto* hello = std::get_if<MicLink::Hello>(&message)) {
        if (hello->name.empty()) return;
        if (channel == pairingChannel_) {
            asking_ = clean(hello->name);
            notify();
            platform_.activate();
        } else if (current) {
            connected_ = clean(hello->name);
            // Far-off or non-finite ends are not times the clock can hold.
            if (std::isfinite(hello->standbyUntil) && hello->standbyUntil > 0 && hello->standbyUntil < 1e11)
                standbyUntil_ = Clock::TimePoint{} + std::chrono::duration_cast<Clock::Duration>(
                                                         std::chrono::duration<double>(hello->standbyUntil));
            else
                standbyUntil_.reset();
            notify();
        }
    } else if (const auto* failed = std::get_if<MicLink::Failed>(&message)) {
        if (!current) return;
        Log::info("phone mic: phone could not record: " + failed->reason);
        if (onFailed) onFailed(failed->reason);
        // Completes only an end already asked for; before that, onFailed alone carries the news.
        if (onEnd_) finishEnd();
    } else if (const auto* dictionary = std::get_if<MicLink::Dictionary>(&message)) {
        if (current && onDictionary) onDictionary(dictionary->payload);
    } else if (std::holds_alternative<MicLink::End>(message)) {
        // Clears the sink even when no end was asked for, so a phone can finish a recording by
        // itself.
        if (current) finishEnd();
    }
}

// The phone chooses this name and the user reads it in the question. Control and format characters
// go before the trimming, so that spaces behind them are trimmed too. A name with nothing left
// becomes "iPhone", and a long one is cut at 40.
std::string PhoneMicService::clean(const std::string& name) {
    std::u32string kept;
    for (char32_t scalar : UnicodeText::scalars(name))
        if (!UnicodeText::isControlOrFormat(scalar)) kept += scalar;
    const std::string text = UnicodeText::utf8(kept);
    const std::string_view trimmed = UnicodeText::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty()) return "iPhone";
    return std::string(UnicodeText::prefix(trimmed, 40));
}

// Pairing.

void PhoneMicService::startPairing() {
    // Ends an earlier pairing first, so that its code, tone, question and timers do not run on
    // into this one.
    stopPairing();
    // Set before listening starts, because accept derives the pairing key from the code at the
    // moment a connection comes in.
    pairingCode_ = newPairingCode();
    pairing_ = true;
    failedPairings_ = 0;
    problem_.reset();
    notify();
    // Comes before the tone, so that a phone can connect as soon as it has heard the code.
    startListening();
    auto player = platform_.tonePlayer(*pairingCode_);
    try {
        player->start();
    } catch (const UserFacingError& error) {
        problem_ = error.description();
        stopPairing();
        notify();
        return;
    }
    // Kept only after a successful start, so the failure path above has no player to stop.
    player_ = std::move(player);
    Log::info("phone mic: pairing (playing the code)");
    pairingTimeout_ = after(pairingLimit, [this] {
        stopPairing();
        problem_ = pairingTimedOut();
        notify();
    });
}

void PhoneMicService::stopPairing() {
    // Each step copes with having nothing to undo, so this may be called when no pairing runs. The
    // problem text and the listener are left as they are.
    if (player_) player_->stop();
    player_.reset();
    pairingTimeout_.reset();
    afterAllowTimer_.reset();
    pairingCode_.reset();
    pairing_ = false;
    asking_.reset();
    hangUp(pairingChannel_);
    pairingChannel_.reset();
    notify();
}

void PhoneMicService::answer(bool accept) {
    // A button pressed after the phone has hung up finds no question and does nothing.
    if (!pairingChannel_ || !asking_) return;
    const std::string name = *asking_;
    // Cleared before the key is stored, so a second press in the meantime is ignored by the test
    // above.
    asking_.reset();
    if (!accept) {
        stopPairing();
        return;
    }
    // The key goes into the keychain off the main thread; the phone waits for the answer meanwhile.
    const PairedPhoneStore::Added added = PairedPhoneStore::newPhone(name);
    // A key that lands after the time limit ended the pairing is taken out again: no phone has it.
    Keychain::changeInBackground(
        [added] { PairedPhoneStore::storeKey(added); }, platform_.mainThread,
        lifetime_.guard([this, added, channel = pairingChannel_](std::optional<KeychainError> error) {
            keyStored(added, channel, error);
        }),
        Keychain::writeTimeLimit, [id = added.phone.id] { Keychain::remove(PairedPhoneStore::keychainService, id); });
}

void PhoneMicService::keyStored(const PairedPhoneStore::Added& added, const std::shared_ptr<MicChannel>& channel,
                                const std::optional<KeychainError>& error) {
    // channel is the one that was asking when the user answered; stopPairing or a newer phone may
    // have changed pairingChannel_ since.
    if (channel != pairingChannel_) {
        // The pairing ended while the keychain took its time: the phone never got the key.
        if (!error) removeKeys({added.phone.id});
        return;
    }
    if (error) {
        problem_ = error->description();
        stopPairing();
        return;
    }
    removeKeys(store_.list(added.phone));
    // Posted to the queue ahead of the message that gives the phone its key, so the map has the
    // key before the phone can connect with it.
    keys_->listChanged(store_.phones(), std::pair(added.phone.id, added.key));
    const std::string hostName = platform_.hostName ? platform_.hostName() : std::string();
    sendOnQueue(pairingChannel_, MicLink::Paired{added.key, store_.macID(), hostName.empty() ? "Mac" : hostName});
    Log::info("phone mic: paired a phone");
    notify();
    // stopPairing hangs up the channel, so it waits a while to let the message above reach the
    // phone.
    afterAllowTimer_ = after(afterAllow, [this] { stopPairing(); });
}

void PhoneMicService::removeKeys(std::vector<std::string> ids) {
    if (ids.empty()) return;
    Keychain::changeInBackground(
        [ids] {
            for (const std::string& id : ids) Keychain::remove(PairedPhoneStore::keychainService, id);
        },
        platform_.mainThread,
        [](std::optional<KeychainError> error) {
            if (error) Log::info("phone mic: a removed phone's key is still in the keychain (" + error->description() + ")");
        });
}

void PhoneMicService::forget(const PairedPhone& phone) {
    const std::string id = phone.id; // the phone may be the store's own entry, which unlist erases
    store_.unlist(id);
    removeKeys({id});
    // The list no longer holds the phone, so its key leaves the map and a new connection under its
    // id finds none.
    keys_->listChanged(store_.phones());
    notify();
    dropCurrent();
}

// Recording.

bool PhoneMicService::begin(AudioHandler onAudio) {
    if (!ready() || !channel_) return false;
    {
        // Filled before the start message goes out, so the first samples already find their
        // handler. A refused begin leaves the sink untouched.
        std::lock_guard lock(sink_->lock);
        sink_->handler = std::move(onAudio);
        sink_->channel = channel_.get();
    }
    sendOnQueue(channel_, MicLink::Start{});
    return true;
}

void PhoneMicService::end(std::function<void()> completion) {
    if (!channel_) {
        if (completion) completion();
        return;
    }
    // An earlier end still waiting is completed now, with what has arrived, so that its caller does
    // not wait for ever.
    if (onEnd_) finishEnd();
    onEnd_ = std::move(completion);
    // The sink stays in place after the stop is sent, so samples still on their way reach the
    // handler until finishEnd.
    sendOnQueue(channel_, MicLink::Stop{});
    endTimeout_ = after(endLimit, [this] {
        Log::info("phone mic: no end from the phone within 2 s");
        finishEnd();
    });
}

void PhoneMicService::finishEnd() {
    endTimeout_.reset();
    {
        std::lock_guard lock(sink_->lock);
        sink_->handler = nullptr;
        sink_->channel = nullptr;
    }
    // Moved out before the call, so the completion may itself begin or end a recording without
    // meeting its own entry. A moved-from std::function has no specified content, hence the
    // explicit null.
    auto completion = std::move(onEnd_);
    onEnd_ = nullptr;
    if (completion) completion();
}

void PhoneMicService::send(const std::string& dictionary) {
    if (channel_) sendOnQueue(channel_, MicLink::Dictionary{dictionary});
}

std::unique_ptr<Timer> PhoneMicService::after(Clock::Duration delay, Task action) {
    // Callers keep the returned timer and reset it to call the action off.
    return platform_.clock.schedule(delay, false, platform_.mainThread, lifetime_.guard(std::move(action)));
}

void PhoneMicService::sendOnQueue(const std::shared_ptr<MicChannel>& channel, MicLink::Message message) {
    // The task shares ownership of the channel, so the object is still there if the service drops
    // it before the task runs.
    queue_.post([channel, message = std::move(message)] { channel->send(message); });
}

} // namespace tarvish
