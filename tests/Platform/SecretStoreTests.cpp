#include "Platform/Crypto.h"
#include "Platform/DataFolders.h"
#include "Platform/EncryptedFileSecretStore.h"
#include "Platform/LibsecretSecretStore.h"
#include "Support/LogCapture.h"
#include "Support/SystemLibraryLeaks.h"
#include "Support/TempDir.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

using namespace ombrel::platform;
namespace fs = std::filesystem;

namespace {

using ombrel::test::modeOf;

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void overwrite(const fs::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::vector<fs::path> movedAside(const fs::path& file) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.filename().string() + ".unreadable-"))
            out.push_back(entry.path());
    return out;
}

}  // namespace

class EncryptedFileSecretStoreTest : public ::testing::Test {
protected:
    EncryptedFileSecretStore makeStore() const { return {secretsFile, keyFile}; }

    ombrel::test::TempDir dir;
    fs::path secretsFile = dir / "support" / "Secrets" / "secrets.sealed";
    fs::path keyFile = dir / "config" / "Keys" / "secrets.key";
};

TEST_F(EncryptedFileSecretStoreTest, SecretsSurviveAcrossInstancesAndNeverLieInTheClear) {
    ombrel::test::LogCapture log;
    {
        auto store = makeStore();
        EXPECT_EQ(store.get("ai", "anthropic"), std::nullopt);
        store.set("ai", "anthropic", "sk-ant-SECRET-1");
        store.set("ai", "openai", "sk-SECRET-2");
        store.set("autofill", "address.1", std::string("binary\0bytes\xFF", 13));
        store.set("ai", "openai", "sk-SECRET-3");  // replaces
    }
    auto reopened = makeStore();
    EXPECT_EQ(reopened.get("ai", "anthropic"), "sk-ant-SECRET-1");
    EXPECT_EQ(reopened.get("ai", "openai"), "sk-SECRET-3");
    EXPECT_EQ(reopened.get("autofill", "address.1"), std::string("binary\0bytes\xFF", 13));
    EXPECT_EQ(reopened.get("ai", "other"), std::nullopt);
    EXPECT_EQ(reopened.accounts("ai"), (std::vector<std::string>{"anthropic", "openai"}));

    reopened.remove("ai", "anthropic");
    reopened.remove("ai", "never-stored");  // no failure
    EXPECT_EQ(makeStore().get("ai", "anthropic"), std::nullopt);
    EXPECT_EQ(makeStore().get("ai", "openai"), "sk-SECRET-3");

    const std::string onDisk = contentsOf(secretsFile) + contentsOf(keyFile);
    for (const char* text : {"sk-ant-SECRET-1", "sk-SECRET-3", "anthropic", "openai"})
        EXPECT_EQ(onDisk.find(text), std::string::npos) << text;
    for (const char* text : {"SECRET", "sk-"}) EXPECT_FALSE(log.contains(text)) << text;
}

TEST_F(EncryptedFileSecretStoreTest, FilesAndFoldersAreOwnerOnlyAndTheKeyLivesApart) {
    ::umask(022);
    makeStore().set("service", "account", "secret");
    EXPECT_EQ(modeOf(secretsFile), 0600u);
    EXPECT_EQ(modeOf(secretsFile.parent_path()), 0700u);
    EXPECT_EQ(modeOf(keyFile), 0600u);
    EXPECT_EQ(modeOf(keyFile.parent_path()), 0700u);
    EXPECT_EQ(fs::file_size(keyFile), 32u);
    EXPECT_NE(secretsFile.parent_path(), keyFile.parent_path());

    // A file loosened by someone else is tightened again when next read.
    ::chmod(secretsFile.c_str(), 0644);
    EXPECT_EQ(makeStore().get("service", "account"), "secret");
    EXPECT_EQ(modeOf(secretsFile), 0600u);
}

