#include "MCP/MCPSession.h"
#include "MCP/Permission/MCPPermissionStore.h"
#include "Platform/DefaultsStore.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <nlohmann/json.hpp>

using namespace ombrel;
using Decision = MCPPermissionDecision;
using Row = MCPPermissionStore::GrantRow;

namespace {

class PermissionStoreTest : public ::testing::Test {
protected:
    /// What the defaults file holds under the key, read from the disk once `written` (a
    /// store still open over it) has written every change made to it.
    std::optional<nlohmann::json> onDisk(platform::DefaultsStore* written = nullptr) {
        if (written) written->flush();
        std::ifstream in(file);
        const auto all = nlohmann::json::parse(in, nullptr, false);
        if (!all.is_object() || !all.contains(MCPPermissionStore::kDefaultsKey)) return std::nullopt;
        return all[MCPPermissionStore::kDefaultsKey];
    }
    static std::vector<Row> sorted(std::vector<Row> rows) {
        std::sort(rows.begin(), rows.end(),
                  [](const Row& a, const Row& b) { return std::tie(a.client, a.tool) < std::tie(b.client, b.tool); });
        return rows;
    }

    test::TempDir dir;
    std::filesystem::path file = dir / "defaults.json";
};

}  // namespace

// Grants outlive the program: a new defaults store over the same file, as at the next
// launch, reads them back, in the stored layout.
TEST_F(PermissionStoreTest, GrantsPersistInTheDefaultsFile) {
    {
        platform::DefaultsStore defaults(file);
        MCPPermissionStore store(defaults);
        store.record("cursor", "delete_topic", Decision::alwaysAllow);
        store.record("cursor", "merge_topics", Decision::alwaysDeny);
        store.record("claude-desktop", "rename_topic", Decision::alwaysAllow);
        store.record("cursor", "delete_topic", Decision::alwaysDeny);  // replaces
    }
    EXPECT_EQ(onDisk(), (nlohmann::json{{"cursor", {{"delete_topic", "alwaysDeny"}, {"merge_topics", "alwaysDeny"}}},
                                        {"claude-desktop", {{"rename_topic", "alwaysAllow"}}}}));
    platform::DefaultsStore reopened(file);
    MCPPermissionStore store(reopened);
    EXPECT_EQ(store.storedDecision("cursor", "delete_topic"), Decision::alwaysDeny);
    EXPECT_EQ(store.storedDecision("claude-desktop", "rename_topic"), Decision::alwaysAllow);
    EXPECT_EQ(store.storedDecision("claude-desktop", "delete_topic"), std::nullopt);
    EXPECT_EQ(sorted(store.allGrants()), (std::vector<Row>{{"claude-desktop", "rename_topic", Decision::alwaysAllow},
                                                           {"cursor", "delete_topic", Decision::alwaysDeny},
                                                           {"cursor", "merge_topics", Decision::alwaysDeny}}));

    store.clear("cursor", "delete_topic");
    store.clear("claude-desktop", "rename_topic");  // its last: the client goes
    store.clear("zed", "pin_page");                 // unknown: the map is written back unchanged
    EXPECT_EQ(onDisk(&reopened), (nlohmann::json{{"cursor", {{"merge_topics", "alwaysDeny"}}}}));
    store.revokeAll("cursor");
    EXPECT_EQ(onDisk(&reopened), nlohmann::json::object());
    EXPECT_TRUE(store.allGrants().empty());
}

TEST_F(PermissionStoreTest, OnlyTheRememberingAnswersAreWritten) {
    platform::DefaultsStore defaults(file);
    MCPPermissionStore store(defaults);
    store.record("cursor", "delete_topic", Decision::once);
    store.record("cursor", "delete_topic", Decision::denyOnce);
    EXPECT_FALSE(defaults.contains(MCPPermissionStore::kDefaultsKey));
    EXPECT_TRUE(store.allGrants().empty());
}

TEST_F(PermissionStoreTest, AnUnreadableMapReadsEmptyAndIsReplacedByTheNextWrite) {
    platform::DefaultsStore defaults(file);
    MCPPermissionStore store(defaults);
    for (const auto& bad : {nlohmann::json("grants"), nlohmann::json{{"cursor", "alwaysAllow"}},
                            nlohmann::json{{"cursor", {{"delete_topic", 1}}}}}) {
        defaults.set(MCPPermissionStore::kDefaultsKey, bad);
        EXPECT_EQ(store.storedDecision("cursor", "delete_topic"), std::nullopt);
        EXPECT_TRUE(store.allGrants().empty());
    }
    // An unknown answer is neither applied nor listed, and stays beside known ones.
    defaults.set(MCPPermissionStore::kDefaultsKey, {{"cursor", {{"delete_topic", "sometimes"}}}});
    EXPECT_EQ(store.storedDecision("cursor", "delete_topic"), std::nullopt);
    EXPECT_TRUE(store.allGrants().empty());
    defaults.set(MCPPermissionStore::kDefaultsKey, "grants");
    store.record("zed", "rename_topic", Decision::alwaysAllow);
    EXPECT_EQ(defaults.value(MCPPermissionStore::kDefaultsKey), (nlohmann::json{{"zed", {{"rename_topic", "alwaysAllow"}}}}));
}

// The store the server, the agent and the settings window each make is one store:
// the same defaults, key and lock.
TEST_F(PermissionStoreTest, EveryStoreOfTheProcessSharesOneLockAndTheStandardDefaults) {
    platform::DefaultsStore defaults(file);
    platform::DefaultsStore::setStandardForTesting(&defaults);
    const auto a = MCPPermissionStore::shared();
    const auto b = MCPPermissionStore::shared();
    MCPPermissionStore c(defaults);
    EXPECT_EQ(&a->lock, &b->lock);
    EXPECT_EQ(&a->lock, &c.lock);
    a->record("cursor", "delete_topic", Decision::alwaysAllow);
    EXPECT_EQ(b->storedDecision("cursor", "delete_topic"), Decision::alwaysAllow);
    platform::DefaultsStore::setStandardForTesting(nullptr);
}

// The server's store and the agent's write their grants at the same moment from two
// threads: each read-modify-write runs alone, so none of them is lost.
TEST_F(PermissionStoreTest, GrantsWrittenAtOnceFromTwoStoresAreAllKept) {
    platform::DefaultsStore defaults(file);
    MCPPermissionStore server(defaults);
    MCPPermissionStore agent(defaults);
    constexpr int kEach = 40;
    const auto writeAll = [](MCPPermissionStore& store, const std::string& client) {
        for (int i = 0; i < kEach; ++i) store.record(client, "tool_" + std::to_string(i), Decision::alwaysAllow);
    };
    std::thread first([&] { writeAll(server, "claude-desktop"); });
    std::thread second([&] { writeAll(agent, "Ombrel"); });
    first.join();
    second.join();
    EXPECT_EQ(server.allGrants().size(), 2u * kEach);
    defaults.flush();
    platform::DefaultsStore reread(file);
    EXPECT_EQ(MCPPermissionStore(reread).allGrants().size(), 2u * kEach);
}

TEST(MCPGrantClient, TheAgentsNameIsReservedForItsOwnSessions) {
    const MCPSession agent("Ombrel", Uuid::random(), MCPSessionKind::applicationAgent);
    const MCPSession impostor("Ombrel");
    const MCPSession cursor("cursor");
    EXPECT_EQ(MCPPermissionStore::grantClient(agent), "Ombrel");
    EXPECT_NE(MCPPermissionStore::grantClient(impostor), "Ombrel");
    EXPECT_EQ(MCPPermissionStore::grantClient(cursor), "cursor");
}
