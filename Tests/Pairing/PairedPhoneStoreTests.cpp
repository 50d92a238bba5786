/*
 * Runs the store of paired phones on a temporary folder and an in-memory keychain, and checks how
 * its two halves stay in step: the JSON file with the Mac's identifier and the list of phones, and
 * the keychain with one key per phone. Tests change a store, then look at the file and the
 * keychain directly or load a second store from the same file, as a restart would. Others make one
 * half fail or damage it and check what is kept. A store has to be loaded before it is used.
 */
#include "Support/InMemoryKeychain.h"
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Pairing/LinkCrypto.h"
#include "TarvishCore/Pairing/PairedPhoneStore.h"
#include "TarvishCore/Support/Base64.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace tarvish {
namespace {

using nlohmann::json;
using tarvish::testing::InMemoryKeychain;
using tarvish::testing::TemporaryFolder;

// Has to match the name the store itself uses, or the direct keychain checks would look in the
// wrong place.
constexpr const char* service = "Corvane iPhone microphone";

class PairedPhones : public ::testing::Test {
protected:
    // The keychain replacement is global, so it is set before a test makes a store and taken out
    // again afterwards; otherwise it would carry over into other tests.
    void SetUp() override { Keychain::setStoreForTesting(keychain); }
    void TearDown() override { Keychain::setStoreForTesting(nullptr); }

    PairedPhoneStore loaded() const {
        PairedPhoneStore store(file);
        store.load();
        return store;
    }
    // A file that is absent reads as JSON null, so a comparison fails with a clear difference
    // instead of a parse error.
    json onDisk() const { return json::parse(Files::read(file).value_or("null")); }

    TemporaryFolder folder;
    // folder has to be declared first, because this initialiser uses it.
    std::filesystem::path file = folder / "phone-mic.json";
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
};

TEST_F(PairedPhones, FirstStartMakesAMacIdentifierAndAnOwnerOnlyFile) {
    const PairedPhoneStore store = loaded();
    // The pattern is an upper-case version 4 UUID: the third group starts with 4 and the fourth
    // with 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(store.macID(), std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << store.macID();
    EXPECT_TRUE(store.phones().empty());
    EXPECT_EQ(Files::read(file), R"({"macID":")" + store.macID() + R"(","phones":[]})");
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, Files::ownerReadWrite);
    EXPECT_EQ(loaded().macID(), store.macID()) << "kept as long as the file is readable";
    PairedPhoneStore other(folder / "other.json");
    other.load();
    EXPECT_NE(other.macID(), store.macID());
}

TEST_F(PairedPhones, PairedPhonesAndTheirKeysPersist) {
    PairedPhoneStore store = loaded();
    const auto anna = store.add("Anna 的 iPhone");
    const auto pixel = store.add("Pixel");
    EXPECT_EQ(anna.key.size(), 32u);
    EXPECT_EQ(anna.phone.id, PairedPhoneStore::identity(anna.key));
    EXPECT_TRUE(std::regex_match(anna.phone.id, std::regex("[0-9a-f]{16}")));
    EXPECT_EQ(store.phones(), (std::vector<PairedPhone>{anna.phone, pixel.phone}));

    // The key is in the keychain as Base64, and never in the file.
    const auto stored = keychain->read(service, anna.phone.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 44u);
    EXPECT_EQ(Base64::decode(*stored), anna.key);
    EXPECT_EQ(onDisk(), (json{{"macID", store.macID()},
                              {"phones", {{{"id", anna.phone.id}, {"name", "Anna 的 iPhone"}}, {{"id", pixel.phone.id}, {"name", "Pixel"}}}}}));
    EXPECT_EQ(Files::read(file)->find(Base64::encode(anna.key)), std::string::npos);

    const PairedPhoneStore again = loaded();
    EXPECT_EQ(again.macID(), store.macID());
    EXPECT_EQ(again.phones(), store.phones());
    EXPECT_EQ(again.keyMap(), (std::map<std::string, std::string>{{anna.phone.id, anna.key}, {pixel.phone.id, pixel.key}}));
}

// The name decides what is replaced. The older entry and its key both go, and the new phone joins
// at the end of the list, so Pixel now comes first.
TEST_F(PairedPhones, PairingAgainUnderTheSameNameReplacesTheOlderPhone) {
    PairedPhoneStore store = loaded();
    const auto first = store.add("iPhone");
    const auto other = store.add("Pixel");
    const auto second = store.add("iPhone");
    EXPECT_EQ(store.phones(), (std::vector<PairedPhone>{other.phone, second.phone}));
    EXPECT_EQ(keychain->read(service, first.phone.id), std::nullopt);
    EXPECT_TRUE(keychain->read(service, second.phone.id));
    EXPECT_EQ(loaded().phones(), store.phones());
}

