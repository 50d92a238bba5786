#include "TarvishCore/Platform/Linux/SecretServiceKeychain.h"

#include "TarvishCore/Platform/Linux/KeychainThread.h"

#include "TarvishCore/Support/AppName.h"
#include "TarvishCore/Support/Localization.h"

#include <libsecret/secret.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <variant>

namespace tarvish {

namespace {

// The schema name is stored with every item and matched on every lookup: it must never change.
const SecretSchema genericPassword = [] {
    SecretSchema schema{}; // the library's reserved fields stay zero
    schema.name = "app.corvane.GenericPassword";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}();

struct SecretValueRelease {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePointer = std::unique_ptr<SecretValue, SecretValueRelease>;

struct ItemListRelease {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListRelease>;

struct HashTableRelease {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePointer = std::unique_ptr<GHashTable, HashTableRelease>;

// A cancellable for one call, cancelled when the thread's keychain stop is requested (at once when it
// already was), so that a service that does not answer never holds the thread up.
class CallCancellable {
public:
    CallCancellable() : cancellable_(g_cancellable_new()) {
        const std::stop_token stop = Keychain::StopScope::current();
        if (stop.stop_possible()) onStop_.emplace(stop, Cancel{cancellable_});
    }
    ~CallCancellable() {
        onStop_.reset();
        g_object_unref(cancellable_);
    }
    CallCancellable(const CallCancellable&) = delete;
    CallCancellable& operator=(const CallCancellable&) = delete;

