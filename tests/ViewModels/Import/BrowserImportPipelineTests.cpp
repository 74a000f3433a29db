// The order of an import's preparation, against scripted steps: which sources are read,
// the road taken, the progress, merging's own pages, cancelling and one import at a time.

#include "ViewModels/Import/BrowserImportPipeline.h"

#include "Models/MindmapGraphFixture.h"
#include "Support/AwaitTask.h"

#include <algorithm>

namespace ombrel::test {
namespace {

/// Steps that note each call and answer with plans that say which road made them.
class ScriptedImportSteps : public ImportSteps {
public:
    // Answers with a copy of the source's links, so a source can be read again by a later import
    // in the same test. A denied source still hands over its links, with the flag set beside them;
    // a source without an entry gives an empty list.
    platform::Task<ImportReadResult> readSource(DetectedBrowser browser, std::optional<std::string> profile) override {
        calls.push_back("read " + std::string(browserSourceName(browser.source)) + (profile ? " " + *profile : ""));
        ImportReadResult read;
        read.items = itemsBySource[browser.source];
        read.accessDenied = denied.count(browser.source) > 0;
        co_return read;
    }
    // Plays the link check in a fixed order: note the call, keep the token, report progress once,
    // wait if told to, then sort the links. The call is noted before the wait, so a held import
    // already shows its "enrich" entry.
    platform::Task<ImportEnrichmentResult> enrich(std::vector<ImportedItem> items, bool dropDeadLinks,
                                                  EnrichProgress onProgress, platform::CancellationToken cancel) override {
        calls.push_back("enrich " + std::to_string(items.size()));
        lastDropDeadLinks = dropDeadLinks;
        // Kept so that a test can see whether cancelling the pipeline reaches the token this step
        // was given.
        enrichToken = cancel;
        // One report per call, whatever the number of links. The tests look for its values in the
        // pipeline's progress state.
        if (onProgress) onProgress(1, static_cast<int>(items.size()), 1, "a.example");
        // Parks the coroutine until the test calls releaseEnrichment. The function is filled in
        // only when this point is reached, so a test can tell from it that the import is waiting
        // here. The value passed to it is ignored.
        if (holdEnrichment) {
            auto waiting = platform::awaitCallback<bool>(
                [this](std::function<void(bool)> done) { releaseEnrichment = std::move(done); });
            (void)co_await waiting;
        }
        if (dropAll) items.clear();
        // Links on the hosts named as unresolvable are listed, and go only when asked.
        ImportEnrichmentResult result;
        // An unresolvable link is copied into the unresolved list before it may be moved into the
        // kept ones; the other way round, the list would receive a moved-from item. When dead
        // links are not dropped, such a link ends up in both lists.
        for (auto& item : items) {
            const bool unresolvable = unresolvableHosts.count(item.url.host().value_or("")) > 0;
            if (unresolvable) result.unresolved.push_back(item);
            if (!unresolvable || !dropDeadLinks) result.items.push_back(std::move(item));
        }
        // True only if dropping was asked for and at least one link was unresolvable, so a request
        // that found nothing to drop reads as false.
        result.unresolvedDropped = dropDeadLinks && !result.unresolved.empty();
        co_return result;
    }
    // Leaves no entry in calls, so the expected lists do not depend on how often the pipeline
    // asks.
    bool canOrganiseWithAI() const override { return fullAI; }
    void prewarmAI() override { calls.push_back("prewarm"); }
    // An empty result stands for an AI that gave nothing. The call is noted first, which is why
    // the fallback road still shows "label" ahead of "organize".
    platform::Task<std::optional<ImportPlan>> labelAndAgglomerate(std::vector<ImportedItem> items, std::string mapName,
                                                                  platform::CancellationToken) override {
        calls.push_back("label " + std::to_string(items.size()) + " " + mapName);
        if (aiGivesNothing) co_return std::nullopt;
        co_return planOf("labelled", items, mapName);
    }
    // Hands the plan back unchanged: only the place of this step in the order is under test, and
    // no topic is added.
    ImportPlan withMiscellaneousTopic(ImportPlan plan) override {
        calls.push_back("miscellaneous");
        return plan;
    }
    platform::Task<ImportPlan> holisticReorganize(ImportPlan plan, platform::CancellationToken) override {
        calls.push_back("review");
        co_return plan;
    }
    // The one step that fills seen. A test that inspects seen has to take the organiser's road;
    // after clustering or labelling it would hold the links of an earlier import or none.
    platform::Task<ImportPlan> organize(std::vector<ImportedItem> items, std::string mapName, int maxTopics) override {
        calls.push_back("organize " + std::to_string(items.size()) + " " + mapName + " " + std::to_string(maxTopics));
        seen = items;
        co_return planOf("organized", items, mapName);
    }
    platform::Task<ImportPlan> semanticallySubdivide(ImportPlan plan, platform::CancellationToken) override {
        calls.push_back("subdivide");
        co_return plan;
    }
    platform::Task<ImportPlan> pageClusterIntoTopics(std::vector<ImportedItem> items, std::string mapName,
                                                     platform::CancellationToken) override {
        calls.push_back("cluster " + std::to_string(items.size()) + " " + mapName);
        co_return planOf("clustered", items, mapName);
    }
    // With emptyPlan set the topics vanish only here, after the earlier steps have run, so a test
    // can tell a plan without topics from an import without links.
    platform::Task<ImportPlan> cleanUp(ImportPlan plan) override {
        calls.push_back("clean up");
        if (emptyPlan) plan.topics.clear();
        co_return plan;
    }
    // Notes how many addresses the map holds, not how many links were left out; that number is the
    // second half of the result. Addresses are compared as exact strings.
    platform::Task<std::pair<std::vector<ImportedItem>, int>> withoutAddressesOf(
        std::vector<ImportedItem> items, std::shared_ptr<const std::vector<std::string>> urls) override {
        calls.push_back("leave out " + std::to_string(urls->size()) + " held");
        const std::set<std::string> held(urls->begin(), urls->end());
        const auto before = items.size();
        std::erase_if(items, [&](const ImportedItem& i) { return held.count(i.url.absoluteString()) > 0; });
        // The number left out is worked out before the pair takes the vector over, since std::move
        // alone moves nothing. Two links of which one is held give one link and a count of 1.
        co_return std::pair<std::vector<ImportedItem>, int>(std::move(items), static_cast<int>(before - items.size()));
    }