TEST_F(PairedPhones, AKeyThatCannotBeStoredLeavesEverythingAsItWas) {
    PairedPhoneStore store = loaded();
    const auto kept = store.add("Pixel");
    const auto before = Files::read(file);
    // The first add would replace the existing Pixel, the second would add a new phone. In both
    // the failed key write must come before any change to the list, the file or the older key.
    keychain->failWrites(-25308);
    EXPECT_THROW(store.add("Pixel"), KeychainError);
    EXPECT_THROW(store.add("iPad"), KeychainError);
    EXPECT_EQ(store.phones(), std::vector<PairedPhone>{kept.phone});
    EXPECT_EQ(Files::read(file), before);
    EXPECT_TRUE(keychain->read(service, kept.phone.id)) << "the older phone's key stays";
}

TEST_F(PairedPhones, TheKeyMapLeavesOutKeysThatCannotBeRead) {
    // Of these four entries, A has a good key, B has one that is not Base64 and C has none. The
    // repeated identifier stays in the list as a fourth phone but can fill just one place in the
    // map.
    Files::writeAtomically(file, json{{"macID", "M"},
                                      {"phones", {{{"id", "aaaaaaaaaaaaaaaa"}, {"name", "A"}},
                                                  {{"id", "bbbbbbbbbbbbbbbb"}, {"name", "B"}},
                                                  {{"id", "cccccccccccccccc"}, {"name", "C"}},
                                                  {{"id", "aaaaaaaaaaaaaaaa"}, {"name", "A again"}}}}}
                                     .dump());
    keychain->write(Base64::encode(std::string(32, '\x01')), service, "aaaaaaaaaaaaaaaa");
    keychain->write("not base64!", service, "bbbbbbbbbbbbbbbb");
    const PairedPhoneStore store = loaded();
    EXPECT_EQ(store.keyMap(), (std::map<std::string, std::string>{{"aaaaaaaaaaaaaaaa", std::string(32, '\x01')}}));
    // The map was filled a moment ago and is now empty, so keys are read from the keychain at each
    // call and not remembered.
    keychain->failReads(-25293);
    EXPECT_TRUE(store.keyMap().empty());
    EXPECT_EQ(store.phones().size(), 4u) << "listed phones stay listed";
}

TEST_F(PairedPhones, ForgettingRemovesTheKeyAndTheEntry) {
    PairedPhoneStore store = loaded();
    const auto gone = store.add("Pixel");
    const auto kept = store.add("iPhone");
    store.forget(gone.phone.id);
    EXPECT_EQ(store.phones(), std::vector<PairedPhone>{kept.phone});
    EXPECT_EQ(keychain->read(service, gone.phone.id), std::nullopt);
    EXPECT_EQ(loaded().phones(), store.phones());

    // An identifier that is not listed: its key goes all the same, and the file is written unchanged.
    keychain->write("left over", service, "0000000000000000");
    const auto before = Files::read(file);
    // With the file removed, finding the same content again shows that forget wrote it, even
    // though the list had not changed.
    std::filesystem::remove(file);
    store.forget("0000000000000000");
    EXPECT_EQ(keychain->read(service, "0000000000000000"), std::nullopt);
    EXPECT_EQ(Files::read(file), before);
}

TEST_F(PairedPhones, IdentityIsTheStartOfTheKeysSha256) {
    EXPECT_EQ(PairedPhoneStore::identity(std::string(32, '\0')), "66687aadf862bd77");
    const std::string key = LinkCrypto::randomBytes(32);
    const std::string digest = LinkCrypto::sha256(key);
    // Rebuilds the first two hex digits from the first digest byte, high half first. The cast
    // matters because a negative char would give a negative index.
    EXPECT_EQ(PairedPhoneStore::identity(key).substr(0, 2),
              (std::string(1, "0123456789abcdef"[static_cast<std::uint8_t>(digest[0]) >> 4]) +
               "0123456789abcdef"[static_cast<std::uint8_t>(digest[0]) & 15]));
}