    GCancellable* get() const { return cancellable_; }

private:
    struct Cancel {
        GCancellable* cancellable;
        void operator()() const { g_cancellable_cancel(cancellable); }
    };
    GCancellable* cancellable_;
    std::optional<std::stop_callback<Cancel>> onStop_;
};

// Our schema's items with these attributes. Without SECRET_SEARCH_UNLOCK nothing gets unlocked, so the
// service never shows a prompt; items of a locked collection come back locked, with no secret loaded.
ItemList searchWithoutPrompt(std::initializer_list<std::pair<const char*, const std::string*>> attributes,
                             SecretSearchFlags flags, GError** error) {
    const CallCancellable cancellable;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable.get(), error);
    if (!service) return nullptr;
    HashTablePointer table(g_hash_table_new(g_str_hash, g_str_equal));
    for (const auto& [name, value] : attributes)
        g_hash_table_insert(table.get(), const_cast<char*>(name), const_cast<char*>(value->c_str()));
    ItemList items(secret_service_search_sync(service, &genericPassword, table.get(), flags, cancellable.get(), error));
    g_object_unref(service);
    return items;
}

[[noreturn]] void throwKeychainError(GError* error) {
    KeychainError failure(error->code, error->message ? error->message : "");
    g_error_free(error);
    throw failure;
}

// Strict UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool isValidUTF8(const char* bytes, std::size_t length) {
    if (length > INT32_MAX) return false;
    const auto* units = reinterpret_cast<const std::uint8_t*>(bytes);
    const auto end = static_cast<std::int32_t>(length);
    for (std::int32_t offset = 0; offset < end;) {
        UChar32 codePoint;
        U8_NEXT(units, offset, end, codePoint);
        if (codePoint < 0) return false;
    }
    return true;
}

// Attribute values travel as D-Bus strings, which hold neither invalid UTF-8 nor NUL. The library would
// cut a name at its first NUL, so that two accounts shared one item, and it refuses invalid UTF-8
// without reporting an error, so that a write that stored nothing would look like a success.
bool isItemName(const std::string& name) {
    return name.find('\0') == std::string::npos && isValidUTF8(name.data(), name.size());
}

bool areItemNames(const std::string& service, const std::string& account) {
    return isItemName(service) && isItemName(account);
}

// Shown by keyring managers, so the user can tell what the item belongs to.
std::string labelFor(const std::string& account) { return std::string(AppName::folder) + ": " + account; }

// What a call that was stopped before it reached the service reports: GIO's own failure of a cancelled call.
[[noreturn]] void throwStopped() {
    GCancellable* cancelled = g_cancellable_new();
    g_cancellable_cancel(cancelled);
    GError* error = nullptr;
    g_cancellable_set_error_if_cancelled(cancelled, &error);
    g_object_unref(cancelled);
    throwKeychainError(error);
}

} // namespace

std::optional<std::string> SecretServiceKeychain::read(const std::string& service, const std::string& account) {
    return KeychainThread::run<std::optional<std::string>>([&] { return readHere(service, account); },
                                                           []() -> std::optional<std::string> { throwStopped(); });
}

void SecretServiceKeychain::write(const std::string& text, const std::string& service, const std::string& account) {
    KeychainThread::run<std::monostate>(
        [&] {
            writeHere(text, service, account);
            return std::monostate{};
        },
        []() -> std::monostate { throwStopped(); });
}

void SecretServiceKeychain::remove(const std::string& service, const std::string& account) noexcept {
    KeychainThread::run<std::monostate>(
        [&] {
            removeHere(service, account);
            return std::monostate{};
        },
        [] { return std::monostate{}; });
}

std::optional<std::vector<std::string>> SecretServiceKeychain::accounts(const std::string& service) {
    return KeychainThread::run<std::optional<std::vector<std::string>>>([&] { return accountsHere(service); },
                                                                        [] { return std::nullopt; });
}

Keychain::Silent SecretServiceKeychain::readSilently(const std::string& service, const std::string& account) {
    return KeychainThread::run<Keychain::Silent>([&] { return readSilentlyHere(service, account); },
                                                 [] { return Keychain::Silent::notAllowed(); });
}

std::optional<std::string> SecretServiceKeychain::readHere(const std::string& service, const std::string& account) {
    if (!areItemNames(service, account)) return std::nullopt; // no item can have such a name
    GError* error = nullptr;
    // The binary lookup hands back the raw bytes, so that bytes that are not UTF-8 can be told apart.
    const CallCancellable cancellable;
    SecretValuePointer value(secret_password_lookup_binary_sync(&genericPassword, cancellable.get(), &error, "service",
                                                                service.c_str(), "account", account.c_str(),
                                                                nullptr));
    if (error) throwKeychainError(error);
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (!isValidUTF8(bytes, length)) return std::nullopt;
    return std::string(bytes, length);
}

void SecretServiceKeychain::writeHere(const std::string& text, const std::string& service, const std::string& account) {
    if (!areItemNames(service, account))
        throw KeychainError(G_IO_ERROR_INVALID_ARGUMENT, L10n::tr("钥匙串项目的服务名或账户名不是有效的文本"));
    SecretValuePointer value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    GError* error = nullptr;
    // Storing under attributes that an item already has replaces that item's secret in place.
    const CallCancellable cancellable;
    secret_password_store_binary_sync(&genericPassword, SECRET_COLLECTION_DEFAULT, labelFor(account).c_str(),
                                      value.get(), cancellable.get(), &error, "service", service.c_str(), "account",
                                      account.c_str(), nullptr);
    if (error) throwKeychainError(error);
}

void SecretServiceKeychain::removeHere(const std::string& service, const std::string& account) {
    if (!areItemNames(service, account)) return;
    GError* error = nullptr;
    const CallCancellable cancellable;
    secret_password_clear_sync(&genericPassword, cancellable.get(), &error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    g_clear_error(&error);
}

std::optional<std::vector<std::string>> SecretServiceKeychain::accountsHere(const std::string& service) {
    if (!isItemName(service)) return std::vector<std::string>{};
    GError* error = nullptr;
    ItemList items = searchWithoutPrompt({{"service", &service}}, SECRET_SEARCH_ALL, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (GList* entry = items.get(); entry; entry = entry->next) {
        HashTablePointer attributes(secret_item_get_attributes(SECRET_ITEM(entry->data)));
        if (!attributes) continue;
        if (const auto* account = static_cast<const char*>(g_hash_table_lookup(attributes.get(), "account")))
            names.emplace_back(account);
    }
    return names;
}

Keychain::Silent SecretServiceKeychain::readSilentlyHere(const std::string& service, const std::string& account) {
    if (!areItemNames(service, account)) return Keychain::Silent::notFound();
    GError* error = nullptr;
    ItemList items =
        searchWithoutPrompt({{"service", &service}, {"account", &account}}, SECRET_SEARCH_LOAD_SECRETS, &error);
    if (error) {
        g_error_free(error);
        return Keychain::Silent::notAllowed();
    }
    if (!items) return Keychain::Silent::notFound();
    auto* item = SECRET_ITEM(items->data);
    if (secret_item_get_locked(item)) return Keychain::Silent::notAllowed();
    SecretValuePointer value(secret_item_get_secret(item));
    if (!value) return Keychain::Silent::notAllowed();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (!isValidUTF8(bytes, length)) return Keychain::Silent::notAllowed();
    return Keychain::Silent::value(std::string(bytes, length));
}

std::shared_ptr<KeychainStore> Keychain::systemStore() { return std::make_shared<SecretServiceKeychain>(); }

} // namespace tarvish