    // Puts all the links in one node of one topic named after the road, so the topic's name tells
    // which step made the plan. The merge test also relies on that name to match a topic of the
    // map. An existing page id is carried over from each link.
    static ImportPlan planOf(const std::string& road, const std::vector<ImportedItem>& items, const std::string& mapName) {
        PlanSiteNode node{"x", {}, std::nullopt};
        for (const auto& i : items) node.pages.push_back({i.url, i.title, i.description, i.existingPageId});
        return ImportPlan{mapName, {PlanTopic{road, {}, {node}, false, std::nullopt}}};
    }
    // These words become part of the "read" entries in calls, so the expected lists have to change
    // along with them.
    static const char* browserSourceName(BrowserSource s) {
        switch (s) {
            case BrowserSource::firefox: return "firefox";
            case BrowserSource::chrome: return "chrome";
            case BrowserSource::brave: return "brave";
            default: return "other";
        }
    }

    std::vector<std::string> calls;
    std::map<BrowserSource, std::vector<ImportedItem>> itemsBySource;
    std::set<BrowserSource> denied;
    bool fullAI = false;
    bool aiGivesNothing = false;
    bool dropAll = false;
    bool emptyPlan = false;
    bool holdEnrichment = false;
    bool lastDropDeadLinks = false;
    std::set<std::string> unresolvableHosts;
    std::function<void(bool)> releaseEnrichment;
    platform::CancellationToken enrichToken;
    std::vector<ImportedItem> seen;
};

ImportedItem pipelineItem(const std::string& url, ImportedItem::Kind kind, std::vector<std::string> folders = {}) {
    ImportedItem item;
    item.url = *Url::parse(url);
    item.title = url;
    item.kind = kind;
    item.folderPath = std::move(folders);
    return item;
}

class ImportPreparing : public GraphTest {
public:
    // The pipeline and its writer share the one graph, so a plan is written to the maps the tests
    // set up. Firefox gives one tab and one bookmark in a folder, Chrome one tab; the numbers in
    // the expected calls come from these three links.
    void SetUp() override {
        GraphTest::SetUp();
        graph = &makeGraph();
        BrowserImportPipeline::Environment env;
        env.graph = graph;
        env.steps = &steps;
        env.setPreparingImport = [this](bool on) { preparingCalls.push_back(on); };
        env.writer.graph = graph;
        pipeline = std::make_unique<BrowserImportPipeline>(std::move(env));
        // Logs one stage for each state published, not for each new stage, so the same stage can
        // stand twice in a row.
        stages = pipeline->progress().state.changed().connect(
            [this](const ImportProgress::State& s) { stageLog.push_back(s.stage); });
        firefox.source = BrowserSource::firefox;
        chrome.source = BrowserSource::chrome;
        steps.itemsBySource[BrowserSource::firefox] = {
            pipelineItem("https://f.example/tab", ImportedItem::Kind::tab),
            pipelineItem("https://f.example/mark", ImportedItem::Kind::bookmark, {"Work"})};
        steps.itemsBySource[BrowserSource::chrome] = {pipelineItem("https://c.example/tab", ImportedItem::Kind::tab)};
    }
    // The log's connection and the pipeline go first, while the graph they were set up around
    // still exists.
    void TearDown() override {
        stages.disconnect();
        pipeline.reset();
        GraphTest::TearDown();
    }

