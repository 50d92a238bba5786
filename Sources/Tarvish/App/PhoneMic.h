#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// The paired phone as the application's microphone: it listens for paired phones, records from the
// one that is ready and exchanges the dictionary with it. The application model owns the one service
// of the process and uses it from the GUI thread; every callback is called on that thread.
class PhoneMic {
public:
    struct Phone {
        std::string id;
        std::string name;
        bool operator==(const Phone&) const = default;
    };

    virtual ~PhoneMic() = default;

    // A paired phone's encrypted channel is open and it can record now.
    virtual bool ready() const = 0;
    // The name of the connected phone; nothing while none is connected.
    virtual std::optional<std::string> connected() const = 0;
    // The paired phones, in pairing order.
    virtual std::vector<Phone> phones() const = 0;

    // Listens while the phone is the chosen microphone, a pairing runs or any phone is paired.
    virtual void update(bool selected) = 0;

    // Starts a recording on the ready phone; `onAudio` receives 16 kHz mono samples on any thread.
    // Returns false when no phone can record.
    virtual bool begin(std::function<void(std::vector<float>)> onAudio) = 0;
    // Ends the recording; `completion` runs once the phone has sent what it still held.
    virtual void end(std::function<void()> completion) = 0;

    // Sends a dictionary payload when a channel exists; otherwise does nothing.
    virtual void send(const std::string& dictionary) = 0;

    std::function<void()> onPhoneReady;
    std::function<void(const std::string& payload)> onDictionary;
    // A phone recording could not go on; the text is the phone's reason.
    std::function<void(const std::string& reason)> onFailed;
    // `phones()` or `connected()` changed.
    std::function<void()> onChange;
};

} // namespace tarvish
