// The topic upkeep on its own, with its real parts below and a small fake host (no
// browser view model): a real graph on a migrated database in a temporary folder, a
// private web view pool, a scripted AI backend held by the real choice of backend, the
// real activation of known pages and the manual clock.

#include "ViewModels/Upkeep/TopicUpkeep.h"

#include "Models/MindmapGraphFixture.h"
#include "Services/TopicSummary/TopicSummaryStore.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/AwaitTask.h"
#include "Support/FakeWebView.h"
#include "Support/PageVectorText.h"
#include "Support/ScriptedAIBackend.h"
#include "ViewModels/Shared/TopicNaming.h"
#include "ViewModels/Upkeep/TopicUpkeepHost.h"
#include "ViewModels/Upkeep/UpkeepWithParts.h"

using namespace ombrel;

namespace {

// Test fixture joining two bases: the world (graph, registry, clock) comes publicly from
// BrowserPartTest, the upkeep and its parts protectedly from UpkeepWithParts. The parts are built
// over the world, so they are made after it and ended before it.
class TopicUpkeepTest : public test::BrowserPartTest, protected test::UpkeepWithParts {
protected:
    // The order matters: makeUpkeep copies the world's graph pointer into the capture host and
    // into the callback that records vector texts, so start has to have put the graph in place
    // first.
    void SetUp() override {
        BrowserPartTest::SetUp();
        start(makeGraph());
        makeUpkeep(*this);
    }
    // The parts go first because they were built on the world's graph, registry and clock, which
    // BrowserPartTest::TearDown then takes down.
    void TearDown() override {
        endUpkeep();
        BrowserPartTest::TearDown();
    }
    // Hides the base's pointer member of the same name, hence the qualified access here.
    MindmapGraph& graph() { return *BrowserPartTest::graph; }
    // Looks the topic up by id at each call, so a test reads the graph's present state and not the
    // copy it handed to addBranch.
    const Branch& topic(const Uuid& id) { return byId(graph(), id); }
    /// Runs the clock's due work and the summaries' store until `done` holds.
    template <typename Predicate>
    void runUntil(Predicate done) {
        // Each step first lets the store finish its own work, then runs what that made due on the
        // clock. The clock itself is not moved, so a timed retry or delay does not fire here;
        // tests advance it themselves. The limit of 200 steps turns a condition that never holds
        // into a failure instead of a hang.
        for (int step = 0; step < 200 && !done(); ++step) {
            upkeep->summaries().topicSummaryStore()->waitUntilIdle();
            scheduler.runUntilIdle();
        }
        // Asks the condition once more, so a loop that ran out of steps fails. The check is not
        // fatal: the test goes on to its own expectations.
        EXPECT_TRUE(done());
    }

    /// Runs a task to its end.
    void run(platform::Task<void> task) {
        bool finished = false;
        // The lambda is mutable so that it can move the captured task into a local, which owns it
        // throughout the await. The flag is set after the await, so the wait below ends when the
        // whole task has ended, not at its first suspension.
        platform::spawn([&finished, task = std::move(task)]() mutable -> platform::Task<void> {
            auto running = std::move(task);
            co_await running;
            finished = true;
        });
        runUntil([&] { return finished; });
    }

    static std::string article() {
        return "<html><body><article>Ropes, harnesses and quickdraws for sport climbing, reviewed."
               "</article></body></html>";
    }

};

}  // namespace