    // Runs a whole preparation to its end on the manual scheduler. Both browsers are offered as
    // detected, so the selections alone decide what is read. Without a target the import is for a
    // new map. An error fails the test at this point and yields an empty preparation, whose plan
    // is missing.
    ImportPreparation prepare(std::map<BrowserSource, ImportSourceSelection> selections, bool useAI = false,
                              std::optional<std::int64_t> target = std::nullopt, bool leaveOutUnreachable = false,
                              bool checkLinks = true) {
        auto outcome = awaitTask(scheduler, pipeline->prepare(selections, {firefox, chrome},
                                                              {useAI, leaveOutUnreachable, checkLinks}, "New map", target));
        EXPECT_FALSE(outcome.error) << outcome.errorText();
        return outcome.value.value_or(ImportPreparation{});
    }
    // Bookmarks come first, then tabs: choose(false, true) takes tabs only. A source with enabled
    // false is not read, whatever the first two say.
    static ImportSourceSelection choose(bool bookmarks, bool tabs, bool enabled = true,
                                        std::optional<std::string> profile = std::nullopt) {
        return {bookmarks, tabs, enabled, std::move(profile)};
    }
    std::string roadOf(const ImportPreparation& p) const { return p.plan ? p.plan->topics.at(0).name : "none"; }

