// Listing and silent reads against a real Secret Service (scripts/test-env/with-keyring.sh), and the
// keychain step of the legacy migration over it. The last test locks the keyring for good: nothing
// after it could read without a prompt.
#include "TarvishCore/Platform/Keychain.h"
#include "TarvishCore/Storage/LegacyData.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>

namespace tarvish {
namespace {

using Silent = Keychain::Silent;

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KeychainSilentIntegration, ListsTheAccountsOfOneServiceOnly) {
    Keychain::write("a", "app.ombrine.list", "anthropic-api-key");
    Keychain::write("b", "app.ombrine.list", "proxy-token");
    Keychain::write("c", "app.ombrine.list.other", "llm-key.qwen");
    EXPECT_EQ(sorted(Keychain::accounts("app.ombrine.list").value_or(std::vector<std::string>{"failed"})),
              (std::vector<std::string>{"anthropic-api-key", "proxy-token"}));
    EXPECT_EQ(Keychain::accounts("app.ombrine.nothing"), std::vector<std::string>{});
}

TEST(KeychainSilentIntegration, ReadsSilentlyWhatIsThere) {
    Keychain::write("密钥 value", "app.ombrine.silent", "account");
    Keychain::write("\xff\xfe", "app.ombrine.silent", "bytes");
    EXPECT_EQ(Keychain::readSilently("app.ombrine.silent", "account"), Silent::value("密钥 value"));
    EXPECT_EQ(Keychain::readSilently("app.ombrine.silent", "missing"), Silent::notFound());
    EXPECT_EQ(Keychain::readSilently("app.ombrine.silent", "bytes"), Silent::notAllowed());
}

TEST(KeychainSilentIntegration, CopiesAFormerIdentitysItemsIntoTheCurrentService) {
    Keychain::write("former key", "app.ombrine.copy", "anthropic-api-key");
    Keychain::write("former phone", "app.ombrine.copy", "phone.7");
    Keychain::write("current token", "app.corvane.copy", "proxy-token");
    Keychain::write("former token", "app.ombrine.copy", "proxy-token");

    const auto report = LegacyData::copySecrets("app.ombrine.copy", "app.corvane.copy",
                                                {"anthropic-api-key", "proxy-token", "llm-key.qwen"}, false);
    EXPECT_EQ(report, (LegacyData::SecretsReport{.copied = 2, .kept = 1, .failed = 0}));
    EXPECT_EQ(Keychain::read("app.corvane.copy", "anthropic-api-key"), "former key");
    EXPECT_EQ(Keychain::read("app.corvane.copy", "phone.7"), "former phone");
    EXPECT_EQ(Keychain::read("app.corvane.copy", "proxy-token"), "current token");
}

// Must stay last (see above).
TEST(KeychainSilentIntegration, ItemsOfALockedKeyringAreListedButNotRead) {
    Keychain::write("locked away", "app.ombrine.locked", "anthropic-api-key");
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_TRUE(service) << error->message;
    GList* collections = secret_service_get_collections(service);
    secret_service_lock_sync(service, collections, nullptr, nullptr, &error);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
    ASSERT_FALSE(error) << error->message;

    EXPECT_EQ(Keychain::readSilently("app.ombrine.locked", "anthropic-api-key"), Silent::notAllowed());
    EXPECT_EQ(Keychain::accounts("app.ombrine.locked"), std::vector<std::string>{"anthropic-api-key"});
    EXPECT_EQ(LegacyData::copySecrets("app.ombrine.locked", "app.corvane.locked", {}, false),
              (LegacyData::SecretsReport{.failed = 1}));
}

} // namespace
} // namespace tarvish