TEST_F(TopicUpkeepTest, ANewTopicIsNamedFromOneAnalysisAndTheNodeOnShowFollows) {
    const auto ropes = node("https://gear.example/ropes", "Loading...");
    const auto branchId = addBranch(graph(), kPendingNameText, {ropes});
    // The node on show is a separate copy from the one in the graph, so an edit of the graph alone
    // would leave it with its old topic.
    currentSiteNode = ropes;
    // The first value becomes the topic's name, the second the page's title and the third its
    // description. They replace the "Loading..." title and the "Ropes" and "Desc" passed to
    // nameNewTopic.
    backend->analysis = PageAnalysis{"Climbing Gear", "Ropes", "Ropes, reviewed.", std::nullopt};

    auto naming = upkeep->nameNewTopic(ropes.id, branchId, ropes.url(), article(), "Ropes", "Desc");
    run(std::move(naming));

    EXPECT_EQ(backend->analysed.size(), 1u);
    const auto& named = topic(branchId);
    EXPECT_EQ(named.name, "Climbing Gear");
    EXPECT_EQ(named.siteNodes.front().topic, "Climbing Gear");
    EXPECT_EQ(named.siteNodes.front().pages.front().title, "Ropes");
    EXPECT_EQ(named.siteNodes.front().pages.front().description, "Ropes, reviewed.");
    ASSERT_TRUE(currentSiteNode.get());
    EXPECT_EQ(currentSiteNode.get()->topic, "Climbing Gear") << "the node on show is the named copy";
    EXPECT_TRUE(refinements.empty()) << "an analysed name waits for new content";
    // The recorder builds the text from the graph when the page is handed on, so finding "Climbing
    // Gear" and the new description in it shows that the graph was edited first. The single entry
    // shows that no vector was asked for under the pending name.
    EXPECT_EQ(textsForVectors, std::vector<std::string>{"Ropes Ropes, reviewed. Climbing Gear Ropes: Ropes, reviewed."})
        << "the page's vector is made again with the topic's name and the summary";
}

TEST_F(TopicUpkeepTest, AFailedBackendLeavesANameAndAsksAgainLater) {
    // The analysis fails: the fallback name, and a refinement is asked for.
    const auto tents = node("https://shop.example/find?q=tents", "Loading...");
    const auto newId = addBranch(graph(), kPendingNameText, {tents});
    auto naming = upkeep->nameNewTopic(tents.id, newId, tents.url(), article(), "Find", "");
    run(std::move(naming));
    // The fallback comes from the address: q=tents gives "tents", although the page title passed
    // in was "Find".
    EXPECT_EQ(topic(newId).name, "tents");
    EXPECT_EQ(refinements, std::vector<Uuid>{newId});

    // The refinement fails: the name stays, unrefined, and is asked for again 30 s later.
    const auto climbingId = addBranch(graph(), "Climbing", {node("https://gear.example/ropes")});
    backend->refinementFailure = "HTTP 500";
    refinements.clear();
    // Goes to the refiner directly. The refinements list records what the upkeep asks of its host,
    // so it stays empty until the retry is asked for.
    upkeep->refiner().requestTopicRefinement(climbingId);
    // Both conditions are needed: a topic still waiting in the queue is not being refined yet, and
    // one whose request is running may have left the queue already.
    runUntil([&] {
        return !upkeep->refiner().isRefining(climbingId) && upkeep->refiner().topicsAwaitingRefinement().empty();
    });
    EXPECT_EQ(backend->refinedNames, std::vector<std::string>{"Climbing"});
    EXPECT_EQ(topic(climbingId).name, "Climbing");
    // The failure leaves no refinement date, and that date is what the sweep goes by when it
    // passes over names already given.
    EXPECT_FALSE(topic(climbingId).nameLastRefined);
    EXPECT_TRUE(refinements.empty());
    // The wait above left the clock where it was, so this advance covers the full delay counted
    // from the failure.
    scheduler.advance(TopicRefiner::kRefinementRetryDelay);
    EXPECT_EQ(refinements, std::vector<Uuid>{climbingId});
}

TEST_F(TopicUpkeepTest, TheSweepRefinesTheCurrentMapsWaitingTopicsOnceEachAndGivesWayToAnImport) {
    backend->refinement = TopicRefinementResult{"Climbing Gear", "ropes"};
    const auto flagged = addBranch(graph(), "Climbing", {node("https://gear.example/ropes")});
    editById(graph(), flagged, [](Branch& b) { b.needsRefinement = true; });
    const auto neverNamed = addBranch(graph(), "Reading", {node("https://news.example/a")});
    // The last argument puts this topic in another map than the rest. It has never been refined
    // either, so its map is what keeps the sweep away from it.
    const auto otherMap = addBranch(graph(), "Elsewhere", {node("https://other.example/")}, 2);
    const auto refined = addBranch(graph(), "Done", {node("https://done.example/")});
    editById(graph(), refined, [](Branch& b) { b.nameLastRefined = Date::now(); });

    // While this is set, the sweep call below sends no request; the same call does its work once
    // the flag is cleared.
    upkeep->refiner().isPreparingImport = true;
    upkeep->refiner().processQueuedRefinements();
    scheduler.runUntilIdle();
    EXPECT_TRUE(backend->refinedNames.empty()) << "an import being prepared comes first";
    EXPECT_FALSE(topic(neverNamed).nameLastRefined) << "its name waits for the sweep after the import";

    upkeep->refiner().isPreparingImport = false;
    upkeep->refiner().processQueuedRefinements();
    // The backend's count tells that the second request was made, not that its answer was applied,
    // so the wait also asks that the refiner be done with that topic.
    runUntil([&] { return backend->refinedNames.size() == 2 && !upkeep->refiner().isRefining(neverNamed); });
    // Gives a wrongly queued third request the chance to show up before the names are compared.
    scheduler.runUntilIdle();
    EXPECT_EQ(backend->refinedNames, (std::vector<std::string>{"Climbing", "Reading"}));
    EXPECT_EQ(topic(flagged).name, "Climbing Gear");
    EXPECT_EQ(topic(flagged).semanticKeywords, "ropes");
    EXPECT_FALSE(topic(flagged).needsRefinement);
    EXPECT_EQ(topic(otherMap).name, "Elsewhere");
    EXPECT_EQ(topic(refined).name, "Done");
}

