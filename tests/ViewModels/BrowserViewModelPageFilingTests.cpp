#include "BrowserViewModelNamingFixture.h"
#include "Models/SiteNodeLookups.h"
#include "ViewModels/Filing/PageFiler.h"
#include "ViewModels/Filing/SemanticMatcher.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"
#include "Support/ScriptedAIBackend.h"

#include "ViewModels/Shared/TopicNaming.h"
#include "Database/SearchRepository.h"

#include <set>

using namespace ombrel;

namespace {

/// Filing analysed pages into a real map, and analysing them against the provider stand-in.
class BrowserViewModelPageFiling : public test::BrowserViewModelNamingTest {
protected:
    /// Analyses a page and waits until the analysis ended.
    void analyze(const std::string& address, std::optional<Uuid> pageId = std::nullopt,
                 std::optional<Uuid> branchId = std::nullopt, const std::string& title = "Ropes",
                 const std::string& description = "") {
        bool finished = false;
        platform::spawn([&]() -> platform::Task<void> {
            auto analysing = viewModel->pageFiler().analyzePage(*Url::parse(address), article(), title, pageId, branchId, description);
            co_await analysing;
            finished = true;
        });
        runUntil([&] { return finished; });
    }
    std::optional<Uuid> file(const std::string& address, const std::string& topic, std::optional<Uuid> parentId,
                             std::optional<Uuid> pageId, std::optional<Uuid> branchId, std::optional<Uuid> target,
                             std::optional<std::string> description = std::nullopt) {
        return viewModel->pageFiler().updatePageInMindmap(*Url::parse(address), "Title", topic, parentId, pageId, branchId, target,
                                              description);
    }
    const Branch& topicWithId(const Uuid& id) {
        const auto index = graph().branchIndex(id);
        EXPECT_TRUE(index);
        return graph().branches()[index.value_or(0)];
    }
    /// Every site node id of the map, closed ones included, appears once.
    void expectUniqueSiteNodeIds() {
        std::set<Uuid> seen;
        for (const auto& topic : graph().branches())
            for (const auto& node : topic.siteNodes) EXPECT_TRUE(seen.insert(node.id).second) << node.id.toString();
    }
    Uuid topicIdOf(const SiteNode& node) { return topicOf(node).id; }
    /// A new page whose reply, in prose around a fence, matches the second topic with
    /// `confidence`: it lands in `expectedTopic`.
    void expectKnotGuideFiledBy(double confidence, const std::string& expectedTopic) {
        launchWithBackend();
        const auto first = addSiteNode("First", {"https://one.example/"});
        const auto second = addSiteNode("Second", {"https://two.example/"});
        provider.setReplyText("Sure, here is what I found.\n```json\n{\"title\":\"Knot guide\",\"summary\":\"S\","
                              "\"topic\":\"Knots\",\"matchingBranchIndex\":1,\"confidence\":" +
                              std::to_string(confidence) + "}\n```\nLet me know if you need more.");
        analyze("https://knots.example/guide");
        EXPECT_EQ(analysisRequests(), 1u);
        const auto filed = site_node_lookups::findPageByURL(viewModel->mindmap(), viewModel->currentSiteNode.get(), *Url::parse("https://knots.example/guide"), true);
        ASSERT_TRUE(filed);
        EXPECT_EQ(topicOf(*filed).name, expectedTopic);
        EXPECT_EQ(filed->pages.front().title, "Ropes") << "the page keeps its own title";
        EXPECT_EQ(filed->pages.front().description, "S");
        EXPECT_EQ(topicOf(first).siteNodes.size(), 1u);
        EXPECT_EQ(topicOf(second).siteNodes.size(), expectedTopic == "Second" ? 2u : 1u);
    }
};

}  // namespace

