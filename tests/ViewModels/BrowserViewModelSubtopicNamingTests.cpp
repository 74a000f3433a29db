#include "BrowserViewModelNamingFixture.h"
#include "ViewModels/Drops/DropHandler.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"
#include "ViewModels/Suggestions/TopicSuggestions.h"

#include "Support/LogCapture.h"

using namespace ombrel;

namespace {

class BrowserViewModelSubtopicNaming : public test::BrowserViewModelNamingTest {
protected:
    /// Files `node` in a new subtopic of its topic (under `parent` when given); the subtopic's id.
    Uuid fileInSubtopic(const SiteNode& node, const std::string& name, bool refined,
                        std::optional<Uuid> parent = std::nullopt) {
        Subtopic sub(name, parent);
        if (refined) sub.nameLastRefined = Date::now();
        graph().editBranch(branchIndexOf(node.id), [&](Branch& topic) {
            topic.subtopics.push_back(sub);
            for (auto& n : topic.siteNodes)
                if (n.id == node.id) n.subtopicId = sub.id;
        });
        return sub.id;
    }
    /// The subtopic, found in any topic (closed ones too).
    Subtopic subtopic(const Uuid& id) {
        for (const auto& topic : graph().branches())
            for (const auto& sub : topic.subtopics)
                if (sub.id == id) return sub;
        ADD_FAILURE() << "subtopic not found";
        return {};
    }
    std::size_t namingRequests() { return provider.requestsTo("/v1/messages").size(); }
    void settleNaming() {
        runUntil([&] { return viewModel->topicUpkeep().subtopics().subtopicsAwaitingRefinement() == 0; });
        scheduler.runUntilIdle();
    }
};

}  // namespace

