#include "TopicSuggestionsFixture.h"

#include "Database/SuggestionRepository.h"
#include "Support/LogCapture.h"
#include "ViewModels/Suggestions/ChatSuggestionBuffer.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

/// Topics of one and two site nodes on a real SQLite file; the pills the suggestions
/// keep in memory, read from and written to it on the suggestions worker.
class ChatPills : public test::TopicSuggestionsTest {
protected:
    void SetUp() override {
        TopicSuggestionsTest::SetUp();
        suggestions->refreshChatSuggestions = [this](const Uuid& branchId, bool bypass, double debounce) {
            refreshes.push_back({branchId, bypass, debounce});
        };
    }
    struct Refresh {
        Uuid branchId;
        bool bypass;
        double debounce;
        bool operator==(const Refresh&) const = default;
    };
    /// A topic of `sites` site nodes, its pages visited `visitedSecondsAgo` ago.
    SiteNode addTopic(const std::string& name, int sites, double visitedSecondsAgo = 0) {
        auto first = addSiteNode(name, {"https://" + name + "-0.example/"});
        for (int i = 1; i < sites; ++i) addSiteNodeBeside(first, "https://" + name + "-" + std::to_string(i) + ".example/");
        const auto topic = topicOf(first);
        graph().editBranch(*graph().branchIndex(topic), [&](Branch& branch) {
            branch.name = name;
            branch.isPinned = true;  // out of reach of the cap on open topics
            for (auto& node : branch.siteNodes)
                for (auto& page : node.pages) page.lastVisitedAt = Date::fromUnixSeconds(1.8e9 - visitedSecondsAgo);
        });
        persist();
        return first;
    }
    /// A batch of pills for the topic, merged into its stored ones as a refresh does,
    /// and the coordinator's word that it landed.
    void land(const Uuid& topic, const std::vector<std::string>& titles, std::int64_t now) {
        db::SuggestionRepository repository(db);
        SuggestionRefreshCoordinator::worker().waitUntilIdle();
        const auto merged = chat_suggestion_buffer::merge(repository.chatRows(topic), titles, now);
        ASSERT_TRUE(repository.replaceChat(topic, merged));
        const auto before = suggestions->chatPillsRevision.get();
        suggestions->coordinator().chatBatchLanded.emit(topic);
        runUntil([&] { return suggestions->chatPillsRevision.get() != before; });
    }
    void loadPills() {
        const auto before = suggestions->chatPillsRevision.get();
        suggestions->loadChatSuggestions();
        runUntil([&] { return suggestions->chatPillsRevision.get() != before; });
    }
    std::vector<std::string> served(const Uuid& topic) const {
        std::vector<std::string> titles;
        for (const auto& row : suggestions->servedChatSuggestions(topic)) titles.push_back(row.title);
        return titles;
    }

    std::vector<Refresh> refreshes;
};

}  // namespace

// The unseen mark: new pills light it again after the user saw the earlier ones (they
// are new to the user, whatever was seen before), and seeing the current topic's pills
// puts it out, in memory at once and in the file.
TEST_F(ChatPills, NewPillsLightTheUnseenMarkAgainAfterTheEarlierOnesWereSeen) {
    const auto node = addTopic("kites", 2);
    const auto topic = topicOf(node);
    loadPills();
    EXPECT_FALSE(suggestions->hasUnseenChatSuggestions(topic));

    land(topic, {"Compare kite sizes for me.", "Find a kite club near me."}, 100);
    EXPECT_EQ(served(topic), (std::vector<std::string>{"Compare kite sizes for me.", "Find a kite club near me."}));
    EXPECT_TRUE(suggestions->hasUnseenChatSuggestions(topic));

    host.currentSiteNode = node.id;
    suggestions->markCurrentChatSuggestionsSeen();
    EXPECT_FALSE(suggestions->hasUnseenChatSuggestions(topic));
    SuggestionRefreshCoordinator::worker().waitUntilIdle();
    for (const auto& row : db::SuggestionRepository(db).chatRows(topic)) EXPECT_TRUE(row.seenAt) << row.title;

    land(topic, {"Plan a kite weekend on the coast."}, 200);
    EXPECT_EQ(served(topic).front(), "Plan a kite weekend on the coast.");
    EXPECT_TRUE(suggestions->hasUnseenChatSuggestions(topic)) << "the new pill has not been seen";

    // A restart reads what the file holds.
    auto again = std::make_unique<TopicSuggestions>(host, *ai);
    const auto before = again->chatPillsRevision.get();
    again->loadChatSuggestions();
    runUntil([&] { return again->chatPillsRevision.get() != before; });
    EXPECT_TRUE(again->hasUnseenChatSuggestions(topic));
}

// Seen times keep the first stamp; a used pill is never offered again and asks for a
// refresh of the current topic that bypasses the throttle; with no current topic it
// asks nothing.
TEST_F(ChatPills, AUsedPillIsGoneAndAsksTheCurrentTopicForAFreshBatch) {
    const auto node = addTopic("boats", 2);
    const auto topic = topicOf(node);
    loadPills();
    land(topic, {"Chart a sailing route.", "Price a used dinghy."}, 100);
    db::SuggestionRepository repository(db);
    repository.markChatSeen(topic);
    const auto firstSeen = repository.chatRows(topic).front().seenAt;
    ASSERT_TRUE(firstSeen);
    repository.markChatSeen(topic);
    EXPECT_EQ(repository.chatRows(topic).front().seenAt, firstSeen);

    const auto pill = suggestions->servedChatSuggestions(topic).front();
    suggestions->consumeChatSuggestion(pill);
    EXPECT_EQ(served(topic), std::vector<std::string>{"Price a used dinghy."} ) << "gone at once";
    EXPECT_TRUE(refreshes.empty()) << "no site node on show: nothing to refresh";

    host.currentSiteNode = node.id;
    suggestions->consumeChatSuggestion(suggestions->servedChatSuggestions(topic).front());
    EXPECT_TRUE(served(topic).empty());
    EXPECT_EQ(refreshes, (std::vector<Refresh>{{topic, true, 30.0}}));
    SuggestionRefreshCoordinator::worker().waitUntilIdle();
    EXPECT_TRUE(chat_suggestion_buffer::serve(repository.chatRows(topic)).empty()) << "stored as used";
}

