#include "Models/MindmapGraphFixture.h"
#include "ViewModels/Organise/OrganiseFlow.h"

#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

using nlohmann::json;

class OrganiseFlowTest : public GraphTest {
public:
    MindmapGraph* graph = nullptr;
    OrganiseApprovalCoordinator coordinator;
    OrganiseScopeRegistry scopes;
    std::vector<std::pair<std::unordered_map<Uuid, Uuid>, std::unordered_map<Uuid, Uuid>>> remaps;
    std::unique_ptr<OrganiseFlow> flow;
    Uuid travel, cooking;
    /// Runs between two slices of the flow's main-thread work.
    std::function<void(OrganiseFlow::Slicing)> onSlice;

    void SetUp() override {
        GraphTest::SetUp();
        graph = &makeGraph();
        travel = addBranch(*graph, "Travel", {node("https://a.com/", "A"), node("https://b.com/", "B")});
        cooking = addBranch(*graph, "Cooking", {node("https://c.com/", "C")});
        flow = std::make_unique<OrganiseFlow>(OrganiseFlow::Environment{
            [this] { return graph; },
            [this](const auto& nodes, const auto& pages) { remaps.emplace_back(nodes, pages); },
            [] { return false; }, &coordinator, &scopes,
            // A topic or a unit of a commit a slice, so that every path slices.
            std::chrono::microseconds{0}, [this](OrganiseFlow::Slicing slicing) {
                if (onSlice) onSlice(slicing);
            }});
    }
    void TearDown() override {
        flow.reset();
        GraphTest::TearDown();
    }

    // Turns the main loop, the worker's answers included, until `done` holds.
    void settleUntil(const std::function<bool()>& done) {
        scheduler.runUntilIdle();
        while (!done() && scheduler.waitForPosted(30.0)) scheduler.runUntilIdle();
    }
    // Starts a proposal and waits until it is answered or waits for the user; the answer
    // lands in the returned slot once the flow ends.
    std::shared_ptr<std::optional<json>> propose(json ops, std::optional<Uuid> conversation = std::nullopt,
                                                 std::string client = "Claude Desktop") {
        auto answer = std::make_shared<std::optional<json>>();
        const bool waitingBefore = coordinator.pending().has_value();
        platform::spawn(run(json{{"title", "Tidy"}, {"ops", std::move(ops)}}, std::move(client), conversation, answer));
        settleUntil([&] { return answer->has_value() || (!waitingBefore && coordinator.pending()); });
        return answer;
    }
    platform::Task<void> run(json arguments, std::string client, std::optional<Uuid> conversation,
                             std::shared_ptr<std::optional<json>> answer) {
        auto task = flow->proposeFromArguments(std::move(arguments), std::move(client), conversation);
        *answer = co_await task;
    }
    void verdict(OrganiseVerdict v, const std::shared_ptr<std::optional<json>>& answer) {
        coordinator.resolve(v);
        settleUntil([&] { return answer->has_value(); });
    }
    json renameCooking() { return {{{"op", "renameTopic"}, {"topic", "Cooking"}, {"name", "Food"}}}; }
    json moveB() {
        return {{{"op", "createTopic"}, {"name", "Bees"}},
                {{"op", "moveSiteNode"}, {"domain", "b.com"}, {"fromTopic", "Travel"}, {"toTopic", "Bees"}}};
    }
};