TEST_F(BrowserViewModelPageFiling, AnAnalysisUpdatesThePageWhereItStandsOrNamesItsWaitingTopic) {
    launch();
    const auto waiting = addSiteNode(kPendingNameText, {"https://gear.example/ropes"});
    const auto blank = addSiteNode(kPendingNameText, {"https://shop.example/find?q=tents"});
    const auto reading = addSiteNode("Reading", {"https://news.example/a"});
    const auto elsewhere = topicIdOf(reading);

    // A site node closed while its page was analysed: nothing changes.
    const auto before = graph().branches();
    EXPECT_FALSE(file("https://gear.example/ropes", "Gear", std::nullopt, Uuid::random(), topicIdOf(waiting),
                      std::nullopt));
    EXPECT_EQ(graph().branches(), before);

    // A topic still "Loading..." takes the name and keeps its site node, whatever the target.
    EXPECT_EQ(file("https://gear.example/ropes", "Climbing Gear", std::nullopt, waiting.id, topicIdOf(waiting),
                   elsewhere, "S"),
              topicIdOf(waiting));
    auto topic = topicOf(waiting);
    EXPECT_EQ(topic.name, "Climbing Gear");
    EXPECT_EQ(topic.siteNodes.size(), 1u);
    EXPECT_EQ(topic.siteNodes.front().topic, "Climbing Gear");
    EXPECT_EQ(topic.siteNodes.front().pages.front().description, "S");
    EXPECT_EQ(topic.siteNodes.front().pages.front().title, "Title");

    // A blank topic text never names a topic "": the address's fallback does.
    file("https://shop.example/find?q=tents", "  ", std::nullopt, blank.id, topicIdOf(blank), std::nullopt);
    EXPECT_EQ(topicOf(blank).name, "tents");

    // The analysis keeps the page in its topic: updated in place, no move.
    EXPECT_EQ(file("https://news.example/a", "News", std::nullopt, reading.id, elsewhere, elsewhere, "Daily"), elsewhere);
    EXPECT_EQ(topicOf(reading).name, "Reading");
    EXPECT_EQ(topicOf(reading).siteNodes.front().id, reading.id);
    EXPECT_EQ(topicOf(reading).siteNodes.front().pages.front().description, "Daily");
    expectUniqueSiteNodeIds();
}

TEST_F(BrowserViewModelPageFiling, APageFiledElsewhereLeavesItsOldSiteNodeClosedInTheTimeline) {
    launch();
    const auto opened = addSiteNode(kPendingNameText, {"https://gear.example/ropes"});
    const auto parent = addSiteNodeBeside(opened, "https://gear.example/");
    const auto target = addSiteNode("Climbing", {"https://other.example/"});
    const auto placeholder = topicIdOf(opened);
    const auto targetId = topicIdOf(target);
    auto view = std::make_shared<test::FakeWebView>();
    registry->registerWebView(view);
    const auto viewId = registry->getWebViewId(*view);
    graph().editBranch(branchIndexOf(opened.id),
                       [&](Branch& topic) { topic.siteNodes.front().pages.front().boundWebViewId = viewId; });
    registry->setSourceSiteNode(*view, opened.id);
    viewModel->currentSiteNode.set(viewModel->findSiteNodeById(opened.id));
    graph().editBranch(branchIndexOf(parent.id), [&](Branch& topic) {
        for (auto& node : topic.siteNodes)
            if (node.id == parent.id) node.softDelete();
    });

    // With a parent the placeholder is not renamed: the page moves to the target topic.
    EXPECT_EQ(file("https://gear.example/ropes", "Climbing", parent.id, opened.id, placeholder, targetId, "S"), targetId);

    // The old site node and its page stay in the map, closed; so does the emptied placeholder topic.
    const auto& old = topicWithId(placeholder);
    EXPECT_TRUE(old.deletedAt) << "the emptied placeholder topic is closed, not dropped";
    ASSERT_EQ(old.siteNodes.size(), 2u);
    for (const auto& node : old.siteNodes) {
        EXPECT_TRUE(node.deletedAt);
        EXPECT_TRUE(node.pages.front().deletedAt);
    }
    // The page goes on in the target topic under an id of its own, its web view with it.
    const auto moved = topicWithId(targetId).siteNodes.back();
    EXPECT_FALSE(moved.parentId) << "a parent in the topic left behind is no parent here";
    EXPECT_NE(moved.id, opened.id);
    EXPECT_EQ(moved.pages.front().url.absoluteString(), "https://gear.example/ropes");
    EXPECT_EQ(moved.pages.front().description, "S");
    EXPECT_EQ(moved.pages.front().boundWebViewId, viewId);
    EXPECT_EQ(registry->getSourceSiteNode(*view), moved.id);
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, moved.id);
    expectUniqueSiteNodeIds();

    // What the timeline shows survives a restart.
    persist();
    launch();
    const auto reread = graph().branchIndex(placeholder);
    ASSERT_TRUE(reread);
    EXPECT_TRUE(graph().branches()[*reread].deletedAt);
    for (const auto& node : graph().branches()[*reread].siteNodes) EXPECT_TRUE(node.deletedAt);
    EXPECT_TRUE(viewModel->findSiteNodeById(moved.id));
}

