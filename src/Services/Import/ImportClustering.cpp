/*
 * Groups links by meaning, either from a fresh list of links or inside a plan that already exists.
 * Clustering starts only once a probe text has been embedded; otherwise both roads fall back to
 * organiser calls that take no embedder. Fresh links are deduplicated, clustered, subdivided and
 * then named, while a given plan is rebuilt topic by topic without asking the backend for names.
 * Each road joins the caller's token and the object's lifetime into one token and hands it to its
 * helpers. Jobs own or share their input and copy the embedder, so they never refer to a
 * coroutine's locals.
 */
#include "Services/Import/ImportClustering.h"

#include "Platform/MemoryRelease.h"
#include "Services/AI/AIBackend.h"
#include "Services/BrowserImport/ImportOrganizer.h"
#include "Services/Embeddings/MiniLMEmbeddingService.h"
#include "Services/Import/ClusterTopicNaming.h"
#include "Services/Import/DeterministicSubtopics.h"
#include "Models/ImportProgress.h"
#include "Services/Import/PageClusterer.h"

#include <optional>
#include <utility>

namespace ombrel {

using platform::CancellationSource;
using platform::CancellationToken;
using platform::Task;

/// One call's cancellation: cancelled with the caller's token or with this object.
class ImportClustering::Run {
public:
    // Whichever of the two tokens fires first cancels the joined source. The callbacks hold a copy
    // of the source instead of a pointer to this object, and rely on copies sharing one
    // cancellation state.
    Run(const CancellationToken& caller, const CancellationSource& lifetime)
        : caller_(caller), lifetime_(lifetime.token()) {
        CancellationSource source = source_;
        callerCallback_ = caller_.onCancel([source]() mutable { source.cancel(); });
        lifetimeCallback_ = lifetime_.onCancel([source]() mutable { source.cancel(); });
    }
    // `lifetime_` comes from a source that outlives many calls, so without this removal each
    // finished call would leave a callback behind on it.
    ~Run() {
        caller_.removeCallback(callerCallback_);
        lifetime_.removeCallback(lifetimeCallback_);
    }
    // A copy would hold the same callback ids, and its destructor would remove registrations the
    // first object still needs.
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    CancellationToken token() const { return source_.token(); }

private:
    CancellationSource source_;
    CancellationToken caller_;
    CancellationToken lifetime_;
    std::size_t callerCallback_ = 0;
    std::size_t lifetimeCallback_ = 0;
};

ImportClustering::ImportClustering(TextEmbedder embed, BackendSource backend, ImportProgress* progress)
    : embed_(std::move(embed)),
      backend_(std::move(backend)),
      progress_(progress),
      worker_(std::make_unique<platform::SerialWorker>("import-cluster")) {}

ImportClustering::~ImportClustering() {
    // The running job stops at its next check; the worker then joins.
    lifetime_.cancel();
    worker_.reset();
}

TextEmbedder ImportClustering::sharedEmbedder() {
    // A model that cannot load gives nullopt instead of an error, which `modelServes` reads as a
    // sign to take the road without embeddings.
    return [](std::string_view text) -> std::optional<std::vector<float>> {
        auto& service = MiniLMEmbeddingService::shared();
        if (!service.loadIfNeeded()) return std::nullopt;
        return service.embed(text);
    };
}

// Embeds the probe on the worker, because the first use may load the model and would otherwise
// hold up the awaiting thread. An empty embedder counts as not serving, while a cancelled token
// throws instead of returning false.
Task<bool> ImportClustering::modelServes(const CancellationToken& cancel) {
    auto probing = worker_->run<bool>([embed = embed_, cancel] {
        cancel.throwIfCancelled();
        return embed && embed(kProbeText).has_value();
    });
    co_return co_await probing;
}

Task<ImportPlan> ImportClustering::pageClusterIntoTopics(std::vector<ImportedItem> items, std::string mapName,
                                                         CancellationToken cancel) {
    // Lives in the coroutine's frame until the call returns, so both cancellation callbacks stay
    // registered across every await below.
    const Run run(cancel, lifetime_);
    const auto token = run.token();
    // A large import's links are read on the worker, as its plan is made.
    auto items_ = std::make_shared<const std::vector<ImportedItem>>(std::move(items));
    // The items are shared, not moved into this job, because the folder fallback below needs the
    // full original list again.
    auto referring = worker_->run<std::vector<PageRef>>([items_] {
        std::vector<PageRef> found;
        for (const auto& item : import_organizer::dedup(*items_)) {
            found.push_back(PageRef{PlanPage{item.url, item.title, item.description, item.existingPageId},
                                    import_organizer::siteDomain(item.url)});
        }
        return found;
    });
    std::vector<PageRef> refs = co_await referring;
    const auto byFolders = [this, items_, mapName] {
        return worker_->run<ImportPlan>([items_, mapName] { return import_organizer::organize(*items_, mapName); });
    };
    // The count is taken after deduplication: 20 links of which 12 remain go by folders, since 12
    // < 13, while 13 remaining links go on to the probe.
    if (refs.size() < kFewestLinksToCluster) {
        auto organising = byFolders();
        co_return co_await organising;
    }
    auto probing = modelServes(token);
    if (!co_await probing) {
        auto organising = byFolders();
        co_return co_await organising;
    }

    using Topics = std::optional<std::vector<PlanTopic>>;
    // `refs` is moved away here, so nothing after this may read it; the fallback works from
    // `items_`. An empty clustering becomes nullopt, which sends the call to the folder plan.
    auto clustering = worker_->run<Topics>([embed = embed_, refs = std::move(refs), token]() -> Topics {
        auto topics = PageClusterer::pageClustersAsTopics(refs, embed, token);
        if (topics.empty()) return std::nullopt;
        return PageClusterer::subdivideOversizedLeafTopics(std::move(topics), embed, token);
    });
    Topics topics = co_await clustering;
    if (!topics) {
        auto organising = byFolders();
        co_return co_await organising;
    }

    if (progress_) {
        progress_->state.modify([](ImportProgress::State& state) { state.stage = ImportProgress::Stage::refining; });
    }
    // With the joined token, destroying this object cancels the naming too, not just the worker's
    // jobs.
    auto naming = nameClusterTopics(ImportPlan{std::move(mapName), std::move(*topics)}, token);
    co_return co_await naming;
}

// The backend is asked for anew at each call, and an empty source counts as having no backend.
Task<ImportPlan> ImportClustering::nameClusterTopics(ImportPlan plan, CancellationToken cancel) {
    auto naming = ClusterTopicNaming::nameClusterTopics(std::move(plan), backend_ ? backend_() : nullptr, progress_,
                                                        std::move(cancel));
    co_return co_await naming;
}

Task<ImportPlan> ImportClustering::semanticallySubdivide(ImportPlan plan, CancellationToken cancel) {
    const Run run(cancel, lifetime_);
    const auto token = run.token();
    auto probing = modelServes(token);
    if (!co_await probing) {
        auto given = std::make_shared<ImportPlan>(std::move(plan));
        auto bucketing = worker_->run<ImportPlan>([given] {
            ImportPlan bucketed = import_organizer::subdivideOversizedNodes(*given, DeterministicSubtopics::kLargestWholeBox);
            // Swapping with an empty vector gives up the storage, which `clear()` would keep. It
            // must follow the bucketing, which reads these topics.
            std::vector<PlanTopic>().swap(given->topics);
            platform::releaseFreeMemory();
            return bucketed;
        });
        co_return co_await bucketing;
    }

    ImportPlan result{plan.mapName, {}};
    for (auto& topic : plan.topics) {
        if (topic.isUnfiled) {
            // The sites are passed as a copy, so the topic is still whole if no clusters come back
            // and it has to be kept as it was.
            auto clustering = pageClusterSubtopics(topic.siteNodes, token);
            auto clusters = co_await clustering;
            if (clusters.empty()) {
                result.topics.push_back(std::move(topic));
                continue;
            }
            result.topics.push_back(PlanTopic{topic.name, std::move(clusters), {}, false, std::nullopt});
            continue;
        }
        auto subdividing = subdivideSubtopics(std::move(topic.subtopics), token);
        auto subtopics = co_await subdividing;
        // A topic exactly at the limit keeps its own sites; only a larger one is split.
        if (topic.siteNodes.size() <= DeterministicSubtopics::kLargestWholeBox) {
            result.topics.push_back(
                PlanTopic{topic.name, std::move(subtopics), std::move(topic.siteNodes), false, std::nullopt});
            continue;
        }
        auto splitting = subtopicsForOversizedNode(std::move(topic.siteNodes), token);
        auto added = co_await splitting;
        // The new groups come first and the earlier subtopics after them. A topic of 20 sites
        // split into 3 groups, with 2 subtopics already there, ends with 5 subtopics and no sites
        // of its own.
        added.insert(added.end(), std::make_move_iterator(subtopics.begin()), std::make_move_iterator(subtopics.end()));
        result.topics.push_back(PlanTopic{topic.name, std::move(added), {}, false, std::nullopt});
    }
    co_return result;
}

// Works depth first: a subtopic's children are finished before its own sites are looked at, and
// the order of siblings is kept. The recursion ends at an empty list, which returns empty. Groups
// made by a split are not passed through here again.
Task<std::vector<PlanSubtopic>> ImportClustering::subdivideSubtopics(std::vector<PlanSubtopic> subtopics,
                                                                     CancellationToken cancel) {
    std::vector<PlanSubtopic> result;
    result.reserve(subtopics.size());
    for (auto& subtopic : subtopics) {
        auto children = subdivideSubtopics(std::move(subtopic.subtopics), cancel);
        auto processed = co_await children;
        if (subtopic.siteNodes.size() <= DeterministicSubtopics::kLargestWholeBox) {
            result.push_back(PlanSubtopic{subtopic.name, std::move(processed), std::move(subtopic.siteNodes), std::nullopt});
            continue;
        }
        auto splitting = subtopicsForOversizedNode(std::move(subtopic.siteNodes), cancel);
        auto added = co_await splitting;
        added.insert(added.end(), std::make_move_iterator(processed.begin()), std::make_move_iterator(processed.end()));
        result.push_back(PlanSubtopic{subtopic.name, std::move(added), {}, std::nullopt});
    }
    co_return result;
}

Task<std::vector<PlanSubtopic>> ImportClustering::subtopicsForOversizedNode(std::vector<PlanSiteNode> sites,
                                                                            CancellationToken cancel) {
    auto splitting = worker_->run<std::vector<PlanSubtopic>>(
        [embed = embed_, sites = std::move(sites), cancel] {
            return DeterministicSubtopics::deterministicSubtopics(sites, embed, cancel);
        });
    co_return co_await splitting;
}

Task<std::vector<PlanSubtopic>> ImportClustering::pageClusterSubtopics(std::vector<PlanSiteNode> sites,
                                                                       CancellationToken cancel) {
    auto refs = PageClusterer::refsOf(sites);
    // The limit counts page refs, not sites: 3 sites giving 13 refs are clustered, but 12 refs
    // return an empty list, which the caller takes as leaving the topic alone.
    if (refs.size() < kFewestLinksToCluster) co_return std::vector<PlanSubtopic>{};
    auto clustering = worker_->run<std::vector<PlanSubtopic>>([embed = embed_, refs = std::move(refs), cancel] {
        return PageClusterer::pageClusters(refs, false, embed, cancel);
    });
    co_return co_await clustering;
}

}  // namespace ombrel
