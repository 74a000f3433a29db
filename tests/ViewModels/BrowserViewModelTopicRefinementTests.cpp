/*
 * Checks how a scripted provider's answer changes a topic: which names are taken, what survives
 * when a name is discarded, and how repeated or failing requests are queued. A test sets the
 * answer with reply() and then calls refine(), which sends the request and drives the scheduler
 * until the run is over. The length rule for names is a static function, so it is tested without
 * launching anything.
 */
#include "BrowserViewModelNamingFixture.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

using namespace ombrel;

namespace {

/// Refining topic names against the provider stand-in.
class BrowserViewModelTopicRefinement : public test::BrowserViewModelNamingTest {
protected:
    std::size_t refineRequests() { return provider.requestsTo("/v1/messages").size(); }
    void reply(const std::string& name, const std::string& keywords = "") {
        // The reply agrees to refine whatever the name, so a name that is not taken was turned
        // down for itself.
        provider.setReplyText(nlohmann::json{{"shouldRefine", true}, {"suggestedName", name}, {"semanticKeywords", keywords}}
                                  .dump());
    }
    /// Refines the topic holding `node` and waits for the run's end.
    void refine(const SiteNode& node) {
        const auto asked = refineRequests();
        viewModel->topicUpkeep().refiner().requestTopicRefinement(topicOf(node).id);
        // An empty queue alone would also hold before the call went out, so a new request must be
        // seen too. The topic leaves the queue while its call is still open, hence the second wait
        // on isRefining.
        runUntil([&] { return refineRequests() > asked && viewModel->topicUpkeep().refiner().topicsAwaitingRefinement().empty(); });
        runUntil([&] { return !viewModel->topicUpkeep().refiner().isRefining(topicOf(node).id); });
    }
};

}  // namespace

TEST(TopicRefinementNames, OnlyShortNamesOrRealShorteningsAreTaken) {
    struct Case {
        std::size_t current;
        std::size_t proposed;
        bool accepted;
    };
    // Up to 40 characters a name passes whatever the old length (20 -> 40), and 41 fails (20 ->
    // 41). Above 40 it must be clearly shorter than the old one: 60 -> 50 passes, while 60 -> 51
    // and 45 -> 41 do not. An empty name fails.
    const Case cases[] = {{20, 41, false}, {60, 50, true}, {60, 51, false}, {45, 41, false},
                          {20, 40, true},  {10, 0, false}, {50, 40, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " -> " + std::to_string(c.proposed));
        EXPECT_EQ(TopicRefiner::acceptsRefinedName(std::string(c.current, 'a'), std::string(c.proposed, 'b')),
                  c.accepted);
    }
    // This name has 40 characters but takes 47 bytes in UTF-8, so a byte count would put it over
    // the limit.
    EXPECT_TRUE(TopicRefiner::acceptsRefinedName("Topic", "Éléments de réseau, sécurité et télécoms"))
        << "characters are counted, not bytes";
}

TEST_F(BrowserViewModelTopicRefinement, KeywordsAreKeptWhileOversizedOrEmptyNamesAreDiscarded) {
    launchWithBackend();
    const auto node = addSiteNode("Climbing", {"https://gear.example/ropes"});
    const auto id = topicOf(node).id;
    test::LogCapture log;

    // One character over the limit, and longer than the 8 of "Climbing": the name is dropped, but
    // the keywords of the same reply are stored and the refinement counts as done.
    reply(std::string(41, 'x'), "ropes, harnesses");
    refine(node);
    EXPECT_EQ(topicOf(node).name, "Climbing");
    EXPECT_EQ(topicOf(node).semanticKeywords, "ropes, harnesses");
    EXPECT_TRUE(topicOf(node).nameLastRefined);
    EXPECT_FALSE(topicOf(node).needsRefinement);
    EXPECT_TRUE(log.contains("(41 chars)"));
    EXPECT_TRUE(defaults.boolValue("migration.keywordsV2." + id.toString()));

    // A name that normalises to nothing never replaces one; empty keywords keep the old.
    reply("\"\"");
    refine(node);
    EXPECT_EQ(topicOf(node).name, "Climbing");
    EXPECT_EQ(topicOf(node).semanticKeywords, "ropes, harnesses");

    reply("Climbing Gear");
    refine(node);
    EXPECT_EQ(topicOf(node).name, "Climbing Gear");
}

TEST_F(BrowserViewModelTopicRefinement, RequestsDuringACallMakeOneMorePassAndFailuresRetryThreeTimes) {
    auto& vm = launchWithBackend();
    const auto node = addSiteNode("Climbing", {"https://gear.example/ropes"});
    const auto id = topicOf(node).id;
    test::LogCapture log;
    reply("Climbing Gear");
    // Holding the reply keeps the first call open, so the three requests below arrive while the
    // topic is being refined.
    provider.holdReplies();
    vm.topicUpkeep().refiner().requestTopicRefinement(id);
    scheduler.runUntilIdle();
    ASSERT_TRUE(vm.topicUpkeep().refiner().isRefining(id));
    for (int i = 0; i < 3; ++i) vm.topicUpkeep().refiner().requestTopicRefinement(id);
    EXPECT_EQ(log.count("already being refined — flagged for follow-up pass"), 3u);
    EXPECT_TRUE(vm.topicUpkeep().refiner().topicsAwaitingRefinement().empty()) << "never queued twice";
    provider.releaseReplies();
    runUntil([&] { return refineRequests() == 2 && !vm.topicUpkeep().refiner().isRefining(id); });
    EXPECT_EQ(refineRequests(), 2u) << "one follow-up pass for the three requests";
    EXPECT_FALSE(topicOf(node).needsRefinement);

    // A failing backend: three retries 30 seconds apart, then no more.
    provider.setBehaviour(test::AIProviderTestServer::Behaviour::serverError);
    // Clearing the list leaves in it just what this round's retry queues. The fourth failure finds
    // the three retries used up, so nothing is queued after the delay.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        SCOPED_TRACE(attempt);
        refinements.clear();
        refine(node);
        scheduler.advance(TopicRefiner::kRefinementRetryDelay);
        if (attempt <= 3) {
            EXPECT_TRUE(log.contains("(retry " + std::to_string(attempt) + "/3)"));
            EXPECT_EQ(refinements, std::vector<Uuid>{id}) << "queued again after 30 s";
        } else {
            EXPECT_TRUE(log.contains("Refinement retry cap reached"));
            EXPECT_TRUE(refinements.empty());
        }
    }
}