TEST_F(BrowserViewModelPageFiling, WithoutATargetThePageJoinsABoxOfItsSiteOrTheCurrentMapsTopicOfItsName) {
    launch();
    // Another map's topic of the same name comes first in the list.
    const auto foreign = addSiteNode("Knots", {"https://far.example/"});
    graph().editBranch(branchIndexOf(foreign.id), [](Branch& topic) { topic.mapId = 2; });
    const auto knots = addSiteNode("Knots", {"https://knots.example/"});
    const auto reading = addSiteNode("Reading", {"https://news.example/a"});
    const auto box = addSiteNodeBeside(reading, "https://www.news.example/b");
    const auto loose = addSiteNodeBeside(reading, "https://blog.example/post");
    const auto readingId = topicIdOf(reading);

    // A box of the same site in the old topic takes the page.
    EXPECT_EQ(file("https://news.example/c", "Whatever", std::nullopt, reading.id, readingId, std::nullopt), readingId);
    const auto joined = viewModel->findSiteNodeById(box.id);
    ASSERT_TRUE(joined);
    EXPECT_TRUE(joined->findPage(*Url::parse("https://news.example/c")));

    // Otherwise the current map's topic of that name, never another map's.
    EXPECT_EQ(file("https://blog.example/post", "Knots", std::nullopt, loose.id, readingId, std::nullopt),
              topicIdOf(knots));
    EXPECT_EQ(topicOf(knots).siteNodes.size(), 2u);
    EXPECT_EQ(topicOf(foreign).siteNodes.size(), 1u);
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->pages.front().url.absoluteString(), "https://blog.example/post");

    // A node tracked without its topic is placed afresh under an id of its own.
    const auto lone = addSiteNode("Lone", {"https://lone.example/"});
    const auto made = file("https://lone.example/", "Solo", std::nullopt, lone.id, std::nullopt, std::nullopt);
    ASSERT_TRUE(made);
    EXPECT_EQ(topicWithId(*made).name, "Solo");
    expectUniqueSiteNodeIds();
}

TEST_F(BrowserViewModelPageFiling, ALenientReplyFilesANewPageIntoTheTopicItMatchesWhenSure) {
    expectKnotGuideFiledBy(0.9, "Second");
}

TEST_F(BrowserViewModelPageFiling, ALenientReplyBelowTheConfidenceBarFilesUnderItsOwnTopicName) {
    expectKnotGuideFiledBy(0.7, "Knots");
}

TEST_F(BrowserViewModelPageFiling, PrivacyModeSendsOnlyTitleDescriptionAndAddressAndRepeatsAreAskedOnce) {
    launch();
    auto backend = std::make_shared<test::ScriptedAIBackend>();
    backend->analysis.topic = "Reading";
    backend->analysis.summary = "S";
    viewModel->aiBackendSelector().setCurrent(backend);
    viewModel->topicUpkeep().queueBranchForRefinement = [this](const Uuid& id) { refinements.push_back(id); };
    settings->limitAIPageData.set(true);
    const auto node = addSiteNode("Reading", {"https://gear.example/ropes"});
    test::LogCapture log;
    analyze("https://gear.example/ropes", node.id, topicIdOf(node), "Ropes", "");
    ASSERT_EQ(backend->analysed.size(), 1u);
    EXPECT_EQ(backend->analysed.front(), "Title: Ropes\nDescription: \nURL: https://gear.example/ropes");
    EXPECT_EQ(topicOf(node).siteNodes.front().pages.front().description, "S");
    EXPECT_EQ(refinements, std::vector<Uuid>{topicIdOf(node)}) << "the summary is carried up with a refinement";

    // The same address again within 5 s, and another page of its host within 2 s: no request.
    scheduler.advance(1.5);
    analyze("https://gear.example/harness", node.id, topicIdOf(node));
    scheduler.advance(3.4);
    analyze("https://gear.example/ropes", node.id, topicIdOf(node));
    EXPECT_EQ(backend->analysed.size(), 1u);
    EXPECT_TRUE(log.contains("⏭️  Skipping duplicate analysis for host: gear.example (analyzed 1.5s ago)"));
    EXPECT_TRUE(log.contains("⏭️  Skipping duplicate analysis for: https://gear.example/ropes (analyzed 4.9s ago)"));
    scheduler.advance(0.1);
    analyze("https://gear.example/ropes", node.id, topicIdOf(node));
    EXPECT_EQ(backend->analysed.size(), 2u);
}