// Everything that shows the map redraws at each announced change, and a large map's
// start-up sweep hands in hundreds of topics: a topic already flagged is queued without
// an edit, so a sweep with no backend to ask announces nothing.
TEST_F(TopicUpkeepTest, TheSweepOfTopicsAlreadyFlaggedAnnouncesNoChangeOfTheMap) {
    std::vector<Uuid> flagged;
    for (const char* name : {"Climbing", "Reading", "Cooking"}) {
        flagged.push_back(addBranch(graph(), name, {node(std::string("https://") + name + ".example/")}));
        // These edits come before the change counter is connected, so the count below holds what
        // the sweep itself announces.
        editById(graph(), flagged.back(), [](Branch& b) { b.needsRefinement = true; });
    }
    // With no backend chosen, the requests cannot be sent and the topics stay flagged.
    ai->setCurrent(nullptr);
    int announced = 0;
    const auto watch = graph().changed().connect([&] { ++announced; });
    upkeep->refiner().processQueuedRefinements();
    scheduler.runUntilIdle();
    EXPECT_EQ(announced, 0);
    for (const auto& id : flagged) EXPECT_TRUE(topic(id).needsRefinement) << "the flags wait for a backend";

    // A topic not flagged yet is flagged by the request, once.
    const auto fresh = addBranch(graph(), "Gardening", {node("https://garden.example/")});
    // Starts the count again, so that adding the topic does not count towards the one change
    // expected from the request.
    announced = 0;
    upkeep->refiner().requestTopicRefinement(fresh);
    scheduler.runUntilIdle();
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(topic(fresh).needsRefinement);
}

