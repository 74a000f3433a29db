/*
 * Keeps passwords in the desktop's secret service, as items found again by their text attributes.
 * Two schemas separate plain secrets (service and account) from web logins (path, server, account
 * and comment). Most calls check their names, make terminated copies for libsecret's variadic
 * functions, and turn a GError into a thrown SecureStorageError; accounts() instead talks to the
 * service over D-Bus. The class holds no state of its own, so each call asks the service afresh.
 * Since errors leave by exception, whatever C objects a call holds must be released before
 * throwError.
 */
#include "Platform/LibsecretSecretStore.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace ombrel::platform {

namespace {

// Used by accounts() alone, as is the timeout below, which allows ten seconds for each D-Bus call
// rather than for the whole listing.
constexpr const char* kBusName = "org.freedesktop.secrets";
constexpr int kCallTimeoutMs = 10000;

/// A schema of text attributes, named in order (the table's zeroed rest ends it).
SecretSchema textSchema(const char* name, std::initializer_list<const char*> attributes) {
    // libsecret reads the attribute table up to the first entry without a name. The
    // value-initialisation supplies that end, and the "next + 1" test below keeps the last slot
    // free for it; names beyond that would be dropped.
    SecretSchema made{};
    made.name = name;
    // With no flags, libsecret matches the schema's name as well as the attributes, so items
    // another program stored under the same attribute names are not found.
    made.flags = SECRET_SCHEMA_NONE;
    std::size_t next = 0;
    for (const char* attributeName : attributes)
        if (next + 1 < G_N_ELEMENTS(made.attributes))
            made.attributes[next++] = {attributeName, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
}

// Built on first use and kept until the program ends, so the pointer handed to libsecret stays
// valid.
const SecretSchema* schema() {
    static const SecretSchema kSchema = textSchema(LibsecretSecretStore::kSchemaName, {"service", "account"});
    return &kSchema;
}

// The order of the names does not matter to a search. A call may name only some of them, and then
// matches items whatever the others hold; loginPassword and removeLogin rely on this to ignore the
// comment.
const SecretSchema* loginSchema() {
    static const SecretSchema kSchema =
        textSchema(LibsecretSecretStore::kLoginSchemaName, {"path", "server", "account", "comment"});
    return &kSchema;
}

// Copies the value, which belongs to the table; a missing attribute reads as empty text.
std::string attribute(GHashTable* attributes, const char* name) {
    const auto* value = static_cast<const gchar*>(g_hash_table_lookup(attributes, name));
    return value ? value : "";
}

/// Throws the GError as a `SecureStorageError` (and frees it).
[[noreturn]] void throwError(GError* error) {
    // Code and message are copied out first, because g_error_free takes the message with it.
    const int code = error->code;
    std::string message = error->message ? error->message : "";
    g_error_free(error);
    throw SecureStorageError::keychain(code, message);
}

/// What a lookup answered: its error thrown, or the secret's bytes (none when nothing is
/// stored); the value is released either way.
std::optional<std::string> takeSecret(SecretValue* value, GError* error) {
    if (error) {
        if (value) secret_value_unref(value);
        throwError(error);
    }
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    // The explicit length keeps zero bytes inside a secret. A stored empty secret comes back as an
    // empty string, which is distinct from none.
    std::string secret(data ? data : "", data ? length : 0);
    secret_value_unref(value);
    return secret;
}

// The names travel on as C strings, so a zero byte would cut one short and "a\0b" would address
// the item of "a". The first argument must not be empty, the second may be; the login methods pass
// their path first and check each further name in its own call.
void requireSecretNames(std::string_view service, std::string_view account) {
    if (service.empty() || !g_utf8_validate(service.data(), static_cast<gssize>(service.size()), nullptr) ||
        !g_utf8_validate(account.data(), static_cast<gssize>(account.size()), nullptr) ||
        service.find('\0') != std::string_view::npos || account.find('\0') != std::string_view::npos)
        throw SecureStorageError::keychain(EINVAL, "The service and account must be UTF-8 text, the service not empty");
}

}  // namespace

std::optional<std::string> LibsecretSecretStore::get(std::string_view service, std::string_view account) {
    requireSecretNames(service, account);
    // A string_view need not end in a zero byte, so the variadic call gets these copies; its
    // attribute list ends at the nullptr.
    const std::string s(service), a(account);
    GError* error = nullptr;
    SecretValue* value =
        secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
    return takeSecret(value, error);
}

void LibsecretSecretStore::set(std::string_view service, std::string_view account, std::string_view secret) {
    requireSecretNames(service, account);
    const std::string s(service), a(account);
    const std::string label = std::string("Ombrel: ") + s + " (" + a + ")";
    // The length is given, so the secret may hold any bytes, zero included.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    // An item with the same service and account is replaced, so a pair keeps one secret in the
    // default collection.
    secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error,
                                      "service", s.c_str(), "account", a.c_str(), nullptr);
    // Released before the error check, since throwError does not return.
    secret_value_unref(value);
    if (error) throwError(error);
}