TEST_F(BrowserViewModelPageFiling, WithoutAnAnswerThePageIsFiledUnderItsSearchTermAndItsTopicQueued) {
    using B = test::AIProviderTestServer::Behaviour;
    launchWithBackend();
    provider.setBehaviour(B::unauthorized);
    analyze("https://shop.example/find?q=tents");
    const auto filed = site_node_lookups::findPageByURL(viewModel->mindmap(), viewModel->currentSiteNode.get(), *Url::parse("https://shop.example/find?q=tents"), true);
    ASSERT_TRUE(filed);
    EXPECT_EQ(topicOf(*filed).name, "tents");
    EXPECT_FALSE(filed->pages.front().description);
    EXPECT_EQ(refinements, std::vector<Uuid>{topicOf(*filed).id});
}

TEST_F(BrowserViewModelPageFiling, AHardReloadRefreshesOnlyThePagesDescription) {
    launchWithBackend();
    const auto node = addSiteNode("Reading", {"https://news.example/a"});
    provider.setReplyText(R"({"topic":"Other","title":"Other title","summary":"Fresh summary"})");
    bool finished = false;
    platform::spawn([&]() -> platform::Task<void> {
        auto refreshing = viewModel->pageFiler().refreshPageSummary("<p>changed</p>", node.pages.front().url, node.id,
                                                        node.pages.front().id);
        co_await refreshing;
        finished = true;
    });
    runUntil([&] { return finished; });
    const auto topic = topicOf(node);
    EXPECT_EQ(topic.name, "Reading");
    EXPECT_EQ(topic.siteNodes.front().pages.front().title, node.pages.front().title);
    EXPECT_EQ(topic.siteNodes.front().pages.front().description, "Fresh summary");
    EXPECT_EQ(refinements, std::vector<Uuid>{topic.id});
}

TEST_F(BrowserViewModelPageFiling, TheStartupSweepRefinesWaitingAndNeverRefinedTopicsAndGivesWayToAnImport) {
    launchWithBackend();
    const auto queued = addSiteNode("Queued", {"https://q.example/"});
    const auto never = addSiteNode("Never", {"https://n.example/"});
    const auto waiting = addSiteNode(kPendingNameText, {"https://l.example/"});
    const auto foreign = addSiteNode("Foreign", {"https://f.example/"});
    // Keywords stored: the start-up repairs leave these topics alone.
    graph().editBranches([](std::vector<Branch>& all) {
        for (auto& topic : all) {
            topic.needsRefinement = false;
            topic.semanticKeywords = "k";
        }
    });
    graph().editBranch(branchIndexOf(queued.id), [](Branch& topic) { topic.needsRefinement = true; });
    graph().editBranch(branchIndexOf(foreign.id), [](Branch& topic) {
        topic.needsRefinement = true;
        topic.nameLastRefined = Date::now();
        topic.mapId = 2;
    });
    provider.setReplyText(R"({"shouldRefine":true,"suggestedName":"Refined","semanticKeywords":"k"})");
    test::LogCapture log;

    viewModel->topicUpkeep().refiner().isPreparingImport = true;
    viewModel->topicUpkeep().refiner().processQueuedRefinements();
    scheduler.runUntilIdle();
    EXPECT_FALSE(topicOf(never).nameLastRefined) << "its name waits for the sweep after the import";
    EXPECT_FALSE(topicOf(waiting).needsRefinement) << "a topic still waiting for its first name is not swept";
    EXPECT_TRUE(topicOf(foreign).needsRefinement) << "another map's topic keeps its flag for its own map";
    EXPECT_EQ(analysisRequests(), 0u);
    persist();

    // The next start sweeps what is still flagged, one topic after the other.
    launchWithBackend();
    runUntil([&] { return topicOf(queued).nameLastRefined && topicOf(never).nameLastRefined; });
    EXPECT_GE(analysisRequests(), 2u);
    EXPECT_EQ(topicOf(queued).name, "Refined");
    EXPECT_EQ(topicOf(never).name, "Refined");
}