// A backend appearing sweeps the current map's names the model never gave, through the
// refiner's paced sweep (its topics and their subtopics, one request at a time).
TEST_F(BrowserViewModelSubtopicNaming, ABackendAppearingSweepsTheCurrentMapsNamesTheModelNeverGave) {
    struct Case {
        const char* name;
        bool topicRefined;
        bool topicClosed;
        bool subtopicRefined;
        bool otherMap;
        const char* logged;  // nullptr: no sweep
        std::size_t requests;
    };
    const Case cases[] = {
        {"refined topic, unrefined subtopic", true, false, false, false, "0 topic(s) and 1 subtopic(s) never named", 1},
        {"unrefined topic and subtopic", false, false, false, false, "1 topic(s) and 1 subtopic(s) never named", 2},
        {"closed topic", false, true, false, false, nullptr, 0},
        {"everything refined", true, false, true, false, nullptr, 0},
        {"another map's topic", false, false, false, true, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        settings->aiBackend.set(AIBackendChoice::claude);
        settings->anthropicAPIKeyOverride.set("");  // no backend until the case gives the key
        launch();
        viewModel->topicUpkeep().queueBranchForRefinement = [this](const Uuid& id) { refinements.push_back(id); };
        provider.setReplyText(R"({"shouldRefine":true,"suggestedName":"Belay Devices"})");
        const auto node = addSiteNode("Climbing", {"https://gear.example/belay", "https://gear.example/atc"});
        const auto sub = fileInSubtopic(node, "Devices", c.subtopicRefined);
        graph().editBranch(branchIndexOf(node.id), [&](Branch& topic) {
            if (c.topicRefined) topic.nameLastRefined = Date::now();
            if (c.otherMap) topic.mapId = graph().currentMapId.get() + 1;
            if (c.topicClosed) topic.deletedAt = Date::now();
        });
        persist();
        test::LogCapture log;
        const auto before = namingRequests();

        settings->anthropicAPIKeyOverride.set("sk-ant-secret-key-42");  // a backend appears
        ASSERT_TRUE(viewModel->aiBackendSelector().current());
        runUntil([&] { return !viewModel->topicUpkeep().refiner().isSweeping(); });
        settleNaming();
        EXPECT_EQ(namingRequests() - before, c.requests) << "a name with nothing to judge by asks nothing";
        const auto after = subtopic(sub);
        const bool subtopicNamed = c.logged && !c.subtopicRefined;
        EXPECT_EQ(after.name, subtopicNamed ? "Belay Devices" : "Devices");
        EXPECT_EQ(after.nameLastRefined.has_value(), c.subtopicRefined || subtopicNamed);
        refinements.clear();
        // The next case starts on the same data: this case's topic is done with.
        graph().editBranches([](std::vector<Branch>& all) {
            for (auto& done : all) {
                done.deletedAt = Date::now();
                done.needsRefinement = false;
            }
        });
        persist();
    }
}

TEST_F(BrowserViewModelSubtopicNaming, ANamedSubtopicKeepsItsNameAcrossARestartAndAUserRenameWins) {
    launchWithBackend();
    provider.setReplyText(R"({"shouldRefine":true,"suggestedName":"Belay Devices"})");
    const auto node = addSiteNode("Climbing", {"https://gear.example/belay"});
    const auto nested = addSiteNodeBeside(node, "https://gear.example/atc");
    const auto parent = fileInSubtopic(node, "Gear", false);
    const auto child = fileInSubtopic(nested, "Devices", false, parent);
    persist();

    viewModel->topicUpkeep().propagateSummaryFromSubtopic(child, topicOf(node).id, true, true);
    settleNaming();
    EXPECT_EQ(namingRequests(), 2u) << "the subtopic, then its parent";
    EXPECT_EQ(subtopic(child).name, "Belay Devices");
    EXPECT_EQ(subtopic(child).pageCountAtLastRefinement, 1);
    EXPECT_FALSE(subtopic(parent).contentSummary.empty()) << "the summary is carried up";
    EXPECT_EQ(refinements, std::vector<Uuid>{topicOf(node).id});

    // Not forced, with no new pages: the name stands and nothing is asked.
    viewModel->topicUpkeep().propagateSummaryFromSubtopic(child, topicOf(node).id, true, false);
    settleNaming();
    EXPECT_EQ(namingRequests(), 2u);

    // Renamed by the user while the model thinks: the user's name stays.
    provider.setReplyText(R"({"shouldRefine":true,"suggestedName":"Hardware"})");
    provider.holdReplies();
    viewModel->topicUpkeep().propagateSummaryFromSubtopic(child, topicOf(node).id, false, false);
    viewModel->topicUpkeep().reanalyzeCurrentTopicNaming();  // nothing on show: nothing happens
    viewModel->currentSiteNode = node;
    viewModel->topicUpkeep().reanalyzeCurrentTopicNaming();
    runUntil([&] { return provider.requestsTo("/v1/messages").size() >= 3u; });
    graph().editBranch(branchIndexOf(node.id), [&](Branch& topic) {
        for (auto& sub : topic.subtopics)
            if (sub.id == parent) sub.name = "My gear";  // the subtopic the model is asked about first
    });
    provider.releaseReplies();
    settleNaming();
    persist();
    launch();
    EXPECT_EQ(subtopic(parent).name, "My gear");
    EXPECT_EQ(subtopic(child).name, "Hardware") << "asked after the rename, with the name it had then";
    EXPECT_TRUE(subtopic(parent).nameLastRefined);
}

TEST_F(BrowserViewModelSubtopicNaming, TheCommandRenamesTheTopicOnShowAndEveryLiveSubtopicWhateverTheirState) {
    settings->aiBackend.set(AIBackendChoice::claude);
    launch();  // no key: no backend
    viewModel->topicUpkeep().queueBranchForRefinement = [this](const Uuid& id) { refinements.push_back(id); };
    const auto node = addSiteNode("Climbing", {"https://gear.example/belay"});
    const auto second = addSiteNodeBeside(node, "https://gear.example/ropes");
    const auto third = addSiteNodeBeside(node, "https://gear.example/shoes");
    const auto closed = addSiteNodeBeside(node, "https://gear.example/old");
    fileInSubtopic(node, "Belay", true);
    fileInSubtopic(second, "Ropes", true);
    fileInSubtopic(third, "Shoes", true);
    const auto gone = fileInSubtopic(closed, "Old", true);
    graph().editBranch(branchIndexOf(node.id), [&](Branch& topic) {
        topic.nameLastRefined = Date::now();
        for (auto& sub : topic.subtopics)
            if (sub.id == gone) sub.deletedAt = Date::now();
    });
    viewModel->currentSiteNode = node;
    viewModel->topicUpkeep().reanalyzeCurrentTopicNaming();
    EXPECT_TRUE(refinements.empty()) << "without a backend nothing is queued";

    provider.setReplyText(R"({"shouldRefine":false,"reason":"fine"})");
    test::LogCapture log;
    settings->anthropicAPIKeyOverride.set("sk-ant-secret-key-42");
    settleNaming();
    EXPECT_EQ(namingRequests(), 0u) << "every name was refined: a backend appearing asks nothing";
    refinements.clear();

    viewModel->topicUpkeep().reanalyzeCurrentTopicNaming();
    settleNaming();
    EXPECT_EQ(namingRequests(), 3u) << "the three live subtopics, refined before or not";
    EXPECT_GE(refinements.size(), 1u);
    EXPECT_EQ(refinements.front(), topicOf(node).id);
}

TEST_F(BrowserViewModelSubtopicNaming, ANodeMovedIntoANeverNamedSubtopicGetsItNamedAndEmptiedSubtopicsAreRemoved) {
    launchWithBackend();
    provider.setReplyText(R"({"shouldRefine":true,"suggestedName":"Belay Devices"})");
    const auto placeholder = addSiteNode("Climbing", {"https://gear.example/start"});
    const auto moved = addSiteNodeBeside(placeholder, "https://belay.example/atc");
    const auto leftBehind = addSiteNodeBeside(placeholder, "https://old.example/");
    const auto target = fileInSubtopic(placeholder, "New Group", false);
    const auto outer = fileInSubtopic(leftBehind, "Outer", true);
    const auto inner = fileInSubtopic(moved, "Inner", true, outer);
    graph().editBranch(branchIndexOf(leftBehind.id), [&](Branch& topic) {
        for (auto& n : topic.siteNodes)
            if (n.id == leftBehind.id) n.subtopicId = inner;  // the outer subtopic holds only the inner one
            else if (n.id == placeholder.id)
                for (auto& p : n.pages) p.title = "Loading...";
    });
    const Uuid branchId = topicOf(moved).id;
    persist();
    EXPECT_FALSE(viewModel->drops().shouldAutoNameSubtopic(target, branchId)) << "nothing with a real title yet";

    // The user drags the last two nodes of "Inner" into "New Group", one after the other.
    viewModel->drops().moveSiteNode(moved.id, branchId, branchId, target, std::nullopt, std::nullopt);
    viewModel->drops().moveSiteNode(leftBehind.id, branchId, branchId, target, std::nullopt, std::nullopt);
    settleNaming();
    EXPECT_EQ(subtopic(target).name, "Belay Devices");
    EXPECT_TRUE(subtopic(target).nameLastRefined);
    EXPECT_FALSE(viewModel->drops().shouldAutoNameSubtopic(target, branchId)) << "named once, never again by this rule";
    // "Inner" lost its last node and "Outer" held only "Inner": both are gone, and stay so.
    EXPECT_TRUE(subtopic(inner).deletedAt);
    EXPECT_TRUE(subtopic(outer).deletedAt);
    persist();
    auto stored = database->prepare("SELECT COUNT(*) FROM subtopics WHERE id IN (?, ?) AND deleted_at IS NOT NULL");
    stored.bind(inner).bind(outer);
    ASSERT_TRUE(stored.step().isRow());
    EXPECT_EQ(stored.int64(0), 2);
}

TEST_F(BrowserViewModelSubtopicNaming, AnAnalysedPageAsksForItsTopicsAndSubtopicsSuggestionsWhileItsNodeIsLive) {
    auto& vm = launch();
    const auto node = addSiteNode("Reading", {"https://news.test/a"});
    const auto sub = fileInSubtopic(node, "Daily", false);
    const Uuid branchId = topicOf(node).id;
    std::vector<std::optional<Uuid>> asked;
    vm.suggestions().refreshSuggestions = [&](const Uuid& id, const std::optional<Uuid>& subtopicId, bool force) {
        EXPECT_EQ(id, branchId);
        EXPECT_FALSE(force);
        asked.push_back(subtopicId);
    };
    vm.topicUpkeep().propagateSummaryFromSiteNode(node.id, branchId, false);
    EXPECT_TRUE(asked.empty()) << "a propagation that asks for no refresh";
    vm.topicUpkeep().propagateSummaryFromSiteNode(node.id, branchId, false, true);
    EXPECT_EQ(asked, (std::vector<std::optional<Uuid>>{std::nullopt, sub}));
    asked.clear();
    graph().editBranch(branchIndexOf(node.id), [&](Branch& topic) {
        for (auto& n : topic.siteNodes)
            if (n.id == node.id) n.deletedAt = Date::now();
    });
    vm.topicUpkeep().propagateSummaryFromSiteNode(node.id, branchId, false, true);
    EXPECT_TRUE(asked.empty()) << "a closed node asks for nothing";
}