// A file that is there but cannot be used starts the store empty, and is kept (with the keys of its
// phones) until a pairing writes a new list over it.
TEST_F(PairedPhones, AFileThatCannotBeReadIsKeptUntilAPhoneIsPaired) {
    // In turn: broken JSON, nothing at all, a root that is not an object, no phones, a macID that
    // is not a string, a phone without a name, and a phone that is not an object. One bad entry is
    // enough to set the whole list aside.
    const std::vector<std::string> damaged = {
        "{not json",
        "",
        "[]",
        R"({"macID":"4C1E3F9A-0000-4000-8000-000000000001"})",
        R"({"macID":5,"phones":[]})",
        R"({"macID":"M","phones":[{"id":"aaaaaaaaaaaaaaaa"}]})",
        R"({"macID":"M","phones":["aaaaaaaaaaaaaaaa"]})",
    };
    for (const std::string& content : damaged) {
        SCOPED_TRACE(content);
        Files::writeAtomically(file, content);
        keychain->write("a key", service, "aaaaaaaaaaaaaaaa");
        PairedPhoneStore store = loaded();
        EXPECT_EQ(store.macID().size(), 36u);
        // The fourth case holds a well-formed identifier, but it is not taken over from a file
        // that is otherwise unusable.
        EXPECT_NE(store.macID(), "4C1E3F9A-0000-4000-8000-000000000001");
        EXPECT_TRUE(store.phones().empty());
        EXPECT_EQ(Files::read(file), content);
        // forget normally saves, as an earlier test shows, but here the list is empty and the
        // damaged file has to survive.
        store.forget("ffffffffffffffff");
        EXPECT_EQ(Files::read(file), content) << "an empty list is never written over it";
        EXPECT_EQ(keychain->read(service, "aaaaaaaaaaaaaaaa"), "a key");

        const auto paired = store.add("Pixel");
        EXPECT_EQ(onDisk(), (json{{"macID", store.macID()}, {"phones", {{{"id", paired.phone.id}, {"name", "Pixel"}}}}}));
    }
    // The log has to be flushed before its file is read, or the message may not be there yet.
    Log::flushForTesting();
    EXPECT_NE(Files::read(Log::url()).value_or("").find("phone mic: cannot read the content of " + file.string() +
                                                        "; keeping it and starting without paired phones"),
              std::string::npos);
}

TEST_F(PairedPhones, OtherKeysOfTheFileAreIgnoredAndNotWrittenBack) {
    Files::writeAtomically(file, R"({"phones":[{"name":"Pixel","id":"aaaaaaaaaaaaaaaa","model":"7"}],"macID":"M","v":2})");
    PairedPhoneStore store = loaded();
    EXPECT_EQ(store.macID(), "M");
    EXPECT_EQ(store.phones(), (std::vector<PairedPhone>{{"aaaaaaaaaaaaaaaa", "Pixel"}}));
    // The identifier is not listed; the call is here to force a save. It drops "model" and "v" and
    // puts the keys in sorted order.
    store.forget("bbbbbbbbbbbbbbbb");
    EXPECT_EQ(Files::read(file), R"({"macID":"M","phones":[{"id":"aaaaaaaaaaaaaaaa","name":"Pixel"}]})");
}

TEST_F(PairedPhones, WithoutItsFolderSavingFailsQuietlyUntilTheFolderExists) {
    const auto inMissingFolder = folder / "Corvane" / "phone-mic.json";
    PairedPhoneStore store(inMissingFolder);
    store.load();
    // The store does not create the folder. The failed save raises no error, and the phone stays
    // in memory until a later save, here the one by forget, writes the full list.
    const auto paired = store.add("Pixel");
    EXPECT_FALSE(std::filesystem::exists(inMissingFolder));
    EXPECT_EQ(store.phones(), std::vector<PairedPhone>{paired.phone});

    Files::createPrivateDirectory(inMissingFolder.parent_path());
    store.forget("ffffffffffffffff");
    EXPECT_EQ(json::parse(*Files::read(inMissingFolder)),
              (json{{"macID", store.macID()}, {"phones", {{{"id", paired.phone.id}, {"name", "Pixel"}}}}}));
}

TEST_F(PairedPhones, ASaveThatWritesNothingStillMakesTheFileOwnerOnly) {
    PairedPhoneStore store = loaded();
    const auto before = Files::read(file);
    // Opens the file to group and others, so the check at the end can only pass if the save
    // narrowed the permissions although it left the content alone.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    store.add("\xff\xfe"); // a name that is not UTF-8 cannot be written as JSON
    EXPECT_EQ(Files::read(file), before);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, Files::ownerReadWrite);
}

} // namespace
} // namespace tarvish
