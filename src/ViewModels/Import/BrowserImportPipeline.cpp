/*
 * Turns tabs and bookmarks read from browsers into a plan of topics, then hands an accepted plan
 * to a writer as a new map or as additions to an existing one. A preparation runs as a chain of
 * coroutines: read the sources, drop what the target map holds, check links, organise, clean up.
 * One running flag covers both preparing and writing, so whichever comes second is refused at
 * once, not queued. Because the pipeline may be destroyed while a step is suspended, the code
 * tests a lifetime token after waiting, before it touches members again. Cancelling frees the flag
 * immediately, while the old steps may still be winding down.
 */
#include "ViewModels/Import/BrowserImportPipeline.h"

#include "Models/GraphContents.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Platform/ThreadCheck.h"
#include "Platform/UnicodeText.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace ombrel {

// The writer is built from `env_`, not from the parameter, which has been moved from by then;
// `env_` must therefore be initialised before `writer_`.
BrowserImportPipeline::BrowserImportPipeline(Environment environment)
    : env_(std::move(environment)), writer_(env_.writer) {}

BrowserImportPipeline::~BrowserImportPipeline() {
    if (cancel_) cancel_->cancel();
}

// Collects the live topics of the map and the addresses of their live pages. An empty result means
// there is no graph, the map is unknown, or the pipeline went away; the caller rules out the last
// by its own token, and in the other cases goes on as for a plain import under the given name.
platform::Task<std::optional<BrowserImportPipeline::MergeTarget>> BrowserImportPipeline::gatherMergeTarget(
    std::int64_t mapId) {
    const GraphContents* graph = env_.graph;
    if (!graph) co_return std::nullopt;
    MergeTarget target;
    bool known = false;
    for (const auto& map : graph->maps.get())
        if (map.id == mapId) {
            target.mapName = map.name;
            known = true;
            break;
        }
    if (!known) co_return std::nullopt;
    const auto alive = alive_.token();
    // A slice of the topics a turn: the graph may change between slices (a page filed
    // meanwhile is missed, which costs only its being imported once more).
    constexpr auto kSlice = std::chrono::milliseconds(4);
    // The position is an index kept across turns and the branches are fetched anew for each slice,
    // since a reference or iterator held over the wait could dangle once the graph changes. The
    // clock is read between topics, so one large topic can overrun the 4 ms.
    std::size_t next = 0;
    while (next < graph->branches().size()) {
        const auto deadline = std::chrono::steady_clock::now() + kSlice;
        const auto& branches = graph->branches();
        for (; next < branches.size() && std::chrono::steady_clock::now() < deadline; ++next) {
            const Branch& branch = branches[next];
            if (branch.mapId != mapId || branch.deletedAt) continue;
            target.topics.push_back({branch.id, branch.name});
            for (const auto& node : branch.siteNodes) {
                if (node.deletedAt) continue;
                for (const auto& page : node.pages)
                    if (!page.deletedAt) target.pageUrls->push_back(page.url.absoluteString());
            }
        }
        // Leaves before giving up a turn when the last topic is done, so a small map is gathered
        // without waiting.
        if (next >= graph->branches().size()) break;
        // Resuming through a posted task lets other work queued on the main thread run between
        // slices.
        auto turn = platform::awaitCallback<int>(
            [](std::function<void(int)> resume) { platform::Scheduler::main().post([resume] { resume(0); }); });
        co_await turn;
        if (alive.expired()) co_return std::nullopt;
    }
    co_return target;
}

// Points planned topics at the map's topic of the same name, ignoring case and surrounding
// whitespace: a planned " Recipes" goes to the map's "recipes". Topics without a match are left as
// they were.
void BrowserImportPipeline::fileUnderTopicsOfTheMap(ImportPlan& plan, const std::vector<MergeTarget::Topic>& topics) {
    std::unordered_map<std::string, Uuid> byName;
    // `emplace` keeps the first id for a name, so if the map has both "Travel" and "travel", the
    // one listed first receives the pages.
    for (const auto& topic : topics)
        byName.emplace(unicode::lowercased(unicode::trimWhitespaceAndNewlines(topic.name)), topic.id);
    for (auto& topic : plan.topics) {
        const auto found = byName.find(unicode::lowercased(unicode::trimWhitespaceAndNewlines(topic.name)));
        if (found != byName.end()) topic.sourceBranchId = found->second;
    }
}

