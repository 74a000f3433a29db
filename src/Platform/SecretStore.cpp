#include "Platform/SecretStore.h"

#include "Platform/EncryptedFileSecretStore.h"
#include "Platform/LibsecretSecretStore.h"
#include "Platform/Log.h"
#include "Platform/NamedThread.h"

#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace ombrel::platform {

namespace {

constexpr double kProbeTimeoutSeconds = 2.0;

std::mutex gSharedMutex;
std::shared_ptr<SecretStore> gShared;

/// The session bus address GLib would use, without starting a bus.
std::optional<std::string> sessionBusAddress() {
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::string(address);
    if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
        std::error_code ec;
        if (std::filesystem::exists(socket, ec)) return "unix:path=" + socket.string();
    }
    return std::nullopt;
}

struct ProbeState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool answered = false;
    GCancellable* cancellable = g_cancellable_new();
    ~ProbeState() { g_object_unref(cancellable); }
};

/// Connects to the bus and asks the secret service for its default collection. Runs on its own thread.
void probe(const std::shared_ptr<ProbeState>& state, const std::string& address, int timeoutMs) {
    bool answered = false;
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, state->cancellable, &error);
    if (connection) {
        // The service must answer and have a default collection to store into: a
        // service without one would have to ask the user to create a keyring first.
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
            "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs,
            state->cancellable, &error);
        if (reply) {
            const gchar* path = nullptr;
            g_variant_get(reply, "(&o)", &path);
            answered = path && std::string_view(path) != "/";
            g_variant_unref(reply);
        }
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    if (error) g_error_free(error);
    {
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->answered = answered;
    }
    state->finished.notify_all();
}

std::shared_ptr<SecretStore> chooseStore() {
    if (SecretStore::secretServiceAnswers(kProbeTimeoutSeconds)) {
        logLine("🔐 SecretStore: Using the desktop secret service");
        return std::make_shared<LibsecretSecretStore>();
    }
    logLine("🔐 SecretStore: No secret service answered; using the encrypted file store");
    return EncryptedFileSecretStore::inDataFolders();
}

/// A login kept as a generic secret: the account names server and account together,
/// the secret holds the password and what the listing shows.
std::string loginKey(std::string_view server, std::string_view account) {
    return nlohmann::json::array({std::string(server), std::string(account)}).dump();
}

}  // namespace

std::vector<SecretStore::LoginItem> SecretStore::logins(std::string_view path, std::optional<std::string_view> server) {
    std::vector<LoginItem> out;
    for (const auto& key : accounts(path)) {
        const auto parts = nlohmann::json::parse(key, nullptr, false);
        if (!parts.is_array() || parts.size() != 2 || !parts[0].is_string() || !parts[1].is_string()) continue;
        if (server && parts[0].get<std::string>() != *server) continue;
        std::optional<std::string> secret;
        try {
            secret = get(path, key);
        } catch (const SecureStorageError&) {
            continue;  // one login that cannot be read never hides the others
        }
        if (!secret) continue;
        const auto value = nlohmann::json::parse(*secret, nullptr, false);
        if (!value.is_object()) continue;
        LoginItem item{parts[0].get<std::string>(), parts[1].get<std::string>(),
                       value.value("comment", std::string()), value.value("created", 0.0), value.value("modified", 0.0)};
        out.push_back(std::move(item));
    }
    return out;
}

std::optional<std::string> SecretStore::loginPassword(std::string_view path, std::string_view server,
                                                      std::string_view account) {
    const auto secret = get(path, loginKey(server, account));
    if (!secret) return std::nullopt;
    const auto value = nlohmann::json::parse(*secret, nullptr, false);
    if (!value.is_object() || !value.contains("password") || !value["password"].is_string()) return std::nullopt;
    return value["password"].get<std::string>();
}

void SecretStore::setLogin(std::string_view path, const LoginItem& item, std::string_view password) {
    const std::string key = loginKey(item.server, item.account);
    double created = item.createdAt;
    const double now = static_cast<double>(g_get_real_time()) / 1e6;
    if (created <= 0) {
        // A replaced login keeps when it was first saved.
        const auto old = get(path, key);
        const auto value = old ? nlohmann::json::parse(*old, nullptr, false) : nlohmann::json();
        created = value.is_object() ? value.value("created", now) : now;
    }
    const nlohmann::json secret = {{"password", std::string(password)},
                                   {"comment", item.comment},
                                   {"created", created},
                                   {"modified", now}};
    set(path, key, secret.dump());  // replaces the pair's secret in one write
}

void SecretStore::removeLogin(std::string_view path, std::string_view server, std::string_view account) {
    remove(path, loginKey(server, account));
}

bool SecretStore::secretServiceAnswers(double timeoutSeconds) {
    const auto address = sessionBusAddress();
    if (!address) return false;
    const int timeoutMs = std::max(1, static_cast<int>(timeoutSeconds * 1000.0));
    auto state = std::make_shared<ProbeState>();
    // On a thread of its own, so that a bus that never answers cannot hold us past the time-out.
    std::thread thread = startThread("secret-probe", [state, address = *address, timeoutMs] { probe(state, address, timeoutMs); });
    std::unique_lock lock(state->mutex);
    if (state->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state->done; })) {
        lock.unlock();
        thread.join();
        return state->answered;
    }
    lock.unlock();
    g_cancellable_cancel(state->cancellable);
    thread.detach();  // it ends on its own once the cancelled call returns
    return false;
}

std::shared_ptr<SecretStore> SecretStore::shared() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) gShared = chooseStore();
    return gShared;
}

void SecretStore::setSharedForTesting(std::shared_ptr<SecretStore> store) {
    std::lock_guard lock(gSharedMutex);
    gShared = std::move(store);
}

}  // namespace ombrel::platform