TEST_F(BrowserViewModelPageFiling, TheOpenMapsTopicsRelatedToTypedTextComeBackByName) {
    launch();
    const auto gear = addSiteNode("Climbing Gear", {"https://gear.example/"});
    const auto foreign = addSiteNode("Climbing Abroad", {"https://far.example/"});
    graph().editBranch(branchIndexOf(foreign.id), [](Branch& topic) { topic.mapId = 2; });
    const auto closed = addSiteNode("Climbing Closed", {"https://old.example/"});
    graph().editBranch(branchIndexOf(closed.id), [](Branch& topic) { topic.deletedAt = Date::now(); });
    addSiteNode("Climbing Walls", {"https://walls.example/"});
    addSiteNode("Cooking", {"https://food.example/"});

    for (const std::string typed : {"climbing", "https://climbing.example/routes"}) {
        SCOPED_TRACE(typed);
        auto finding = viewModel->semanticMatcher().findSemanticMatches(typed, 2);
        const auto found = test::awaitTask(scheduler, std::move(finding));
        ASSERT_TRUE(found.value);
        ASSERT_EQ(found.value->size(), 2u);
        EXPECT_EQ((*found.value)[0].branchId, topicOf(gear).id);
        EXPECT_EQ((*found.value)[0].branchName, "Climbing Gear");
        EXPECT_EQ((*found.value)[1].branchName, "Climbing Walls");
    }
}

TEST_F(BrowserViewModelPageFiling, AViewModelClosedWhileItsSweepWaitsLeavesNothingBehind) {
    launchWithBackend();
    const auto first = addSiteNode("First", {"https://one.example/"});
    const auto second = addSiteNode("Second", {"https://two.example/"});
    for (const auto& node : {first, second})
        graph().editBranch(branchIndexOf(node.id), [](Branch& topic) { topic.needsRefinement = true; });
    provider.setReplyText(R"({"shouldRefine":true,"suggestedName":"Refined","semanticKeywords":"k"})");
    provider.holdReplies();
    viewModel->topicUpkeep().refiner().processQueuedRefinements();
    scheduler.runUntilIdle();
    // The first refinement is out and the sweep waits for it: the view model goes now.
    ASSERT_GT(aiClient.activeCount(), 0u);
    viewModel.reset();
    // The reply still comes in; the sweep and the refinement end without their owner.
    provider.releaseReplies();
    while (aiClient.activeCount() > 0 && scheduler.waitForPosted(30.0)) scheduler.runUntilIdle();
    scheduler.runUntilIdle();
    EXPECT_EQ(aiClient.activeCount(), 0u);
}

