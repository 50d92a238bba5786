// Runs against a real Secret Service (scripts/test-env/with-keyring.sh), through the process keychain.
#include "TarvishCore/Platform/Keychain.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <memory>
#include <vector>

namespace tarvish {
namespace {

// What the Secret Service itself holds under a service and account, looked up without our schema.
struct StoredItem {
    std::string path;
    std::string label;
};

std::vector<StoredItem> storedItems(const std::string& service, const std::string& account) {
    std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> attributes(g_hash_table_new(g_str_hash, g_str_equal),
                                                                           g_hash_table_unref);
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    GError* error = nullptr;
    GList* found = secret_service_search_sync(nullptr, nullptr, attributes.get(), SECRET_SEARCH_ALL, nullptr, &error);
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return {};
    }
    std::vector<StoredItem> items;
    for (GList* entry = found; entry; entry = entry->next) {
        auto* item = SECRET_ITEM(entry->data);
        gchar* label = secret_item_get_label(item);
        items.push_back({g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)), label ? label : ""});
        g_free(label);
    }
    g_list_free_full(found, g_object_unref);
    return items;
}

std::string defaultCollectionPath() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    SecretCollection* collection =
        service ? secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                   nullptr, &error)
                : nullptr;
    std::string path;
    if (collection) path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
    if (error) ADD_FAILURE() << error->message;
    g_clear_error(&error);
    if (collection) g_object_unref(collection);
    if (service) g_object_unref(service);
    return path;
}

TEST(KeychainIntegration, MissingItemReadsAsAbsentAndRemovesSilently) {
    std::optional<std::string> text = "not read";
    EXPECT_NO_THROW(text = Keychain::read("app.corvane.missing", "nobody"));
    EXPECT_EQ(text, std::nullopt);
    EXPECT_NO_THROW(Keychain::remove("app.corvane.missing", "nobody"));
}

TEST(KeychainIntegration, WrittenTextsReadBackExactly) {
    const std::vector<std::string> texts = {
        "sk-ant-api03-0123456789",
        "",
        "密钥：你好，世界",
        "  padded with blanks\n",
    };
    for (size_t index = 0; index < texts.size(); ++index) {
        const std::string account = "account-" + std::to_string(index);
        Keychain::write(texts[index], "app.corvane.roundtrip", account);
        EXPECT_EQ(Keychain::read("app.corvane.roundtrip", account), texts[index]) << account;
    }
}

TEST(KeychainIntegration, WritingAnExistingItemReplacesItInPlace) {
    Keychain::write("first", "app.corvane.update", "anthropic-api-key");
    auto before = storedItems("app.corvane.update", "anthropic-api-key");
    ASSERT_EQ(before.size(), 1u);

    Keychain::write("second", "app.corvane.update", "anthropic-api-key");
    EXPECT_EQ(Keychain::read("app.corvane.update", "anthropic-api-key"), "second");
    auto after = storedItems("app.corvane.update", "anthropic-api-key");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].path, before[0].path);
    EXPECT_EQ(after[0].label, "Corvane: anthropic-api-key");

    const std::string collection = defaultCollectionPath();
    ASSERT_FALSE(collection.empty());
    EXPECT_EQ(after[0].path.rfind(collection + "/", 0), 0u) << after[0].path;
}

TEST(KeychainIntegration, RemoveDeletesTheItem) {
    Keychain::write("gone soon", "app.corvane.remove", "proxy-token");
    Keychain::remove("app.corvane.remove", "proxy-token");
    EXPECT_EQ(Keychain::read("app.corvane.remove", "proxy-token"), std::nullopt);
    EXPECT_TRUE(storedItems("app.corvane.remove", "proxy-token").empty());
}

TEST(KeychainIntegration, ServicesKeepTheirItemsApart) {
    Keychain::write("application key", "app.corvane.apart", "shared-account");
    Keychain::write("phone key", "app.corvane.apart.phones", "shared-account");
    EXPECT_EQ(Keychain::read("app.corvane.apart", "shared-account"), "application key");
    EXPECT_EQ(Keychain::read("app.corvane.apart.phones", "shared-account"), "phone key");

    Keychain::remove("app.corvane.apart", "shared-account");
    EXPECT_EQ(Keychain::read("app.corvane.apart", "shared-account"), std::nullopt);
    EXPECT_EQ(Keychain::read("app.corvane.apart.phones", "shared-account"), "phone key");
}

TEST(KeychainIntegration, StoredBytesThatAreNotUTF8ReadAsAbsent) {
    for (const std::string bytes : {"\xff\xfe", "abc\xc3", "\xed\xa0\x80" /* a surrogate */}) {
        Keychain::write(bytes, "app.corvane.bytes", "account");
        EXPECT_EQ(Keychain::read("app.corvane.bytes", "account"), std::nullopt);
    }
}

// D-Bus strings hold neither: the client library would cut the first name at its NUL (so it would
// overwrite the item of "account") and drop the second without an error.
TEST(KeychainIntegration, NamesTheBusCannotCarryAreRefused) {
    Keychain::write("kept", "app.corvane.names", "account");
    for (const std::string& account : {std::string("account\0other", 13), std::string("account\xff")}) {
        EXPECT_THROW(Keychain::write("intruder", "app.corvane.names", account), KeychainError);
        EXPECT_EQ(Keychain::read("app.corvane.names", account), std::nullopt);
        EXPECT_NO_THROW(Keychain::remove("app.corvane.names", account));
    }
    EXPECT_EQ(Keychain::read("app.corvane.names", "account"), "kept");
}

} // namespace
} // namespace tarvish
