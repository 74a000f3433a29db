/*
 * Follows the server's access token through its life: made on first need, kept in a secret store,
 * renewed on request, and taken over from a defaults key or a JSON file. The fixture opens MCPAuth
 * objects over the same files in a temporary folder, so a second object plays the part of a
 * restarted program. stored() reads back through a new store, which shows what reached the disk
 * and not what an object remembers. A store that throws on writing covers the run where the token
 * lives in memory alone.
 */
#include "MCP/Auth/MCPAuth.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/EncryptedFileSecretStore.h"
#include "Platform/SecureStorageError.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

using namespace ombrel;

namespace {

/// A secret store whose writes fail, as a locked or absent keyring's do.
class RefusingSecretStore final : public platform::SecretStore {
public:
    // A missing token is reported as absence and not as an error, so ensureToken goes on to make
    // one and then meets the failing write.
    std::optional<std::string> get(std::string_view, std::string_view) override { return std::nullopt; }
    void set(std::string_view, std::string_view, std::string_view) override {
        throw platform::SecureStorageError::keychain(-1, "the collection is locked");
    }
    void remove(std::string_view, std::string_view) override {}
    std::vector<std::string> accounts(std::string_view) override { return {}; }
    std::string backendName() const override { return "refusing"; }
};

class ServerAuth : public ::testing::Test {
protected:
    // A new store object over the same two files per call: nothing is shared in memory between a
    // write and a later read.
    std::shared_ptr<platform::SecretStore> store() {
        return std::make_shared<platform::EncryptedFileSecretStore>(dir / "secrets.bin", dir / "secrets.key");
    }
    std::optional<std::string> stored() { return store()->get(MCPAuth::kSecretService, MCPAuth::kSecretAccount); }
    void writeFile(const std::filesystem::path& path, const std::string& text) {
        platform::writeFileAtomically(path, text);
    }

    // Declared before `defaults`, whose initialiser uses it; members are built in the order they
    // are declared.
    test::TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
};

}  // namespace

TEST_F(ServerAuth, TheTokenIsMadeOnceAndOutlivesARestart) {
    const std::string token = MCPAuth(defaults, store()).ensureToken();
    // Two hex digits write one byte, so 64 characters spell out 32 bytes.
    EXPECT_EQ(token.size(), 64u);
    EXPECT_TRUE(std::all_of(token.begin(), token.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
    EXPECT_EQ(stored(), token);
    MCPAuth restarted(defaults, store());
    EXPECT_EQ(restarted.ensureToken(), token);
    EXPECT_TRUE(restarted.accepts(token));
    EXPECT_FALSE(restarted.accepts(""));

    // The old token stops working on the same object at once, with no restart between.
    const std::string renewed = restarted.regenerateToken();
    EXPECT_NE(renewed, token);
    EXPECT_FALSE(restarted.accepts(token));
    EXPECT_TRUE(restarted.accepts(renewed));
    EXPECT_EQ(stored(), renewed);
}

TEST_F(ServerAuth, AnOlderInstallationsTokenIsMovedIntoTheStore) {
    defaults.set(MCPAuth::kLegacyDefaultsKey, "from-the-defaults");
    EXPECT_EQ(MCPAuth(defaults, store()).ensureToken(), "from-the-defaults");
    EXPECT_EQ(stored(), "from-the-defaults");
    EXPECT_FALSE(defaults.contains(MCPAuth::kLegacyDefaultsKey));

    test::TempDir other;
    platform::DefaultsStore fresh{other / "defaults.json"};
    // An empty legacy value counts as no token. The separate store matters: the one above already
    // holds a token, which would be found first.
    fresh.set(MCPAuth::kLegacyDefaultsKey, "");
    auto emptyDefault = std::make_shared<platform::EncryptedFileSecretStore>(other / "s.bin", other / "s.key");
    EXPECT_EQ(MCPAuth(fresh, emptyDefault).ensureToken().size(), 64u);
}

TEST_F(ServerAuth, ALegacyFileIsAdoptedOnceThenRemoved) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        bool tokenBefore;
        std::string expected;  // "" for a new token
        bool fileRemains;
    };
    const Case cases[] = {
        {"a token in the file", R"({"token":"from-the-file"})", false, "from-the-file", false},
        {"a token already stored wins", R"({"token":"from-the-file"})", true, "stored", true},
        {"no token member", R"({"other":"x"})", false, "", true},
        {"an empty token", R"({"token":""})", false, "", true},
        {"unreadable bytes", std::string("\xff\x00{", 3), false, "", true},
        {"no file", std::nullopt, false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        platform::DefaultsStore caseDefaults{folder / "defaults.json"};
        auto secrets = std::make_shared<platform::EncryptedFileSecretStore>(folder / "s.bin", folder / "s.key");
        if (c.tokenBefore) secrets->set(MCPAuth::kSecretService, MCPAuth::kSecretAccount, "stored");
        const auto file = folder / "mcp.json";
        if (c.file) writeFile(file, *c.file);
        MCPAuth auth(caseDefaults, secrets);
        auth.adoptLegacyTokenIfNeeded(file);
        const std::string token = auth.ensureToken();
        // Both sides become 0 when a particular token is expected, so the length is checked for
        // new tokens alone; the next line compares the named ones.
        EXPECT_EQ(c.expected.empty() ? token.size() : 0u, c.expected.empty() ? 64u : 0u);
        EXPECT_TRUE(c.expected.empty() || token == c.expected) << token;
        // The file goes once its token has been adopted. With "stored" already in the store it is
        // left as it was, and so are files that yield no token.
        EXPECT_EQ(std::filesystem::exists(file), c.fileRemains);
        EXPECT_EQ(secrets->get(MCPAuth::kSecretService, MCPAuth::kSecretAccount), token);
    }
}

TEST_F(ServerAuth, AFailedStoreWriteIsReportedWithoutTheToken) {
    test::LogCapture log;
    MCPAuth auth(defaults, std::make_shared<RefusingSecretStore>());
    const std::string token = auth.ensureToken();
    EXPECT_TRUE(auth.accepts(token));  // it holds for this run
    ASSERT_TRUE(auth.storeFailure());
    EXPECT_TRUE(log.contains("MCP: could not store the access token in the secret store (refusing)"));
    for (const auto& line : log.lines()) EXPECT_EQ(line.find(token), std::string::npos) << line;

    // A legacy file stays where it is while its token cannot be stored.
    test::TempDir folder;
    writeFile(folder / "mcp.json", R"({"token":"from-the-file"})");
    MCPAuth adopting(defaults, std::make_shared<RefusingSecretStore>());
    adopting.adoptLegacyTokenIfNeeded(folder / "mcp.json");
    EXPECT_TRUE(adopting.accepts("from-the-file"));
    EXPECT_TRUE(std::filesystem::exists(folder / "mcp.json"));
}

TEST_F(ServerAuth, TokensCompareByEveryByte) {
    // The last pair differs in its 64th byte alone, and "abc" against "abcd" shows that a matching
    // start is not enough.
    const std::string a(64, 'a');
    struct Case {
        std::string left, right;
        bool equal;
    };
    const Case cases[] = {
        {"abc", "abcd", false},
        {"", "", true},
        {a, a, true},
        {a, a.substr(0, 63) + "b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MCPAuth::constantTimeEquals(c.left, c.right), c.equal) << c.left << " " << c.right;
}
