#include "MCP/Hookup/DesktopClientHookup.h"

#include "MCP/Hookup/DesktopClientConfig.h"
#include "MCP/ServerTestClient.h"
#include "Platform/ProcessRunner.h"

using namespace ombrel;
using namespace ombrel::test;
using nlohmann::json;

namespace {

/// A real server on 127.0.0.1 and the desktop client's file in a fake home.
class DesktopClientHookupTest : public MCPServerFixture {
protected:
    void SetUp() override {
        MCPServerFixture::SetUp();
        startServer();
    }
    /// A request with the header the client's bridge sends for `entry`: its header
    /// argument with the entry's environment put in.
    HttpReply pingAs(const json& entry) {
        std::string header = entry["args"].back().get<std::string>();
        const std::string variable = std::string("${") + DesktopClientConfig::kAuthVariable + "}";
        header.replace(header.find(variable), variable.size(), entry["env"][DesktopClientConfig::kAuthVariable].get<std::string>());
        return exchange(httpPost(rpc(1, "ping"), {"Host: 127.0.0.1:" + std::to_string(port), header}));
    }
    json installedEntry() const {
        return json::parse(platform::readFile(configFile).value_or("{}"))["mcpServers"]["ombrel"];
    }

    TempDir home;
    std::filesystem::path configFile = DesktopClientConfig::pathIn(home / ".config");
    NodeRuntimeLocator locator{{.fixedDirs = {}, .home = home.path()}};
    DesktopClientHookup hookup{configFile, locator};
};

}  // namespace

// Connect writes an entry the server takes; Regenerate makes the old token answer 401
// at once and writes the new one into the client's entry, which then works.
TEST_F(DesktopClientHookupTest, RegenerateRefusesTheOldTokenAndRewritesTheClientsEntry) {
    std::optional<std::optional<std::string>> connected;
    hookup.connect(port, token, [&](std::optional<std::string> failure) { connected = failure; });
    runMainUntil(scheduler, [&] { return connected.has_value(); });
    ASSERT_EQ(*connected, std::nullopt);
    const json first = installedEntry();
    EXPECT_EQ(first, DesktopClientConfig::entry(port, token, std::nullopt));
    EXPECT_EQ(pingAs(first).status, 200);

    std::optional<std::string> renewed;
    hookup.regenerateToken(auth, port, [&](std::string fresh) { renewed = fresh; });
    runMainUntil(scheduler, [&] { return renewed.has_value(); });
    ASSERT_NE(*renewed, token);
    EXPECT_EQ(exchange(httpPost(rpc(1, "ping"), authorized())).status, 401) << "the old token";
    EXPECT_EQ(pingAs(first).status, 401);
    const json second = installedEntry();
    EXPECT_EQ(second, DesktopClientConfig::entry(port, *renewed, std::nullopt));
    EXPECT_EQ(pingAs(second).status, 200);

    // Detection reads the file; after Disconnect a new token leaves the file alone.
    std::optional<bool> detected;
    hookup.detect([&](bool found) { detected = found; });
    runMainUntil(scheduler, [&] { return detected.has_value(); });
    EXPECT_TRUE(*detected);
    bool disconnected = false;
    hookup.disconnect([&] { disconnected = true; });
    runMainUntil(scheduler, [&] { return disconnected; });
    const auto afterDisconnect = platform::readFile(configFile);
    renewed.reset();
    hookup.regenerateToken(auth, port, [&](std::string fresh) { renewed = fresh; });
    runMainUntil(scheduler, [&] { return renewed.has_value(); });
    EXPECT_EQ(platform::readFile(configFile), afterDisconnect);
    detected.reset();
    hookup.detect([&](bool found) { detected = found; });
    runMainUntil(scheduler, [&] { return detected.has_value(); });
    EXPECT_FALSE(*detected);
}

// A file Connect cannot use comes back as the failure's text.
TEST_F(DesktopClientHookupTest, AConnectThatFailsSaysWhy) {
    platform::writeFileAtomically(configFile, "{ not json");
    std::optional<std::optional<std::string>> connected;
    hookup.connect(port, token, [&](std::optional<std::string> failure) { connected = failure; });
    runMainUntil(scheduler, [&] { return connected.has_value(); });
    ASSERT_TRUE(connected->has_value());
    EXPECT_NE((*connected)->find("not valid JSON"), std::string::npos) << **connected;
    EXPECT_EQ(platform::readFile(configFile), "{ not json");
}

// After a start on another port, or with another token, the client's entry is written
// again for the server as it now is; a current entry, or none, is not touched.
TEST_F(DesktopClientHookupTest, AStartOnAnotherPortOrTokenBringsTheClientsEntryUpToDate) {
    hookup.keepEntryCurrent(port, token);
    hookup.waitUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(configFile)) << "no entry, nothing written";

    const std::string before = R"({"mcpServers": {"ombrel": {"args": ["-y", "mcp-remote@0.0.1", "http://127.0.0.1:45871/mcp"]}}, "other": 1})";
    platform::writeFileAtomically(configFile, before);
    EXPECT_TRUE(DesktopClientConfig::isStale(configFile, port, token));
    hookup.keepEntryCurrent(port, token);
    hookup.waitUntilIdle();
    EXPECT_EQ(installedEntry(), DesktopClientConfig::entry(port, token, std::nullopt));
    EXPECT_EQ(pingAs(installedEntry()).status, 200);
    EXPECT_FALSE(DesktopClientConfig::isStale(configFile, port, token));
    EXPECT_TRUE(DesktopClientConfig::isStale(configFile, port + 1, token));
    EXPECT_TRUE(DesktopClientConfig::isStale(configFile, port, "another"));

    // A current entry is left as it is (the file is not written again).
    std::filesystem::create_hard_link(configFile, home / "kept-link");
    hookup.keepEntryCurrent(port, token);
    hookup.waitUntilIdle();
    EXPECT_EQ(std::filesystem::equivalent(configFile, home / "kept-link"), true);
}

// Whether the entry can start as it stands: the real npx, asked offline for the pinned
// bridge in an npm cache that has never fetched it, says the first start needs the
// network; without npx where the entry looks, it cannot start at all.
TEST(DesktopClientEntryStart, TheFirstStartNeedsTheNetworkUntilNpxHasTheBridge) {
    TempDir empty;
    EXPECT_EQ(DesktopClientHookup::entryStarts(empty.path()), DesktopClientHookup::EntryStart::noRuntime);
    const std::filesystem::path system = "/usr/bin";
    if (!platform::ProcessRunner::isExecutableFile(system / "npx")) GTEST_SKIP() << "no npx in " << system;
    // The test run's home is new: its npm cache holds nothing.
    EXPECT_EQ(DesktopClientHookup::entryStarts(system), DesktopClientHookup::EntryStart::needsNetwork);
}