void LibsecretSecretStore::remove(std::string_view service, std::string_view account) {
    requireSecretNames(service, account);
    const std::string s(service), a(account);
    GError* error = nullptr;
    // Finding nothing to remove is not an error: libsecret just returns false, and the call ends
    // quietly.
    secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
    if (error) throwError(error);
}

// Lists the logins under a path, for one server or, when none is given, for all of them. Server
// nullopt leaves the attribute out of the query, while a server that is present is matched
// exactly.
std::vector<SecretStore::LoginItem> LibsecretSecretStore::logins(std::string_view path,
                                                                 std::optional<std::string_view> server) {
    requireSecretNames(path, server.value_or(""));
    // The table frees its keys and values with g_free, hence the duplicated strings, literals
    // included.
    GHashTable* query = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(query, g_strdup("path"), g_strndup(path.data(), path.size()));
    if (server) g_hash_table_insert(query, g_strdup("server"), g_strndup(server->data(), server->size()));
    // Without SECRET_SEARCH_ALL the search would stop at one match. Unlocking is not asked for
    // either, so a listing does not itself request it.
    GError* error = nullptr;
    // Attributes only: no secret leaves the service for a listing.
    GList* found = secret_password_searchv_sync(loginSchema(), query, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(query);
    if (error) throwError(error);
    std::vector<LoginItem> out;
    for (GList* it = found; it; it = it->next) {
        auto* item = static_cast<SecretRetrievable*>(it->data);
        // This is a reference of our own, dropped at the end of the round; the strings must be
        // copied before that.
        GHashTable* attributes = secret_retrievable_get_attributes(item);
        if (!attributes) continue;
        out.push_back({attribute(attributes, "server"), attribute(attributes, "account"), attribute(attributes, "comment"),
                       static_cast<double>(secret_retrievable_get_created(item)),
                       static_cast<double>(secret_retrievable_get_modified(item))});
        g_hash_table_unref(attributes);
    }
    // Frees the list together with the reference it holds on each item.
    g_list_free_full(found, g_object_unref);
    return out;
}

// Looks the password up by path, server and account; the comment is no part of the query, so a
// login is found whatever its comment.
std::optional<std::string> LibsecretSecretStore::loginPassword(std::string_view path, std::string_view server,
                                                               std::string_view account) {
    requireSecretNames(path, server);
    requireSecretNames(path, account);
    const std::string p(path), s(server), a(account);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(loginSchema(), nullptr, &error, "path", p.c_str(), "server",
                                                            s.c_str(), "account", a.c_str(), nullptr);
    return takeSecret(value, error);
}

// Writes the new item first and clears outdated ones after it, so a failed write leaves the
// previous login in place. The comment is an attribute too, so changing it makes a second item
// instead of replacing the first.
void LibsecretSecretStore::setLogin(std::string_view path, const LoginItem& item, std::string_view password) {
    requireSecretNames(path, item.server);
    requireSecretNames(path, item.account);
    requireSecretNames(path, item.comment);
    const std::string p(path);
    const std::string label = std::string("Ombrel login: ") + item.server;
    SecretValue* value = secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
    GError* error = nullptr;
    // Replaces an item with the very same attributes; one whose comment differs stays
    // until the new one is written.
    secret_password_store_binary_sync(loginSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error,
                                      "path", p.c_str(), "server", item.server.c_str(), "account",
                                      item.account.c_str(), "comment", item.comment.c_str(), nullptr);
    secret_value_unref(value);
    if (error) throwError(error);
    // If an account is stored with comment "old" and now saved with "new", the listing holds both:
    // "new" is skipped as the one just written and "old" is cleared. Other accounts on the server
    // are passed over. A failure here throws although the new login is already stored.
    for (const auto& old : logins(path, item.server)) {
        if (old.account != item.account || old.comment == item.comment) continue;
        // All four attributes are named, the old comment among them; with fewer, the clear would
        // match the new item as well.
        secret_password_clear_sync(loginSchema(), nullptr, &error, "path", p.c_str(), "server", old.server.c_str(),
                                   "account", old.account.c_str(), "comment", old.comment.c_str(), nullptr);
        if (error) throwError(error);
    }
}

void LibsecretSecretStore::removeLogin(std::string_view path, std::string_view server, std::string_view account) {
    requireSecretNames(path, server);
    requireSecretNames(path, account);
    const std::string p(path), s(server), a(account);
    GError* error = nullptr;
    // The comment is left out of the match, so it need not be known to remove a login.
    secret_password_clear_sync(loginSchema(), nullptr, &error, "path", p.c_str(), "server", s.c_str(), "account",
                               a.c_str(), nullptr);
    if (error) throwError(error);
}

// Asks the service for the matching item paths, then reads each item's attributes and collects the
// account names. That makes one call for the search and one more per match.
std::vector<std::string> LibsecretSecretStore::accounts(std::string_view service) {
    // Straight over D-Bus: listing through libsecret builds an item proxy per match,
    // which is more than needed (and leaks a little inside GIO).
    const std::string s(service);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) throwError(error);

    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    // libsecret stores the schema's name under this attribute. Searching on it keeps out other
    // programs' items that also have a "service".
    g_variant_builder_add(&attributes, "{ss}", "xdg:schema", kSchemaName);
    g_variant_builder_add(&attributes, "{ss}", "service", s.c_str());
    GVariant* found = g_dbus_connection_call_sync(bus, kBusName, "/org/freedesktop/secrets",
                                                  "org.freedesktop.Secret.Service", "SearchItems",
                                                  g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    // The bus reference goes first, because throwError leaves the function.
    if (!found) {
        g_object_unref(bus);
        throwError(error);
    }

    std::vector<std::string> out;
    GVariantIter* unlocked = nullptr;
    GVariantIter* locked = nullptr;
    // The reply sorts paths into unlocked and locked items. Both are walked, as attributes can be
    // read without unlocking; each iterator is allocated here and freed after its loop.
    g_variant_get(found, "(aoao)", &unlocked, &locked);
    for (GVariantIter* paths : {unlocked, locked}) {
        const gchar* path = nullptr;
        // "&o" lends the path without copying it, so the reply must stay alive until both loops
        // are done.
        while (g_variant_iter_next(paths, "&o", &path)) {
            // No GError is requested: an item that cannot be read is left out, and the listing
            // goes on.
            GVariant* reply = g_dbus_connection_call_sync(
                bus, kBusName, path, "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"), G_VARIANT_TYPE("(v)"),
                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
            if (!reply) continue;  // gone meanwhile
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            const gchar* account = nullptr;
            // g_variant_lookup needs a dictionary, so the type is tested first. "&s" lends a
            // pointer into the value, which is why the account is copied before the value is
            // released.
            if (g_variant_is_of_type(value, G_VARIANT_TYPE("a{ss}")) &&
                g_variant_lookup(value, "account", "&s", &account))
                out.emplace_back(account);
            g_variant_unref(value);
            g_variant_unref(reply);
        }
        g_variant_iter_free(paths);
    }
    g_variant_unref(found);
    g_object_unref(bus);
    // unique drops only equal neighbours, so the sort must come first: "b", "a", "b" becomes "a",
    // "b", "b" and then "a", "b".
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace ombrel::platform