TEST_F(EncryptedFileSecretStoreTest, UnreadableFilesAreMovedAsideAndTheStoreStartsEmpty) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& secrets, const fs::path& key)> damage;
    };
    const Case cases[] = {
        {"another key", [](const fs::path&, const fs::path& key) {
             const auto other = ombrel::crypto::randomKey256();
             overwrite(key, std::string(other.begin(), other.end()));
         }},
        {"flipped byte", [](const fs::path& secrets, const fs::path&) {
             std::string data = contentsOf(secrets);
             data[data.size() / 2] = static_cast<char>(data[data.size() / 2] ^ 0x01);
             overwrite(secrets, data);
         }},
        {"truncated", [](const fs::path& secrets, const fs::path&) { overwrite(secrets, contentsOf(secrets).substr(0, 20)); }},
        {"not ours", [](const fs::path& secrets, const fs::path&) { overwrite(secrets, "{\"plain\":\"json\"}"); }},
        {"key removed", [](const fs::path&, const fs::path& key) { fs::remove(key); }},
        {"key damaged", [](const fs::path&, const fs::path& key) { overwrite(key, "short"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path());
        makeStore().set("ai", "anthropic", "sk-ant-SECRET");
        const std::string damagedContents = [&] {
            c.damage(secretsFile, keyFile);
            return contentsOf(secretsFile);
        }();

        ombrel::test::LogCapture log;
        auto store = makeStore();
        EXPECT_EQ(store.get("ai", "anthropic"), std::nullopt);
        EXPECT_TRUE(store.accounts("ai").empty());
        EXPECT_TRUE(log.contains("⚠️ SecretStore:"));
        EXPECT_FALSE(log.contains("sk-ant"));

        // The damaged file is kept, not overwritten; new secrets go to a fresh file.
        const auto aside = movedAside(secretsFile);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(contentsOf(aside.front()), damagedContents);
        store.set("ai", "anthropic", "sk-ant-NEW");
        EXPECT_EQ(makeStore().get("ai", "anthropic"), "sk-ant-NEW");
        EXPECT_EQ(contentsOf(aside.front()), damagedContents);
    }
}

TEST_F(EncryptedFileSecretStoreTest, RealFailuresThrowAReadableError) {
    makeStore().set("service", "account", "secret");
    // A folder where the secrets file should be: it cannot be read or replaced.
    fs::remove(secretsFile);
    fs::create_directories(secretsFile);
    auto store = makeStore();
    try {
        store.set("service", "account", "secret");
        FAIL() << "expected a SecureStorageError";
    } catch (const SecureStorageError& error) {
        EXPECT_EQ(error.kind(), SecureStorageError::Kind::keychainError);
        EXPECT_TRUE(std::string(error.what()).starts_with("Keychain error: ")) << error.what();
    }
    EXPECT_THROW(store.get("", "account"), SecureStorageError);
    EXPECT_THROW(store.set("service", "bad \xFF utf-8", "x"), SecureStorageError);
}

// --- choosing the shared store -----------------------------------------------------

class SharedSecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        savedAddress = address ? std::optional<std::string>(address) : std::nullopt;
        const char* runtime = g_getenv("XDG_RUNTIME_DIR");
        savedRuntime = runtime ? std::optional<std::string>(runtime) : std::nullopt;
        g_setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), TRUE);
        DataFolders::overrideForTesting(dir / "support", dir / "config");
        SecretStore::setSharedForTesting(nullptr);
    }
    void TearDown() override {
        SecretStore::setSharedForTesting(nullptr);
        DataFolders::overrideForTesting({}, {});
        restore("DBUS_SESSION_BUS_ADDRESS", savedAddress);
        restore("XDG_RUNTIME_DIR", savedRuntime);
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) g_setenv(name, value->c_str(), TRUE);
        else g_unsetenv(name);
    }

    ombrel::test::TempDir dir;
    std::optional<std::string> savedAddress;
    std::optional<std::string> savedRuntime;
};

TEST_F(SharedSecretStoreTest, FallsBackToTheEncryptedFileWhenNoBusIsThere) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), TRUE);
    EXPECT_FALSE(SecretStore::secretServiceAnswers(1.0));

    auto store = SecretStore::shared();
    EXPECT_EQ(store->backendName(), "encrypted file");
    EXPECT_EQ(SecretStore::shared(), store);  // chosen once
    store->set("ai", "openai", "sk-SECRET");
    EXPECT_TRUE(fs::exists(dir / "support" / "Secrets" / "secrets.sealed"));
    EXPECT_TRUE(fs::exists(dir / "config" / "Keys" / "secrets.key"));
    EXPECT_EQ(EncryptedFileSecretStore::inDataFolders()->get("ai", "openai"), "sk-SECRET");

    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");  // and no bus socket in the runtime folder
    EXPECT_FALSE(SecretStore::secretServiceAnswers(1.0));
}

