#pragma once

#include "TarvishCore/Pairing/PairedPhoneStore.h"
#include "TarvishCore/Support/Executor.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// The long-term keys of the paired phones, as the key exchange on the channel queue needs them. The
// keychain is read once when the list is loaded, on the queue, never on the main thread and never per
// connection; later changes of the list edit the map with keys already known. Every change is posted
// to the queue, and lookups run there, so the map is touched on the queue only.
class PhoneKeys : public std::enable_shared_from_this<PhoneKeys> {
public:
    explicit PhoneKeys(Executor& queue) : queue_(queue) {}

    // Reads the keys of `phones` from the keychain. A phone whose key cannot be read is left out.
    void load(std::vector<PairedPhone> phones);
    // The list changed: keys of phones no longer listed go, and a newly paired phone brings its key.
    void listChanged(std::vector<PairedPhone> phones, std::optional<std::pair<std::string, std::string>> added = {});

    // On the queue only.
    std::optional<std::string> find(const std::string& id) const;

private:
    Executor& queue_;
    std::map<std::string, std::string> keys_;
};

} // namespace tarvish