TEST_F(OrganiseFlowTest, AnApprovedProposalIsCommittedAndTheAgentToldWhatChanged) {
    auto answer = propose(moveB());
    ASSERT_TRUE(coordinator.pending());
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(coordinator.pending()->fromApplicationAgent);
    EXPECT_EQ(coordinator.pending()->diff.summary(),
              "1 new \xC2\xB7 0 renamed \xC2\xB7 1 reorganized \xC2\xB7 0 dissolved \xC2\xB7 1 move");
    // A second proposal meanwhile is turned away and the first one stays.
    auto second = propose(renameCooking());
    ASSERT_TRUE(*second);
    EXPECT_EQ((**second)["errors"], json::array({"a proposal is already awaiting the user's review"}));
    verdict(OrganiseVerdict::approved, answer);
    ASSERT_TRUE(*answer);
    EXPECT_EQ((**answer)["status"], "approved");
    EXPECT_TRUE((**answer)["topicIds"].contains("Bees"));
    ASSERT_EQ(remaps.size(), 1u);
    EXPECT_EQ(remaps[0].second.size(), 2u);  // Travel's a.com page and b.com page, copied
    bool beesLive = false;
    for (const auto& b : graph->branches()) beesLive = beesLive || (b.isLive() && b.name == "Bees");
    EXPECT_TRUE(beesLive);
}

TEST_F(OrganiseFlowTest, RejectedWithdrawnAndInvalidProposalsLeaveTheMapAsItWas) {
    const auto before = graph->branches();
    auto rejected = propose(renameCooking());
    verdict(OrganiseVerdict::rejected, rejected);
    EXPECT_EQ((**rejected)["note"], "user declined \xE2\x80\x94 ask what they'd like differently, then re-propose");
    const Uuid conversation = Uuid::random();
    auto withdrawn = propose(renameCooking(), conversation);
    coordinator.cancelPending(conversation);
    settleUntil([&] { return withdrawn->has_value(); });
    EXPECT_EQ((**withdrawn)["note"], "review dismissed (user interrupted)");
    auto invalid = propose(json::array({{{"op", "renameTopic"}, {"topic", "Nowhere"}, {"name", "X"}}}));
    EXPECT_EQ((**invalid)["status"], "invalid");
    auto undecodable = propose(json::array({{{"op", 3}}}));
    EXPECT_EQ((**undecodable)["status"], "invalid");
    EXPECT_EQ(graph->branches(), before);
}

TEST_F(OrganiseFlowTest, TheFourthInvalidProposalOfAConversationIsToldToStop) {
    const Uuid conversation = Uuid::random();
    const json bad = json::array({{{"op", "renameTopic"}, {"topic", "Nowhere"}, {"name", "X"}}});
    for (int i = 0; i < 3; ++i) EXPECT_EQ((**propose(bad, conversation))["status"], "invalid");
    const auto fourth = propose(bad, conversation);
    EXPECT_EQ((**fourth)["status"], "rejected");
    EXPECT_EQ((**fourth)["note"].get<std::string>().rfind("4 invalid proposals in a row. STOP proposing.", 0), 0u);
    // Without a conversation nothing is counted.
    for (int i = 0; i < 5; ++i) EXPECT_EQ((**propose(bad))["status"], "invalid");
}

TEST_F(OrganiseFlowTest, AScopedConversationMayOnlyChangeItsTopic) {
    const Uuid conversation = Uuid::random();
    scopes.set(travel, conversation);
    const auto outside = propose(renameCooking(), conversation);
    EXPECT_EQ((**outside)["errors"],
              json::array({"This Organise is scoped to the single topic \"Travel\", but the proposal also:",
                           "renames \"Cooking\" to \"Food\"",
                           "Re-propose with ops that touch ONLY that topic (subtopics/renames within it)."}));
    propose(renameCooking(), conversation);
    const auto third = propose(renameCooking(), conversation);
    EXPECT_EQ((**third)["status"], "rejected");
    EXPECT_NE((**third)["note"].get<std::string>().find("\"Travel\""), std::string::npos);
    // Inside the topic is fine.
    auto inside = propose(json::array({{{"op", "createSubtopic"}, {"topic", "Travel"}, {"name", "Sites"},
                                        {"siteNodeDomains", {"a.com"}}}}),
                          conversation);
    EXPECT_TRUE(coordinator.pending());
    verdict(OrganiseVerdict::approved, inside);
    EXPECT_EQ((**inside)["status"], "approved");
}

