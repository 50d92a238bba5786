// The paired-phone store against a real Secret Service (scripts/test-env/with-keyring.sh).
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Pairing/PairedPhoneStore.h"
#include "TarvishCore/Platform/Keychain.h"
#include "TarvishCore/Support/AppName.h"
#include "TarvishCore/Support/Base64.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

// The service name is written out here, so renaming it in the store makes this test fail instead
// of silently losing sight of stored keys.
TEST(PairedPhoneKeyring, KeysLiveInTheLoginKeyringUnderTheirOwnService) {
    tarvish::testing::TemporaryFolder folder;
    PairedPhoneStore store(folder / "phone-mic.json");
    store.load();
    const auto paired = store.add("Pixel");

    EXPECT_EQ(Keychain::read("Corvane iPhone microphone", paired.phone.id), Base64::encode(paired.key));
    EXPECT_EQ(Keychain::read(AppName::bundleID, paired.phone.id), std::nullopt) << "not among the application's secrets";

    // The second store shares just the file with the first. The file gives it the identifier, so
    // the key it returns must have come from the keyring. Forgetting the phone also leaves the
    // login keyring without this test's entry.
    PairedPhoneStore again(folder / "phone-mic.json");
    again.load();
    EXPECT_EQ(again.keyMap(), (std::map<std::string, std::string>{{paired.phone.id, paired.key}}));

    again.forget(paired.phone.id);
    EXPECT_EQ(Keychain::read("Corvane iPhone microphone", paired.phone.id), std::nullopt);
    EXPECT_TRUE(again.keyMap().empty());
}

} // namespace
} // namespace tarvish
