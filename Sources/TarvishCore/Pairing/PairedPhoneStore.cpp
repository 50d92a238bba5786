#include "TarvishCore/Pairing/PairedPhoneStore.h"

#include "TarvishCore/Pairing/LinkCrypto.h"
#include "TarvishCore/Pairing/MicLink.h"
#include "TarvishCore/Platform/Keychain.h"
#include "TarvishCore/Platform/StandardFolders.h"
#include "TarvishCore/Support/AppName.h"
#include "TarvishCore/Support/Base64.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/UUID.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarvish {

namespace {

using nlohmann::json;

struct Content {
    std::string macID;
    std::vector<PairedPhone> phones;
};

// The file's content when every required key is there with its type; other keys are ignored.
std::optional<Content> parse(const std::string& text) {
    const json document = json::parse(text, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    auto macID = document.find("macID");
    auto phones = document.find("phones");
    if (macID == document.end() || !macID->is_string() || phones == document.end() || !phones->is_array())
        return std::nullopt;
    Content content{macID->get<std::string>(), {}};
    for (const json& phone : *phones) {
        if (!phone.is_object()) return std::nullopt;
        auto id = phone.find("id");
        auto name = phone.find("name");
        if (id == phone.end() || !id->is_string() || name == phone.end() || !name->is_string()) return std::nullopt;
        content.phones.push_back({id->get<std::string>(), name->get<std::string>()});
    }
    return content;
}

} // namespace

PairedPhoneStore::PairedPhoneStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path PairedPhoneStore::defaultFile() {
    return StandardFolders::current().supportFolder(AppName::folder) / "phone-mic.json";
}

void PairedPhoneStore::load() {
    std::error_code error;
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(file_, error));
    const bool missing = !exists && (!error || error == std::errc::no_such_file_or_directory);
    if (!missing) {
        const std::optional<std::string> text = Files::read(file_);
        if (std::optional<Content> content = text ? parse(*text) : std::nullopt) {
            macID_ = std::move(content->macID);
            phones_ = std::move(content->phones);
            return;
        }
        // The paired phones may still be in there (a read that failed for a while, an edit gone
        // wrong): the file stays until a pairing replaces it.
        Log::info(std::string("phone mic: cannot read ") + (text ? "the content of " : "") + file_.string() +
                  "; keeping it and starting without paired phones");
        keepingUnreadableFile_ = true;
    }
    macID_ = randomUUIDString();
    phones_.clear();
    save();
}

std::string PairedPhoneStore::identity(std::string_view key) {
    static const char digits[] = "0123456789abcdef";
    const std::string digest = LinkCrypto::sha256(key);
    std::string id;
    for (char byte : std::string_view(digest).substr(0, 8)) {
        id += digits[static_cast<std::uint8_t>(byte) >> 4];
        id += digits[static_cast<std::uint8_t>(byte) & 15];
    }
    return id;
}

std::map<std::string, std::string> PairedPhoneStore::keyMap() const { return keysOf(phones_); }

std::map<std::string, std::string> PairedPhoneStore::keysOf(const std::vector<PairedPhone>& phones) {
    std::map<std::string, std::string> keys;
    for (const PairedPhone& phone : phones) {
        try {
            const std::optional<std::string> stored = Keychain::read(keychainService, phone.id);
            const std::optional<std::string> key = stored ? Base64::decode(*stored) : std::nullopt;
            if (key) keys.emplace(phone.id, *key);
        } catch (const KeychainError&) {
            // This phone cannot connect until its key can be read again.
        }
    }
    return keys;
}

PairedPhoneStore::Added PairedPhoneStore::add(const std::string& name) {
    const Added added = newPhone(name);
    storeKey(added);
    for (const std::string& replaced : list(added.phone)) Keychain::remove(keychainService, replaced);
    return added;
}

void PairedPhoneStore::forget(const std::string& id) {
    Keychain::remove(keychainService, id);
    unlist(id);
}

PairedPhoneStore::Added PairedPhoneStore::newPhone(const std::string& name) {
    const std::string key = MicLink::newKey();
    return {PairedPhone{identity(key), name}, key};
}

void PairedPhoneStore::storeKey(const Added& added) {
    Keychain::write(Base64::encode(added.key), keychainService, added.phone.id);
}

std::vector<std::string> PairedPhoneStore::list(const PairedPhone& phone) {
    // Two phones announcing one name cannot both stay paired: the newer one takes the place.
    std::vector<std::string> replaced;
    for (const PairedPhone& listed : phones_)
        if (listed.name == phone.name) replaced.push_back(listed.id);
    std::erase_if(phones_, [&](const PairedPhone& listed) { return listed.name == phone.name; });
    phones_.push_back(phone);
    save();
    return replaced;
}

void PairedPhoneStore::unlist(const std::string& id) {
    std::erase_if(phones_, [&](const PairedPhone& listed) { return listed.id == id; });
    save();
}

void PairedPhoneStore::save() {
    if (keepingUnreadableFile_ && phones_.empty()) return;
    json phones = json::array();
    for (const PairedPhone& phone : phones_) phones.push_back({{"id", phone.id}, {"name", phone.name}});
    std::optional<std::string> text;
    try {
        text = json{{"macID", macID_}, {"phones", phones}}.dump();
    } catch (const json::exception&) {
        // Text that is not UTF-8 cannot be written as JSON; nothing is written.
    }
    // Failures are not reported: what is in memory stays, and the next save that succeeds writes it.
    if (text) {
        try {
            Files::writeAtomically(file_, *text, Files::ownerReadWrite);
            keepingUnreadableFile_ = false;
        } catch (const std::system_error&) {
        }
    }
    // Also after a failed write, an older file is owner-only; a link there is not followed.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file_, ignored)))
        std::filesystem::permissions(file_, Files::ownerReadWrite, std::filesystem::perm_options::replace, ignored);
}

} // namespace tarvish
