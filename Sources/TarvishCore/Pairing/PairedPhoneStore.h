#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish {

// A phone that may connect to this Mac.
struct PairedPhone {
    // 16 lower-case hexadecimal digits derived from the phone's key: also the identity the phone
    // announces on the link and the keychain account of its key.
    std::string id;
    // The display name the phone announced when it was paired, as the phone microphone service cleaned it.
    std::string name;
    bool operator==(const PairedPhone&) const = default;
};

// Which phones may connect to this Mac: this Mac's identifier and the paired phones in a small JSON
// file ("phone-mic.json" in the application's support folder, 0600), and one long-term key per phone
// in the keychain, never in the file. Used on the main thread only.
class PairedPhoneStore {
public:
    static constexpr const char* keychainService = "Corvane iPhone microphone";

    // The store's file; its folder is not created here.
    explicit PairedPhoneStore(std::filesystem::path file);
    static std::filesystem::path defaultFile();

    // Reads the file. Without one, a new Mac identifier is made and saved. A file that exists but
    // cannot be read or is not valid leaves a new identifier and no phones in memory, is logged, and is
    // kept as it is: it is never replaced by an empty list, and the keys of its phones stay.
    void load();

    const std::string& macID() const { return macID_; }
    // In the order of pairing.
    const std::vector<PairedPhone>& phones() const { return phones_; }

    // The phone identifier of a key: the first 8 bytes of its SHA-256, in hexadecimal.
    static std::string identity(std::string_view key);

    // The keys of the listed phones by identifier, read from the keychain now. A phone whose key cannot
    // be read or is not Base64 is left out.
    std::map<std::string, std::string> keyMap() const;
    // The same for any list of phones; any thread may call it.
    static std::map<std::string, std::string> keysOf(const std::vector<PairedPhone>& phones);

    struct Added {
        PairedPhone phone;
        std::string key; // its new 32-byte long-term key
    };
    // Pairs a phone named `name`: newPhone, storeKey, then list. Throws KeychainError when the key
    // cannot be stored; nothing changes then.
    Added add(const std::string& name);
    // Removes the phone's key and every entry with its identifier, then saves.
    void forget(const std::string& id);

    // The steps of a pairing, for a caller that keeps the keychain off its thread. A new phone named
    // `name` and its key; nothing is stored.
    static Added newPhone(const std::string& name);
    // Puts the new phone's key into the keychain; any thread may call it. Throws KeychainError.
    static void storeKey(const Added& added);
    // Lists the phone at the end in place of any phone of the same name and saves; returns the
    // identifiers of those it replaced, whose keys the caller removes.
    std::vector<std::string> list(const PairedPhone& phone);
    // Takes every entry with this identifier off the list and saves; the caller removes its key.
    void unlist(const std::string& id);

private:
    void save();

    std::filesystem::path file_;
    std::string macID_;
    std::vector<PairedPhone> phones_;
    bool keepingUnreadableFile_ = false;
};

} // namespace tarvish