TEST_F(SharedSecretStoreTest, ABusThatNeverAnswersDoesNotHoldTheProbe) {
    // A socket that accepts connections into its backlog but never speaks.
    const fs::path socketPath = dir / "silent-bus";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    g_setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socketPath.string()).c_str(), TRUE);

    // The bus library's own connection to this bus, started first, never ends by itself
    // (it waits for the handshake with no time of its own); the probe answers all the
    // same, while that connection is still waiting. A probe that left the waiting to the
    // library would hold this test until the suite's hang guard ends it.
    GCancellable* cancellable = g_cancellable_new();
    std::atomic<bool> libraryDone{false};
    std::thread library([&] {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            ("unix:path=" + socketPath.string()).c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable, &error);
        if (connection) g_object_unref(connection);
        if (error) g_error_free(error);
        libraryDone = true;
    });
    EXPECT_FALSE(SecretStore::secretServiceAnswers(0.3));
    EXPECT_FALSE(libraryDone.load()) << "the bus answered after all";
    g_cancellable_cancel(cancellable);
    library.join();
    g_object_unref(cancellable);
    ::close(fd);
}

// --- the desktop secret service ----------------------------------------------------

namespace {

/// A private session bus (without service activation) with a GNOME Keyring secret
/// service on it, unlocked with a throwaway password, all inside a temporary folder.
/// Points this process's DBUS_SESSION_BUS_ADDRESS at that bus. GLib keeps one
/// session-bus connection per process, so libsecret can be tested against one such
/// service per process (ctest runs every test in a process of its own).
class PrivateSecretService {
public:
    /// `withLoginKeyring`: unlock (and so create) the login keyring, the default
    /// collection; without it the service holds only its session collection.
    PrivateSecretService(const fs::path& root, bool withLoginKeyring) : root_(root) {
        fs::create_directories(root / "data");
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
        const fs::path socket = root / "bus";
        const fs::path config = root / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << socket.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>";
        busPid_ = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile"}, nullptr);
        if (!busPid_ || !waitFor([&] { return fs::exists(socket); })) return;
        address_ = "unix:path=" + socket.string();
        g_setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);

        int input = -1;
        keyringPid_ = spawn({"gnome-keyring-daemon", withLoginKeyring ? "--unlock" : "--start", "--components=secrets",
                             "--foreground", "--control-directory=" + (root / "run").string()},
                            withLoginKeyring ? &input : nullptr);
        if (!keyringPid_) return;
        if (withLoginKeyring) {
            const std::string password = "throwaway-test-keyring";
            [[maybe_unused]] const auto written = ::write(input, password.data(), password.size());
            ::close(input);
        }
        ready_ = waitFor([&] { return serviceOwnsItsName(); });
    }

    ~PrivateSecretService() {
        // GLib's session-bus connection must not end the process when this bus goes.
        secret_service_disconnect();
        if (ready_) {
            if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
                g_dbus_connection_set_exit_on_close(bus, FALSE);
                g_object_unref(bus);
            }
        }
        for (GPid pid : {keyringPid_, busPid_}) {
            if (!pid) continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    bool ready() const { return ready_; }

private:
    /// True once the secret service holds its bus name.
    bool serviceOwnsItsName() const {
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!connection) return false;
        GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner",
                                                      g_variant_new("(s)", "org.freedesktop.secrets"),
                                                      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        return owned;
    }