TEST_F(OrganiseFlowTest, WhatIsCommittedIsWhatTheUserReviewed) {
    auto answer = propose(moveB());
    ASSERT_TRUE(coordinator.pending());
    // The map changes under the card: another site joins the topic the proposal rebuilds.
    editById(*graph, travel, [](Branch& b) { b.siteNodes.push_back(node("https://d.com/", "D")); });
    const auto before = graph->branches();
    verdict(OrganiseVerdict::approved, answer);
    ASSERT_TRUE(*answer);
    EXPECT_EQ((**answer)["status"], "invalid");
    EXPECT_NE((**answer)["errors"][0].get<std::string>().find("changed during review"), std::string::npos);
    EXPECT_EQ(graph->branches(), before);

    // Reviewed on one map, approved while another is on show: nothing is applied there.
    auto other = propose(renameCooking());
    graph->currentMapId.set(2);
    verdict(OrganiseVerdict::approved, other);
    EXPECT_EQ((**other)["status"], "invalid");
}

TEST_F(OrganiseFlowTest, AChangeBetweenTwoSlicesOfTheSnapshotForReviewStartsItAgain) {
    // Travel is renamed once the snapshot has taken it: a snapshot that went on would
    // show the old name, which the proposal names, beside the rest of the map as it is.
    bool renamed = false;
    onSlice = [&](OrganiseFlow::Slicing slicing) {
        if (slicing != OrganiseFlow::Slicing::snapshot || renamed) return;
        renamed = true;
        editById(*graph, travel, [](Branch& b) { b.name = "Trips"; });
    };
    auto answer = propose(moveB());
    ASSERT_TRUE(renamed);
    EXPECT_FALSE(coordinator.pending());
    ASSERT_TRUE(*answer);
    EXPECT_EQ((**answer)["status"], "invalid");
    EXPECT_NE((**answer)["errors"][0].get<std::string>().find("may be stale"), std::string::npos);
}

TEST_F(OrganiseFlowTest, AChangeBetweenTwoSlicesOfTheCommitRefusesItAndChangesNothing) {
    for (const auto when : {OrganiseFlow::Slicing::snapshot, OrganiseFlow::Slicing::commit}) {
        auto answer = propose(moveB());
        ASSERT_TRUE(coordinator.pending());
        // Cooking, which the proposal does not touch, is renamed between two slices of the
        // commit's snapshot, or of its application.
        bool edited = false;
        onSlice = [&](OrganiseFlow::Slicing slicing) {
            if (slicing != when || edited) return;
            edited = true;
            editById(*graph, cooking, [](Branch& b) { b.name += "!"; });
        };
        auto expected = graph->branches();
        for (auto& b : expected)
            if (b.id == cooking) b.name += "!";
        verdict(OrganiseVerdict::approved, answer);
        onSlice = nullptr;
        ASSERT_TRUE(edited);
        ASSERT_TRUE(*answer);
        EXPECT_EQ((**answer)["status"], "invalid");
        EXPECT_EQ((**answer)["errors"],
                  json::array({"the map changed during review, so the plan is no longer the one the user approved "
                               "\xE2\x80\x94 re-read and re-propose"}));
        EXPECT_EQ(graph->branches(), expected);
        EXPECT_TRUE(remaps.empty());
    }
    // Left alone, the same proposal is committed.
    auto answer = propose(moveB());
    verdict(OrganiseVerdict::approved, answer);
    EXPECT_EQ((**answer)["status"], "approved");
}

TEST_F(OrganiseFlowTest, TheApplicationsOwnAgentIsKnownByItsReservedName) {
    propose(renameCooking(), std::nullopt, "Ombrel");
    ASSERT_TRUE(coordinator.pending());
    EXPECT_TRUE(coordinator.pending()->fromApplicationAgent);
    // A flow that goes while its proposal waits withdraws it.
    flow.reset();
    scheduler.runUntilIdle();
    EXPECT_FALSE(coordinator.pending());
}

}  // namespace
}  // namespace ombrel::test