// A local file, a "data:" address or one of the program's own pages is named, filed and
// reloaded as with no backend: nothing of it reaches the provider.
TEST_F(BrowserViewModelPageFiling, PagesThatAreNotWebPagesAreNamedAndFiledWithoutTheBackend) {
    launchWithBackend();
    provider.setReplyText(R"({"topic":"Climbing Gear","summary":"S"})");
    const struct {
        const char* address;
        bool sent;
    } cases[] = {
        {"file:///home/me/notes.txt", false},
        {"data:text/plain,ropes", false},
        {"ombrel-doc://summary/notes", false},
        {"https://gear.example/ropes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto node = addSiteNode(kPendingNameText, {c.address});
        const auto before = analysisRequests();
        name(node, c.address, article());
        EXPECT_EQ(topicOf(node).name, c.sent ? "Climbing Gear" : "Topic");
        EXPECT_EQ(analysisRequests() - before, c.sent ? 1u : 0u);
        if (c.sent) continue;
        analyze(c.address, node.id, topicIdOf(node));
        bool finished = false;
        platform::spawn([&]() -> platform::Task<void> {
            auto refreshing = viewModel->pageFiler().refreshPageSummary(article(), node.pages.front().url, node.id,
                                                                        node.pages.front().id);
            co_await refreshing;
            finished = true;
        });
        runUntil([&] { return finished; });
        EXPECT_EQ(analysisRequests(), before) << "no analysis nor summary is asked for";
        EXPECT_EQ(topicOf(node).name, "Topic");
        EXPECT_FALSE(topicOf(node).siteNodes.front().pages.front().description);
        EXPECT_TRUE(refinements.empty()) << "nor a refinement later";
        scheduler.advance(6.0);  // past the repeat window of the next case's analysis
    }
    for (const auto& body : provider.bodiesTo("/v1/messages"))
        EXPECT_EQ(body.dump().find("notes"), std::string::npos) << "no local address or text was sent";
}

// The name a reply gives is the topic's: the page keeps its own title, in the map and
// in the search index, whether the page names a new topic or joins a known one.
TEST_F(BrowserViewModelPageFiling, ThePageKeepsItsOwnTitleAndIsFoundByIt) {
    launchWithBackend();
    provider.setReplyText(R"({"title":"Knot guide","summary":"S","topic":"Knots"})");
    const auto waiting = addSiteNode(kPendingNameText, {"https://beta.example/"});
    name(waiting, "https://beta.example/", article(), "Beta One");
    analyze("https://gamma.example/knots", std::nullopt, std::nullopt, "Gamma Two");
    persist();
    EXPECT_EQ(topicOf(waiting).name, "Knots");
    EXPECT_EQ(topicOf(waiting).siteNodes.front().pages.front().title, "Beta One");
    const auto filed = site_node_lookups::findPageByURL(viewModel->mindmap(), viewModel->currentSiteNode.get(),
                                                        *Url::parse("https://gamma.example/knots"), true);
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->pages.front().title, "Gamma Two");
    db::SearchRepository search(*database);
    for (const char* word : {"Beta", "Gamma"}) {
        SCOPED_TRACE(word);
        const auto found = search.searchFTS(word, 10, false, std::nullopt);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found.front().title, std::string(word) + (std::string(word) == "Beta" ? " One" : " Two"));
    }
    EXPECT_TRUE(search.searchFTS("Knot", 10, false, std::nullopt).empty()) << "the reply's title is nobody's";
}

// A later page of a topic, once topic upkeep has read it, goes on to the page filer: it
// is analysed once and the answer is filed where the page stands.
TEST_F(BrowserViewModelPageFiling, APageTopicUpkeepReadIsAnalysedAndFiledWhereItStands) {
    launchWithBackend();
    provider.setReplyText(R"({"topic":"Reading","summary":"Weather for tomorrow."})");
    const auto known = addSiteNode("Reading", {"https://news.example/a", "https://news.example/b"});
    const auto address = known.pages.back().url;
    auto view = std::make_shared<test::FakeWebView>();
    view->setUrl(address);
    registry->registerWebView(view);
    const auto viewId = registry->getWebViewId(*view);
    graph().editBranch(branchIndexOf(known.id),
                       [&](Branch& topic) { topic.siteNodes.front().pages.back().boundWebViewId = viewId; });
    view->deferScripts = true;
    bool read = false;
    platform::spawn([&]() -> platform::Task<void> {
        auto reading = viewModel->topicUpkeep().triggerPageAnalysis(view, address, known.id, topicIdOf(known));
        co_await reading;
        read = true;
    });
    const std::vector<nlohmann::json> scripts{article(), "Weather", nullptr};  // html, title, description
    for (const auto& answer : scripts) {
        scheduler.runUntilIdle();
        view->completeScripts(answer);
    }
    runUntil([&] { return read; });
    const auto describedByTheAnalysis = [&] {
        const auto topic = topicOf(known);
        for (const auto& page : topic.siteNodes.front().pages)
            if (page.url == address) return page.description == "Weather for tomorrow.";
        return false;
    };
    runUntil(describedByTheAnalysis);
    EXPECT_EQ(analysisRequests(), 1u);
    EXPECT_EQ(topicOf(known).siteNodes.front().id, known.id) << "filed where it stands";
}