    GPid spawn(const std::vector<std::string>& arguments, int* input) {
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        gchar** env = g_get_environ();
        env = g_environ_setenv(env, "XDG_DATA_HOME", (root_ / "data").c_str(), TRUE);
        env = g_environ_setenv(env, "XDG_RUNTIME_DIR", (root_ / "run").c_str(), TRUE);
        env = g_environ_setenv(env, "HOME", root_.c_str(), TRUE);
        if (!address_.empty()) env = g_environ_setenv(env, "DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
        GPid pid = 0;
        GError* error = nullptr;
        const bool started = g_spawn_async_with_pipes(
            root_.c_str(), argv.data(), env,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                     G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &pid, input, nullptr, nullptr, &error);
        g_strfreev(env);
        if (!started) {
            ADD_FAILURE() << arguments.front() << ": " << error->message;
            g_error_free(error);
            return 0;
        }
        return pid;
    }

    template <typename Predicate>
    static bool waitFor(Predicate done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    fs::path root_;
    std::string address_;
    GPid busPid_ = 0;
    GPid keyringPid_ = 0;
    bool ready_ = false;
};

}  // namespace

TEST_F(SharedSecretStoreTest, UsesTheSecretServiceWhenOneAnswers) {
    PrivateSecretService service(dir / "keyring", /*withLoginKeyring=*/true);
    ASSERT_TRUE(service.ready()) << "the private GNOME Keyring did not come up";
    EXPECT_TRUE(SecretStore::secretServiceAnswers(2.0));

    auto shared = SecretStore::shared();
    EXPECT_EQ(shared->backendName(), "libsecret");

    LibsecretSecretStore store;
    EXPECT_EQ(store.get("app.ombrel.test", "anthropic"), std::nullopt);
    store.set("app.ombrel.test", "anthropic", "sk-ant-SECRET");
    store.set("app.ombrel.test", "openai", "sk-first");
    store.set("app.ombrel.test", "openai", "sk-second");  // replaces
    store.set("app.ombrel.other", "openai", "elsewhere");
    EXPECT_EQ(store.get("app.ombrel.test", "anthropic"), "sk-ant-SECRET");
    EXPECT_EQ(shared->get("app.ombrel.test", "openai"), "sk-second");
    EXPECT_EQ(store.accounts("app.ombrel.test"), (std::vector<std::string>{"anthropic", "openai"}));
    store.remove("app.ombrel.test", "anthropic");
    store.remove("app.ombrel.test", "anthropic");  // absent: no failure
    EXPECT_EQ(store.get("app.ombrel.test", "anthropic"), std::nullopt);
    EXPECT_EQ(store.get("app.ombrel.other", "openai"), "elsewhere");
    EXPECT_FALSE(fs::exists(dir / "support" / "Secrets"));  // nothing went to the file store

    // Web logins are items of a login schema of their own: listed by their attributes
    // without a secret leaving the service, replaced on a save (the new item written
    // before the old one with another comment goes), and kept apart from generic secrets.
    // (Here, as libsecret can meet one private service a process.)
    const std::string path = "ombrel-test";
    // libsecret's search (of a listing, and of a save looking for the item it replaces)
    // leaks a little task data of each item it creates.
    const ombrel::test::IgnoringSystemLibraryLeaks libsecretSearches;
    EXPECT_TRUE(store.logins(path, std::nullopt).empty());
    store.setLogin(path, {"example.com", "ada", "", 0, 0}, "first");
    store.setLogin(path, {"example.com", "ada", "note", 0, 0}, "second");  // another comment: replaces
    store.setLogin(path, {"example.com", "bob", "", 0, 0}, "bobs");
    store.setLogin(path, {"other.org", "ada", "", 0, 0}, "elsewhere");
    store.setLogin("another-path", {"example.com", "ada", "", 0, 0}, "apart");

    auto logins = store.logins(path, std::string_view("example.com"));
    std::sort(logins.begin(), logins.end(), [](const auto& a, const auto& b) { return a.account < b.account; });
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].account, "ada");
    EXPECT_EQ(logins[0].comment, "note");
    EXPECT_GT(logins[0].modifiedAt, 0);
    EXPECT_EQ(logins[1].account, "bob");
    EXPECT_EQ(store.logins(path, std::nullopt).size(), 3u);
    EXPECT_EQ(store.loginPassword(path, "example.com", "ada"), "second");
    EXPECT_EQ(store.loginPassword("another-path", "example.com", "ada"), "apart");
    EXPECT_EQ(store.loginPassword(path, "example.com", "nobody"), std::nullopt);
    EXPECT_TRUE(store.accounts(path).empty());  // not generic secrets

    store.removeLogin(path, "example.com", "bob");
    EXPECT_EQ(store.logins(path, std::string_view("example.com")).size(), 1u);
}

TEST_F(SharedSecretStoreTest, ASecretServiceWithoutADefaultCollectionIsPassedOver) {
    // Storing there would need the user to create a keyring through a prompt first.
    PrivateSecretService service(dir / "keyring", /*withLoginKeyring=*/false);
    ASSERT_TRUE(service.ready()) << "the private GNOME Keyring did not come up";
    EXPECT_FALSE(SecretStore::secretServiceAnswers(2.0));
    EXPECT_EQ(SecretStore::shared()->backendName(), "encrypted file");
}