platform::Task<ImportPreparation> BrowserImportPipeline::prepare(
    std::map<BrowserSource, ImportSourceSelection> selections, std::vector<DetectedBrowser> detected,
    ImportPreparationOptions options, std::string mapName, std::optional<std::int64_t> targetMapId) {
    OMBREL_ASSERT_MAIN_THREAD();
    if (running_) {
        platform::logLine("⚠️ import: another import is under way; this one was not started");
        ImportPreparation refused;
        refused.refusedWhileBusy = true;
        co_return refused;
    }
    running_ = true;
    // Numbers this preparation, so that one cancelled earlier and finishing late can tell that a
    // newer one now owns the running flag and leave it alone.
    const std::uint64_t generation = ++preparation_;
    cancel_ = std::make_shared<platform::CancellationSource>();
    // A local share of the source, because `cancel()` resets the member while this coroutine is
    // suspended and the outcome is still asked for below.
    const auto cancel = cancel_;
    const auto alive = alive_.token();
    if (env_.setPreparingImport) env_.setPreparingImport(true);
    ImportPreparation result;
    try {
        auto running = runPreparation(std::move(selections), std::move(detected), options, std::move(mapName),
                                      targetMapId, cancel->token());
        result = co_await running;
    } catch (const platform::CancelledError&) {
        result = {};
    } catch (const std::exception& error) {
        platform::logLine(std::string("❌ import: the preparation failed: ") + error.what());
        result = {};
    }
    if (alive.expired()) co_return result;
    // A step may finish normally although cancellation was requested meanwhile, so the flag is
    // tested here too and a finished plan is discarded.
    if (cancel->isCancelled()) {
        platform::logLine("import: the preparation was cancelled");
        result.plan.reset();
    }
    // A cancelled preparation ended when it was cancelled; another may run since.
    if (preparation_ == generation && running_) endPreparation();
    co_return result;
}

platform::Task<ImportPreparation> BrowserImportPipeline::runPreparation(
    std::map<BrowserSource, ImportSourceSelection> selections, std::vector<DetectedBrowser> detected,
    ImportPreparationOptions options, std::string mapName, std::optional<std::int64_t> targetMapId,
    platform::CancellationToken cancel) {
    // The steps must be set in the environment; they are used without a null test.
    ImportSteps& steps = *env_.steps;
    const auto alive = alive_.token();
    if (options.useAI && steps.canOrganiseWithAI()) steps.prewarmAI();

    // Read the chosen sources, in the order they were found.
    ImportPreparation result;
    std::vector<ImportedItem> items;
    for (const auto& browser : detected) {
        const auto chosen = selections.find(browser.source);
        if (chosen == selections.end() || !chosen->second.enabled) continue;
        const ImportSourceSelection selection = chosen->second;
        auto reading = steps.readSource(browser, selection.profileDirectory);
        ImportReadResult read = co_await reading;
        if (alive.expired()) co_return result;
        cancel.throwIfCancelled();
        // One refused source marks the whole result, but reading goes on with the others.
        if (read.accessDenied) result.accessDenied = true;
        // Tabs follow the tab choice; an item of any other kind follows the bookmark choice.
        std::erase_if(read.items, [&](const ImportedItem& item) {
            return !(item.kind == ImportedItem::Kind::tab ? selection.includeTabs : selection.includeBookmarks);
        });
        if (items.empty()) {
            items = std::move(read.items);
        } else {
            items.insert(items.end(), std::make_move_iterator(read.items.begin()),
                         std::make_move_iterator(read.items.end()));
        }
    }
    // Returns without a plan, but still carrying whether access was denied.
    if (items.empty()) co_return result;

    // Merging: what the map holds already is neither fetched nor imported again, and
    // nothing of the map itself goes into the plan.
    std::optional<MergeTarget> target;
    if (targetMapId) {
        auto gathering = gatherMergeTarget(*targetMapId);
        target = co_await gathering;
        if (alive.expired()) co_return result;
        cancel.throwIfCancelled();
    }
    if (target) {
        mapName = target->mapName;
        auto filtering = steps.withoutAddressesOf(std::move(items), target->pageUrls);
        auto [left, held] = co_await filtering;
        if (alive.expired()) co_return result;
        cancel.throwIfCancelled();
        items = std::move(left);
        result.alreadyInMap = held;
        // The address list has served its purpose and can be large; the topics stay for the filing
        // at the end.
        target->pageUrls.reset();
        if (items.empty()) co_return result;
    }

    if (options.checkLinks) {
        progress_.begin(ImportProgress::Stage::fetching, static_cast<int>(items.size()));
        auto enriching = steps.enrich(
            std::move(items), options.leaveOutUnreachable,
            [this, alive](int done, int total, int pruned, const std::string& host) {
                if (alive.expired()) return;
                progress_.report(done, total, pruned, host);
            },
            cancel);
        ImportEnrichmentResult enriched = co_await enriching;
        if (alive.expired()) co_return result;
        cancel.throwIfCancelled();
        items = std::move(enriched.items);
        result.unreachable = std::move(enriched.unresolved);
        result.unreachableLeftOut = enriched.unresolvedDropped;
        result.localKept = enriched.local;
        result.noConnection = enriched.noConnection;
        if (items.empty()) co_return result;
    }

    progress_.setStage(ImportProgress::Stage::clustering);
    // `result` is passed by reference so that `organise` can note which road it took; it lives in
    // this coroutine's frame, which stays suspended until the task is done.
    auto organising = organise(std::move(items), mapName, options.useAI, result, cancel);
    ImportPlan plan = co_await organising;
    if (alive.expired()) co_return result;
    cancel.throwIfCancelled();
    auto cleaning = steps.cleanUp(std::move(plan));
    plan = co_await cleaning;
    if (alive.expired()) co_return result;
    cancel.throwIfCancelled();
    // Comes after the clean-up, so that matching uses the names the plan ends up with.
    if (target) fileUnderTopicsOfTheMap(plan, target->topics);
    progress_.setStage(ImportProgress::Stage::done);
    std::size_t planned = 0;
    for (const auto& topic : plan.topics) planned += import_plan::pageCount(topic);
    platform::logLine("📥 Import prepared: " + std::to_string(plan.topics.size()) + " topics, " +
                      std::to_string(planned) + " links");
    // An empty plan is not handed on: the result then has no plan at all.
    if (!plan.topics.empty()) result.plan = std::move(plan);
    co_return result;
}