    MindmapGraph* graph = nullptr;
    ScriptedImportSteps steps;
    std::unique_ptr<BrowserImportPipeline> pipeline;
    std::vector<bool> preparingCalls;
    std::vector<ImportProgress::Stage> stageLog;
    sigc::connection stages;
    DetectedBrowser firefox, chrome;
};

TEST_F(ImportPreparing, EachChoiceOfSourcesAndAITakesItsRoad) {
    using S = std::vector<std::string>;
    // The last three fields are filled by position, so a case that sets only a later one must
    // spell out those before it. Their defaults describe an AI that answers, links that are
    // checked and no complaint about the AI.
    struct Case {
        const char* name;
        std::map<BrowserSource, ImportSourceSelection> selections;
        bool useAI;
        bool fullAI;
        S calls;
        bool aiGivesNothing = false;
        bool checkLinks = true;
        bool aiUnreachable = false;
    };
    // In the first case Firefox's two links and Chrome's one make "enrich 3", and the full backend
    // goes unused because AI was not asked for. In the tabs-only case Chrome is switched off, so
    // its wish for bookmarks does not count and Firefox's single tab goes to clustering. Both
    // organiser and AI roads end in "clean up", as does clustering.
    const std::vector<Case> cases{
        {"folders: the organiser, then subdivision",
         {{BrowserSource::firefox, choose(true, true, true, "p1")}, {BrowserSource::chrome, choose(true, true)}},
         false,
         true,
         {"read firefox p1", "read chrome", "enrich 3", "organize 3 New map 8", "subdivide", "clean up"}},
        {"AI with a full backend: labels, the holding topic, the review",
         {{BrowserSource::firefox, choose(true, true)}},
         true,
         true,
         {"prewarm", "read firefox", "enrich 2", "label 2 New map", "miscellaneous", "review", "clean up"}},
        {"AI asked but the backend cannot: the organiser",
         {{BrowserSource::firefox, choose(true, true)}},
         true,
         false,
         {"read firefox", "enrich 2", "organize 2 New map 8", "subdivide", "clean up"}},
        {"AI asked but it gives nothing: the organiser, and the review says so",
         {{BrowserSource::firefox, choose(true, true)}},
         true,
         true,
         {"prewarm", "read firefox", "enrich 2", "label 2 New map", "organize 2 New map 8", "subdivide", "clean up"},
         true,
         true,
         true},
        {"links not checked: nothing fetched",
         {{BrowserSource::firefox, choose(true, true)}},
         false,
         false,
         {"read firefox", "organize 2 New map 8", "subdivide", "clean up"},
         false,
         false},
        {"tabs only: clustering",
         {{BrowserSource::firefox, choose(false, true)}, {BrowserSource::chrome, choose(true, true, false)}},
         false,
         false,
         {"read firefox", "enrich 1", "cluster 1 New map", "clean up"}},
        {"nothing enabled: nothing read",
         {{BrowserSource::firefox, choose(true, true, false)}},
         false,
         false,
         {}},
    };
    // One pipeline serves every case, so each pass also shows that the one before left it free.
    // The call lists are cleared and both AI switches set again on each pass, or a case would
    // inherit them.
    for (const auto& c : cases) {
        steps.calls.clear();
        steps.fullAI = c.fullAI;
        steps.aiGivesNothing = c.aiGivesNothing;
        preparingCalls.clear();
        const auto result = prepare(c.selections, c.useAI, std::nullopt, false, c.checkLinks);
        EXPECT_EQ(steps.calls, c.calls) << c.name;
        EXPECT_EQ(result.aiUnreachable, c.aiUnreachable) << c.name;
        // A plan is expected wherever any step was; the case with nothing enabled is the one
        // without.
        EXPECT_EQ(result.plan.has_value(), !c.calls.empty()) << c.name;
        // The hook goes on and off once per import, even where no source was read.
        EXPECT_EQ(preparingCalls, (std::vector<bool>{true, false})) << c.name;
        EXPECT_FALSE(pipeline->isRunning()) << c.name;
    }
}

TEST_F(ImportPreparing, LinksWhoseSiteCannotBeFoundAreListedAndLeftOutOnlyWhenTheUserAsks) {
    steps.unresolvableHosts = {"c.example"};
    const std::map<BrowserSource, ImportSourceSelection> both{{BrowserSource::firefox, choose(true, true)},
                                                               {BrowserSource::chrome, choose(true, true)}};
    // Chrome's tab is the one link on the unresolvable host. It is listed in both passes, but
    // stays in the plan only in the first: three pages planned when kept, two when left out.
    for (const bool leaveOut : {false, true}) {
        const auto result = prepare(both, false, std::nullopt, leaveOut);
        EXPECT_EQ(steps.lastDropDeadLinks, leaveOut);
        ASSERT_EQ(result.unreachable.size(), 1u) << leaveOut;
        EXPECT_EQ(result.unreachable[0].url.absoluteString(), "https://c.example/tab");
        EXPECT_EQ(result.unreachableLeftOut, leaveOut);
        ASSERT_TRUE(result.plan);
        std::vector<std::string> planned;
        for (const auto& page : result.plan->topics.at(0).siteNodes.at(0).pages) planned.push_back(page.url.absoluteString());
        const bool kept = std::find(planned.begin(), planned.end(), "https://c.example/tab") != planned.end();
        EXPECT_EQ(kept, !leaveOut) << leaveOut;
        EXPECT_EQ(planned.size(), leaveOut ? 2u : 3u);
    }
}

// Three imports run one after the other: one that succeeds, one whose links all go during the
// check, and one whose plan loses its topics in the clean-up. The last two must end without a
// plan, not with an empty one.
TEST_F(ImportPreparing, ProgressMovesThroughItsStagesAndNoLinkOrNoTopicMeansNoPlan) {
    using St = ImportProgress::Stage;
    auto result = prepare({{BrowserSource::firefox, choose(true, true)}});
    ASSERT_TRUE(result.plan);
    // Fetching stands twice because two states were published within that stage.
    EXPECT_EQ(stageLog, (std::vector<St>{St::fetching, St::fetching, St::clustering, St::done}));
    const auto& s = pipeline->progress().state.get();
    // Both values stem from the scripted report in enrich and must outlast the later stages, as
    // they are read after the import is done.
    EXPECT_EQ(s.pruned, 1);
    EXPECT_EQ(s.host, "a.example");

    stageLog.clear();
    steps.dropAll = true;
    EXPECT_FALSE(prepare({{BrowserSource::firefox, choose(true, true)}}).plan);
    // With no link left the import stops before clustering, so the progress stays at the stage it
    // had reached.
    EXPECT_EQ(pipeline->progress().state.get().stage, St::fetching);
    steps.dropAll = false;
    // Here the links do reach the organiser; it is the clean-up that leaves nothing to import.
    steps.emptyPlan = true;
    EXPECT_FALSE(prepare({{BrowserSource::firefox, choose(true, true)}}).plan);
}

TEST_F(ImportPreparing, ARefusedSourceIsReportedBesideTheOthersLinks) {
    steps.denied = {BrowserSource::chrome};
    // Firefox is asked for bookmarks alone, so its tab must be missing from what the organiser
    // sees, while Chrome is asked for both and holds only a tab.
    const auto result =
        prepare({{BrowserSource::firefox, choose(true, false)}, {BrowserSource::chrome, choose(true, true)}});
    // A refusal by one source is reported but does not stop the import: the plan and the flag come
    // together.
    EXPECT_TRUE(result.plan);
    EXPECT_TRUE(result.accessDenied);
    // Only the bookmark from Firefox; Chrome's tab all the same.
    ASSERT_EQ(steps.seen.size(), 2u);
    EXPECT_EQ(steps.seen[0].url.absoluteString(), "https://f.example/mark");
    EXPECT_EQ(steps.seen[1].url.absoluteString(), "https://c.example/tab");
}

// A merge plans only what the map lacks: the map's pages are never fetched nor planned
// again, a link the map holds already is left out, and a plan topic named as one of the
// map's topics (in any letter case) stands for it.
TEST_F(ImportPreparing, MergingPlansOnlyWhatTheMapLacksUnderTopicsItHas) {
    // The name differs from the plan's "organized" in letter case and in the spaces around it, and
    // must match all the same. The page it holds has the address of Firefox's tab.
    const Uuid organised = addBranch(*graph, " ORGANIZED ", {GraphTest::node("https://f.example/tab", "Held")}, 2);
    // Belongs to map 1, while the merge goes into map 2. Its page must not count as held, which
    // the "leave out 1 held" entry below confirms.
    addBranch(*graph, "Elsewhere", {GraphTest::node("https://g.example/", "Other map")}, 1);
    const auto result = prepare({{BrowserSource::firefox, choose(true, true)}}, false, 2);
    ASSERT_TRUE(result.plan);
    // The name comes from the target map, not from the "New map" that prepare passes along.
    EXPECT_EQ(result.plan->mapName, "Second");
    EXPECT_EQ(result.alreadyInMap, 1);
    // The held links go before the check, right after the read: two links less the one held leave
    // "enrich 1", so nothing is fetched for a page the map has.
    EXPECT_EQ(steps.calls.at(1), "leave out 1 held");
    EXPECT_EQ(steps.calls.at(2), "enrich 1");
    ASSERT_EQ(steps.seen.size(), 1u);
    EXPECT_EQ(steps.seen[0].url.absoluteString(), "https://f.example/mark");
    // No page id, since this link is new to the map.
    EXPECT_FALSE(steps.seen[0].existingPageId);
    ASSERT_EQ(result.plan->topics.size(), 1u);
    EXPECT_EQ(result.plan->topics[0].sourceBranchId, organised);

    // Into a new map, no topic stands for another.
    const auto fresh = prepare({{BrowserSource::firefox, choose(true, true)}});
    // The same sources without a target: the tab held by map 2 is neither left out nor counted.
    ASSERT_TRUE(fresh.plan);
    EXPECT_FALSE(fresh.plan->topics[0].sourceBranchId);
    EXPECT_EQ(fresh.alreadyInMap, 0);
}

TEST_F(ImportPreparing, CancelStopsTheFetchesAndAnotherImportWaitsItsTurn) {
    steps.holdEnrichment = true;
    // Shared between the test and the driving coroutine, which runs on its own while the test goes
    // on to start and cancel other work.
    auto outcome = std::make_shared<TaskOutcome<ImportPreparation>>();
    auto done = std::make_shared<bool>(false);
    platform::spawn(detail::driveTask(
        pipeline->prepare({{BrowserSource::firefox, choose(true, true)}}, {firefox}, {false, false, true}, "M", std::nullopt),
        outcome,
        done));
    // Takes the import as far as it gets by itself, which is the held enrichment; the assertion
    // after it makes sure it is waiting there.
    scheduler.runUntilIdle();
    ASSERT_TRUE(steps.releaseEnrichment);
    EXPECT_TRUE(pipeline->isRunning());

    // A second import while this one runs is refused and reads nothing.
    const auto second = prepare({{BrowserSource::chrome, choose(true, true)}});
    EXPECT_TRUE(second.refusedWhileBusy);
    EXPECT_EQ(std::count(steps.calls.begin(), steps.calls.end(), "read chrome"), 0);
    // A build and a merge are refused as well while a preparation runs. The value_or folds two
    // cases into one: a task without a value and a task whose value is empty both read as nothing
    // written.
    EXPECT_FALSE(awaitTask(scheduler, pipeline->buildAndPersist(ImportPlan{"M", {}}, false)).value.value_or(std::nullopt));
    EXPECT_FALSE(
        awaitTask(scheduler, pipeline->mergeAndPersist(ImportPlan{"M", {}}, 1, false)).value.value_or(std::nullopt));

    EXPECT_FALSE(steps.enrichToken.isCancelled());
    // Takes effect at once: the token is cancelled, the pipeline counts as free and the preparing
    // hook goes off, although the first import's coroutine is still suspended in enrich.
    pipeline->cancel();
    EXPECT_TRUE(steps.enrichToken.isCancelled());
    EXPECT_FALSE(pipeline->isRunning());
    EXPECT_EQ(preparingCalls, (std::vector<bool>{true, false}));
    // The next import starts at once, while the cancelled one's fetch still ends.
    const auto release = std::move(steps.releaseEnrichment);
    // Must be off before the next import starts, or its own enrichment would park too and prepare
    // could not finish.
    steps.holdEnrichment = false;
    const auto next = prepare({{BrowserSource::chrome, choose(true, true)}});
    EXPECT_TRUE(next.plan);
    EXPECT_FALSE(next.refusedWhileBusy);
    // Wakes the cancelled import only after the next one has finished, so its late end meets a
    // pipeline that has moved on.
    release(true);
    runMainUntil(scheduler, [&] { return *done; });
    // The cancelled import ends with an ordinary value that has no plan, rather than with an
    // error.
    ASSERT_TRUE(outcome->value);
    EXPECT_FALSE(outcome->value->plan);
    EXPECT_EQ(std::count(steps.calls.begin(), steps.calls.end(), "clean up"), 1);  // the second import's
    EXPECT_FALSE(pipeline->isRunning());
    // Two on and off pairs for two accepted imports. The refused one adds none, and the cancelled
    // one does not report off a second time when it finally ends.
    EXPECT_EQ(preparingCalls, (std::vector<bool>{true, false, true, false}));
}

TEST_F(ImportPreparing, ABuildAndAMergeEachWriteTheirPlanAndLeaveTheNextImportFree) {
    const auto prepared = prepare({{BrowserSource::firefox, choose(true, true)}});
    ASSERT_TRUE(prepared.plan);
    const auto built = awaitTask(scheduler, pipeline->buildAndPersist(*prepared.plan, false));
    ASSERT_FALSE(built.error) << built.errorText();
    // Two levels are checked: the task delivered a value, and that value holds a written map.
    ASSERT_TRUE(built.value && *built.value);
    EXPECT_FALSE(pipeline->isRunning());

    // Into the fixture's first map.
    const auto merged = awaitTask(scheduler, pipeline->mergeAndPersist(*prepared.plan, 1, false));
    ASSERT_FALSE(merged.error) << merged.errorText();
    ASSERT_TRUE(merged.value && *merged.value);
    EXPECT_EQ((*merged.value)->mapName, "Default Map");
    EXPECT_FALSE(pipeline->isRunning());
    // A merge refused for its map still frees the pipeline.
    const auto refused = awaitTask(scheduler, pipeline->mergeAndPersist(*prepared.plan, -5, false));
    // Accepts an empty value as well as none; what matters is that nothing was merged and that the
    // failed attempt does not leave the pipeline marked as running.
    EXPECT_FALSE(refused.value.value_or(std::nullopt));
    EXPECT_FALSE(pipeline->isRunning());
}

}  // namespace
}  // namespace ombrel::test