// Moving within a topic asks nothing; into another topic asks for its refresh in 3 s
// without bypass; back again asks again.
TEST_F(ChatPills, ASwitchOfTopicAsksForARefreshOfTheTopicEntered) {
    const auto a = addTopic("alps", 2);
    const auto b = addTopic("bikes", 1);
    const auto aTopic = topicOf(a);
    const auto bTopic = topicOf(b);
    const auto aSecond = graph().branches()[*graph().branchIndex(aTopic)].activeSiteNodes().back();
    ASSERT_NE(aSecond.id, a.id);

    suggestions->noteTopicSwitchForChatSuggestions(a);
    suggestions->noteTopicSwitchForChatSuggestions(aSecond);
    suggestions->noteTopicSwitchForChatSuggestions(b);
    suggestions->noteTopicSwitchForChatSuggestions(a);
    EXPECT_EQ(refreshes, (std::vector<Refresh>{{aTopic, false, 3.0}, {bTopic, false, 3.0}, {aTopic, false, 3.0}}));
}

// The sweep: the current map's live topics of two site nodes or more, most recently
// visited first, at most 25 (the cap logged); other maps', deleted and one-site topics
// never.
TEST_F(ChatPills, ASweepTakesTheMapsTwentyFiveMostRecentTopicsOfTwoSitesOrMore) {
    std::vector<Uuid> expected;
    for (int i = 0; i < 27; ++i) {
        const auto node = addTopic("t" + std::to_string(i), 2, 1000.0 - i * 10);  // later ones more recent
        expected.insert(expected.begin(), topicOf(node));
    }
    expected.resize(25);
    addTopic("single", 1, 0);
    const auto deleted = topicOf(addTopic("deleted", 2, 0));
    graph().editBranch(*graph().branchIndex(deleted), [](Branch& branch) { branch.deletedAt = Date::now(); });
    const auto elsewhere = topicOf(addTopic("elsewhere", 2, 0));
    graph().editBranch(*graph().branchIndex(elsewhere), [](Branch& branch) { branch.mapId = 99; });

    std::vector<std::vector<Uuid>> sweeps;
    suggestions->sweepChatRequests = [&](const std::vector<Uuid>& ids) { sweeps.push_back(ids); };
    test::LogCapture log;
    suggestions->sweepChatSuggestions();
    ASSERT_EQ(sweeps.size(), 1u);
    EXPECT_EQ(sweeps.front(), expected);
}

// The coordinator's sweep: one topic at a time in the order given, topics with pills
// still to offer passed over at once, a 2 s pause after each topic it refreshed (also
// one the throttle ends at once); a new sweep cancels the running one between topics.
TEST_F(ChatPills, TheCoordinatorsSweepRefreshesOneTopicAtATimeAndSkipsThoseWithPills) {
    SuggestionRefreshCoordinator::Environment environment;
    environment.database = &db;
    suggestions->setCoordinator(std::make_unique<SuggestionRefreshCoordinator>(environment));
    auto& coordinator = suggestions->coordinator();
    std::vector<Uuid> topics;
    for (int i = 0; i < 5; ++i) topics.push_back(topicOf(addTopic("s" + std::to_string(i), 2)));
    land(topics[1], {"Offered one."}, 100);
    land(topics[3], {"Offered three."}, 100);

    std::vector<Uuid> gathered;
    auto gather = [&](const Uuid& id, const std::vector<StoredSuggestion>&) {
        gathered.push_back(id);
        return std::optional<SuggestionRefreshCoordinator::ChatScopeInputs>{};
    };
    const auto pump = [&] {
        for (int i = 0; i < 4; ++i) {
            SuggestionRefreshCoordinator::worker().waitUntilIdle();
            scheduler.runUntilIdle();
        }
    };
    coordinator.sweepChat(topics, gather);
    pump();
    EXPECT_EQ(gathered, std::vector<Uuid>{topics[0]});
    scheduler.advance(1.9);
    pump();
    EXPECT_EQ(gathered, std::vector<Uuid>{topics[0]}) << "the pause after a refreshed topic";
    scheduler.advance(0.1);
    pump();
    EXPECT_EQ(gathered, (std::vector<Uuid>{topics[0], topics[2]})) << "topic 1 still offers pills";
    // A new sweep (here of nothing) cancels this one before its next topic.
    coordinator.sweepChat({}, gather);
    scheduler.advance(5);
    pump();
    EXPECT_EQ(gathered, (std::vector<Uuid>{topics[0], topics[2]}));
    EXPECT_FALSE(coordinator.isSweeping());

    coordinator.sweepChat({topics[4], topics[3]}, gather);
    for (int i = 0; i < 3; ++i) {
        pump();
        scheduler.advance(2);
    }
    pump();
    EXPECT_EQ(gathered, (std::vector<Uuid>{topics[0], topics[2], topics[4]}));
}