// Every request of the sweep is the user's money: on a large map it takes only the
// names the AI never gave, a bounded number an hour, each with a bounded list of the
// neighbouring names, and it stops when the requests keep failing.
TEST_F(TopicUpkeepTest, TheSweepPacesItselfTakesOnlyNamesNeverGivenAndStopsOnFailures) {
    // An answer with an empty name still counts as an answer and not as a failure; otherwise the
    // failure limit would end the sweep long before all 60 topics were asked about.
    backend->refinement = TopicRefinementResult{"", "k"};
    // Tied to the hourly limit. Each case gets four allowances, at the start and after each of
    // three hours, so the limit must be at least 15 to reach 60 and at most 30 for the second
    // check to find two full hours of requests. A change of the limit outside that range needs
    // another count here.
    constexpr int kTopics = 60;
    std::vector<Uuid> never;
    for (int i = 0; i < kTopics; ++i)
        never.push_back(addBranch(graph(), "Topic " + std::to_string(i),
                                  {node("https://t" + std::to_string(i) + ".example/")}));
    // Named already, but flagged at load (its keywords, a rebuilt summary): not swept.
    const auto named = addBranch(graph(), "Named", {node("https://named.example/")});
    editById(graph(), named, [](Branch& b) {
        b.nameLastRefined = Date::now();
        b.needsRefinement = true;
    });

    // The two ways into the sweep, which have to keep to the same pace and the same choice of
    // topics.
    struct Case {
        const char* name;
        std::function<void()> start;
    };
    const Case cases[] = {
        {"start-up sweep", [&] { upkeep->refiner().processQueuedRefinements(); }},
        {"a backend arrives", [&] { upkeep->queueUnrefinedTopics(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend->refinedNames.clear();
        backend->siblingCounts.clear();
        // The case before gave these topics a refinement date; without clearing it the sweep would
        // find nothing left to ask about.
        for (const auto& id : never) editById(graph(), id, [](Branch& b) { b.nameLastRefined.reset(); });
        scheduler.advance(2 * 3600.0);  // the last case's hour is over
        c.start();
        scheduler.runUntilIdle();
        const auto perHour = TopicRefiner::kSweepRequestsPerHour;
        EXPECT_EQ(backend->refinedNames.size(), perHour) << "the rest waits for the hour to move on";
        EXPECT_TRUE(upkeep->refiner().isSweeping());
        scheduler.advance(3600.0);
        scheduler.runUntilIdle();
        EXPECT_EQ(backend->refinedNames.size(), 2 * perHour);
        EXPECT_EQ(std::count(backend->refinedNames.begin(), backend->refinedNames.end(), "Named"), 0);
        for (const auto count : backend->siblingCounts) EXPECT_LE(count, TopicRefiner::kMaxNeighbourNames);
        // The third and fourth allowances. With 20 an hour, for example, the third would already
        // finish the 60 topics and the fourth would have to add nothing.
        scheduler.advance(3600.0);
        scheduler.runUntilIdle();
        scheduler.advance(3600.0);
        scheduler.runUntilIdle();
        EXPECT_EQ(backend->refinedNames.size(), static_cast<std::size_t>(kTopics));
        EXPECT_FALSE(upkeep->refiner().isSweeping());
    }

    // A provider that keeps failing: the sweep stops after a few requests in a row.
    backend->refinedNames.clear();
    backend->refinementFailure = "HTTP 500";
    // Makes all 60 topics eligible again, so a stop at the failure limit cannot come from running
    // out of topics.
    for (const auto& id : never) editById(graph(), id, [](Branch& b) { b.nameLastRefined.reset(); });
    scheduler.advance(2 * 3600.0);
    upkeep->refiner().processQueuedRefinements();
    scheduler.runUntilIdle();
    EXPECT_EQ(backend->refinedNames.size(), static_cast<std::size_t>(TopicRefiner::kSweepFailureLimit));
    EXPECT_FALSE(upkeep->refiner().isSweeping());
    // A further hour would bring a new allowance. The unchanged count shows that a stopped sweep
    // does not take itself up again.
    scheduler.advance(3600.0);
    scheduler.runUntilIdle();
    EXPECT_EQ(backend->refinedNames.size(), static_cast<std::size_t>(TopicRefiner::kSweepFailureLimit));
}

TEST_F(TopicUpkeepTest, ASummaryIsStoredAndShownInTheTopicsPinnedSummaryPage) {
    auto knot = node("https://knots.example/bowline", "Bowline");
    // One page has a description and the other a stored TL;DR, so each record holds something to
    // summarise even when its page gives no text.
    knot.pages.front().description = "A loop that holds.";
    auto hitch = node("https://knots.example/hitch", "Hitch");
    hitch.pages.front().tldrSummary = "A hitch.";
    const auto branchId = addBranch(graph(), "Knots", {knot, hitch});
    graph().save();  // the summary's row names the topic's
    runSave(graph());
    backend->promptReply = R"({"overview": "Knots hold.", "themes": [], "sourceNotes": {}})";

    auto& summaries = upkeep->summaries();
    summaries.generateTopicSummary(branchId);
    summaries.generateTopicSummary(branchId);  // one run a topic at a time
    // The pages have no live web view: each is read by a hidden one, whose page gives no text.
    for (int step = 0; step < 200 && !summaries.topicSummariesInFlight.empty(); ++step) {
        summaries.topicSummaryStore()->waitUntilIdle();
        // Moves the clock, which runUntil does not do: the hidden views' reading depends on time
        // passing. 200 steps of 0.5 s allow 100 s on the manual clock, without any real waiting
        // for it.
        scheduler.advance(0.5);
    }
    EXPECT_TRUE(summaries.topicSummariesInFlight.empty());

    ASSERT_EQ(backend->prompts.size(), 1u);
    EXPECT_NE(backend->prompts.front().find("A loop that holds."), std::string::npos)
        << "a page without text to read is summarised by what its record holds";
    const auto& summarised = topic(branchId);
    // The two site nodes added above and the one made for the summary. A fatal check, because the
    // lines below read the first of them.
    ASSERT_EQ(summarised.siteNodes.size(), 3u);
    const auto& summaryPage = summarised.siteNodes.front().pages.front();
    EXPECT_EQ(summaryPage.url, TopicSummaryStore::documentURL(branchId)) << "the summary comes first in its topic";
    EXPECT_EQ(pinnedPages, std::vector<Uuid>{summaryPage.id});
    // The summary page is on show, opened the way the map's pages are.
    const auto& summaryNode = summarised.siteNodes.front();
    ASSERT_TRUE(currentSiteNode.get());
    EXPECT_EQ(currentSiteNode.get()->id, summaryNode.id);
    const auto onScreen = std::dynamic_pointer_cast<test::FakeWebView>(registry->getActiveWebView());
    ASSERT_TRUE(onScreen);
    EXPECT_EQ(registry->getSourceSiteNode(*onScreen), std::optional<Uuid>(summaryNode.id));
    ASSERT_FALSE(onScreen->loadedUrls.empty());
    EXPECT_EQ(onScreen->loadedUrls.back(), TopicSummaryStore::documentURL(branchId).absoluteString());

    auto stored = summaries.topicSummaryStore()->record(branchId);
    const auto record = test::awaitTask(scheduler, std::move(stored));
    // Two levels to check: whether the task gave a result, and whether that result holds a stored
    // record.
    ASSERT_TRUE(record.value && *record.value);
    EXPECT_EQ((*record.value)->pageId, summaryPage.id);
    // Counts the knot and the hitch page; the summary's own page is not among its sources.
    EXPECT_EQ((*record.value)->sourcePageCount, 2);
    auto loading = summaries.topicSummaryStore()->loadHTML(branchId);
    const auto document = test::awaitTask(scheduler, std::move(loading));
    ASSERT_TRUE(document.value && *document.value);
    EXPECT_NE((*document.value)->find("Knots hold."), std::string::npos);
}

TEST_F(TopicUpkeepTest, TheTLDROfThePageOnScreenIsStoredOnItsRecord) {
    const auto ropes = node("https://gear.example/ropes", "Ropes");
    addBranch(graph(), "Climbing", {ropes});
    auto view = std::make_shared<test::FakeWebView>();
    view->setUrl(ropes.url());
    // What the page's script answers with. The same text has to reach the backend as the text to
    // summarise.
    view->worldScriptResult = "Ropes, harnesses and quickdraws, reviewed.";
    registry->registerWebView(view);
    registry->setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
    currentSiteNode = ropes;
    backend->pageSummary = [](const Url&) { return std::string("Gear, reviewed."); };

    auto& card = upkeep->tldr();
    card.toggleTLDR();
    // The card shows at once, before the clock has run any of the work that makes the summary.
    EXPECT_TRUE(card.isTLDRVisible.get());
    // Relies on toggleTLDR raising the flag before it returns; if that came on a later turn, this
    // wait would end at once and the summary would be missing.
    runUntil([&] { return !card.isGeneratingTLDR.get(); });
    EXPECT_EQ(card.currentTLDRSummary.get(), "Gear, reviewed.");
    ASSERT_EQ(backend->summarizedTexts.size(), 1u);
    EXPECT_EQ(backend->summarizedTexts.front(), "Ropes, harnesses and quickdraws, reviewed.");
    // Reads the page from the graph, in the topic added last, since the local node is a copy that
    // the upkeep does not touch.
    EXPECT_EQ(graph().branches().back().siteNodes.front().pages.front().tldrSummary, "Gear, reviewed.");
    EXPECT_EQ(textsForVectors, std::vector<std::string>{"Ropes Gear, reviewed."})
        << "the page's vector is made again with its TL;DR";

    card.hideTLDRIfDifferentURL(*Url::parse("https://other.example/"));
    EXPECT_FALSE(card.isTLDRVisible.get());
}

TEST_F(TopicUpkeepTest, FormSubmissionsInATopicPropagateOnceAMomentAfterTheLast) {
    const auto first = node("https://forms.test/a");
    auto last = node("https://post.test/b");
    const Subtopic posted("Posted", std::nullopt);
    last.subtopicId = posted.id;
    const auto elsewhere = node("https://other.test/");
    const Uuid forms = addBranch(graph(), "Forms", {first, last});
    // The site node names its subtopic by id, so the topic has to hold a subtopic with that id.
    editById(graph(), forms, [&](Branch& b) { b.subtopics.push_back(posted); });
    const Uuid other = addBranch(graph(), "Other", {elsewhere});
    auto& submits = upkeep->formSubmits();

    submits.schedulePropagation(first.id, forms);
    scheduler.advance(1.0);
    scheduler.runUntilIdle();
    submits.schedulePropagation(last.id, forms);       // replaces the first
    submits.schedulePropagation(elsewhere.id, other);  // another topic: its own
    // Traced from the first call at 0 s: the second comes at 1 s, so its delay ends at
    // kDelaySeconds + 1. This stops 0.1 s short of that, but 0.9 s after the first call's own
    // delay would have ended, so a first call that had not been replaced would show as a refresh
    // here.
    scheduler.advance(FormSubmitPropagation::kDelaySeconds - 0.1);
    scheduler.runUntilIdle();
    EXPECT_TRUE(suggestionRefreshes.empty());
    EXPECT_TRUE(submits.hasPendingPropagation(forms));
    scheduler.advance(0.1);
    scheduler.runUntilIdle();
    auto asked = suggestionRefreshes;
    // Both lists are sorted because the order of the refreshes is not part of what is tested, and
    // ordering by id need not match the order in which the topics were made.
    std::sort(asked.begin(), asked.end());
    // An empty second value stands for the topic as a whole. The node in a subtopic asks for both
    // its topic and its subtopic, while the node without one asks for its topic alone: three
    // refreshes for two propagations.
    auto expected = std::vector<std::pair<Uuid, std::optional<Uuid>>>{
        {forms, std::nullopt}, {forms, posted.id}, {other, std::nullopt}};  // the last submission's node, in its subtopic
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(asked, expected);
    EXPECT_FALSE(submits.hasPendingPropagation(forms));
    EXPECT_EQ(refinements, (std::vector<Uuid>{forms, other})) << "each topic's name is refined once";
    scheduler.advance(5.0);
    scheduler.runUntilIdle();
    EXPECT_EQ(suggestionRefreshes.size(), 3u) << "the replaced submission never propagates";
}

TEST_F(TopicUpkeepTest, OnlyTheFirstFinishedLoadAfterAFormInALiveSiteNodeSchedulesItsPropagation) {
    const auto page = node("https://forms.test/a");
    auto closed = node("https://forms.test/closed");
    // The node stays in its topic and is merely marked as closed, so its web view can still name
    // it as its source.
    closed.deletedAt = Date::now();
    const Uuid forms = addBranch(graph(), "Forms", {page, closed});
    auto& submits = upkeep->formSubmits();
    // Registers a view and records the site node it was opened for. The view is bound to no page,
    // so that record is what leads from the view to the node and its topic.
    auto viewOf = [&](const SiteNode& source) {
        auto view = std::make_shared<test::FakeWebView>();
        registry->registerWebView(view);
        registry->setSourceSiteNode(*view, source.id);
        return view;
    };

    const auto view = viewOf(page);
    submits.formChainFinished(*view);
    EXPECT_FALSE(submits.hasPendingPropagation(forms)) << "an ordinary load";
    submits.noteFormSubmitted(*view);
    submits.noteFormSubmitted(*view);  // a second form before the load finished: one chain
    submits.formChainFinished(*view);
    EXPECT_TRUE(submits.hasPendingPropagation(forms));
    scheduler.advance(FormSubmitPropagation::kDelaySeconds);
    scheduler.runUntilIdle();
    EXPECT_FALSE(submits.hasPendingPropagation(forms));
    // One refinement for two noted forms: the second note neither started another chain nor
    // scheduled another propagation.
    EXPECT_EQ(refinements, std::vector<Uuid>{forms});
    submits.formChainFinished(*view);
    EXPECT_FALSE(submits.hasPendingPropagation(forms)) << "the chain ended with its first finished load";

    // A closed site node, or a web view with none, carries nothing up.
    const auto onClosed = viewOf(closed);
    // The closed node belongs to the same topic as the live one, so a propagation wrongly
    // scheduled for it would show in the last check on that topic.
    submits.noteFormSubmitted(*onClosed);
    submits.formChainFinished(*onClosed);
    // Neither registered nor given a source site node, so there is no topic to be found for it,
    // and both calls have to cope with that.
    auto unfiled = std::make_shared<test::FakeWebView>();
    submits.noteFormSubmitted(*unfiled);
    submits.formChainFinished(*unfiled);
    EXPECT_FALSE(submits.hasPendingPropagation(forms));
}