// Chooses one of three roads: AI labelling, the browsers' own folders, or clustering by page. When
// AI was wanted but is not available, the later roads are taken without setting `aiUnreachable`;
// that note is for an attempt that returned nothing.
platform::Task<ImportPlan> BrowserImportPipeline::organise(std::vector<ImportedItem> items, std::string mapName,
                                                           bool useAI, ImportPreparation& noted,
                                                           platform::CancellationToken cancel) {
    ImportSteps& steps = *env_.steps;
    if (useAI && steps.canOrganiseWithAI()) {
        // The items are passed without being moved, because the roads below need them if no plan
        // comes back.
        auto labelling = steps.labelAndAgglomerate(items, mapName, cancel);
        std::optional<ImportPlan> labelled = co_await labelling;
        cancel.throwIfCancelled();
        if (labelled) {
            auto reviewing = steps.holisticReorganize(steps.withMiscellaneousTopic(std::move(*labelled)), cancel);
            ImportPlan reviewed = co_await reviewing;
            co_return reviewed;
        }
        // The AI gave nothing: the road without it, said on the review.
        noted.aiUnreachable = true;
    }
    // A single item with a folder is enough: with 1 filed bookmark among 200 loose tabs, the whole
    // batch goes by folders.
    const bool anyFolder =
        std::any_of(items.begin(), items.end(), [](const ImportedItem& i) { return !i.folderPath.empty(); });
    if (anyFolder) {
        noted.plannedByFolders = true;
        auto organising = steps.organize(std::move(items), mapName, 8);
        ImportPlan organised = co_await organising;
        cancel.throwIfCancelled();
        auto subdividing = steps.semanticallySubdivide(std::move(organised), cancel);
        ImportPlan subdivided = co_await subdividing;
        co_return subdivided;
    }
    auto clustering = steps.pageClusterIntoTopics(std::move(items), mapName, cancel);
    ImportPlan clustered = co_await clustering;
    co_return clustered;
}

platform::Task<std::optional<ImportOutcome>> BrowserImportPipeline::buildAndPersist(ImportPlan plan,
                                                                                    bool aiOrganized) {
    // The lambda is mutable because it moves the plan out when called, so it can be run once.
    return persistAlone("the map was not built", [this, plan = std::move(plan), aiOrganized]() mutable {
        return writer_.buildNewMap(std::move(plan), aiOrganized);
    });
}

platform::Task<std::optional<ImportOutcome>> BrowserImportPipeline::mergeAndPersist(ImportPlan plan,
                                                                                    std::int64_t mapId,
                                                                                    bool aiOrganized) {
    return persistAlone("nothing was merged", [this, plan = std::move(plan), mapId, aiOrganized]() mutable {
        return writer_.merge(std::move(plan), mapId, aiOrganized);
    });
}

// Runs one write under the same flag as a preparation and returns nothing when refused; `refusal`
// ends the log line. It creates no cancellation source, so `cancel()` does not stop a write.
platform::Task<std::optional<ImportOutcome>> BrowserImportPipeline::persistAlone(
    const char* refusal, std::function<platform::Task<std::optional<ImportOutcome>>()> write) {
    OMBREL_ASSERT_MAIN_THREAD();
    if (running_) {
        platform::logLine(std::string("⚠️ import: another import is under way; ") + refusal);
        co_return std::nullopt;
    }
    running_ = true;
    const auto alive = alive_.token();
    auto writing = write();
    auto outcome = co_await writing;
    if (!alive.expired()) running_ = false;
    co_return outcome;
}

void BrowserImportPipeline::reanalyzeUnnamedTopics() {
    if (env_.reanalyzeUnnamedTopics) env_.reanalyzeUnnamedTopics();
}

void BrowserImportPipeline::cancel() {
    OMBREL_ASSERT_MAIN_THREAD();
    // With no preparation under way there is nothing to cancel, and the running flag of a write
    // must stay set.
    if (!cancel_) return;
    cancel_->cancel();
    // Its steps end on their own; the next import need not wait for them.
    endPreparation();
}

void BrowserImportPipeline::endPreparation() {
    // The state is cleared before the environment is told, so an import started from within that
    // call is not refused.
    running_ = false;
    cancel_.reset();
    // Naming deferred while the import ran goes on now.
    if (env_.setPreparingImport) env_.setPreparingImport(false);
}

}  // namespace ombrel
