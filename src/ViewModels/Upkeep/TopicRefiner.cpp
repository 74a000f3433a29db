// Refinement of topic names by the AI backend: topics flagged for it are worked off
// one at a time; each is looked up again by id after the backend answered. The sweep
// of topic names at start-up and after an import was prepared: the current map's
// topics flagged for a refinement, then those with content whose name the AI never
// refined, go through the refinement queue one at a time. The sweep gives way to the
// preparation of an import, which starts it again when it ends.

#include "ViewModels/Upkeep/TopicRefiner.h"

#include "Models/MindmapGraph.h"
#include "Models/TopicNameFormatter.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"
#include "Services/AI/AIBackend.h"
#include "Services/Embeddings/EmbeddingService.h"
#include "ViewModels/TopicNaming.h"
#include "ViewModels/Upkeep/TopicUpkeepHost.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;
using platform::Task;

TopicRefiner::TopicRefiner(TopicUpkeepHost& host, std::function<void(const Uuid&)> requeue)
    : host_(host), requeue_(std::move(requeue)) {}

MindmapGraph* TopicRefiner::mindmap() const { return host_.mindmap(); }

void TopicRefiner::requestTopicRefinement(const Uuid& branchId) {
    if (!mindmap()) return;
    const auto b = mindmap()->branchIndex(branchId);
    if (!b) return;
    // An edit announces a change of the map to everything that shows it: only when the
    // flag is new (the start-up sweep hands in topics already flagged).
    if (!mindmap()->branches()[*b].needsRefinement)
        mindmap()->editBranch(*b, [](Branch& topic) { topic.needsRefinement = true; });
    // A topic queued or being refined is not queued twice: its run sees the flag and
    // makes one more pass.
    if (refiningNow_ == branchId) {
        logLine("⏭️ Branch " + branchId.toString() + " already being refined — flagged for follow-up pass");
        return;
    }
    if (std::find(refinementQueue_.begin(), refinementQueue_.end(), branchId) == refinementQueue_.end())
        refinementQueue_.push_back(branchId);
    logLine("🔍 [TopicRefine] QUEUED for refinement: " + branchId.toString());
    if (!refinementRunning_) platform::spawn(runTopicRefinements());
}

bool TopicRefiner::acceptsRefinedName(const std::string& current, const std::string& proposed) {
    const std::size_t length = unicode::characterCount(proposed);
    if (length == 0) return false;
    if (length <= kMaxRefinedNameCharacters) return true;
    const std::size_t currentLength = unicode::characterCount(current);
    return currentLength > kMaxRefinedNameCharacters && length + 10 <= currentLength;
}

Task<void> TopicRefiner::runTopicRefinements() {
    const auto alive = namingAlive_.token();
    refinementRunning_ = true;
    while (!refinementQueue_.empty()) {
        const Uuid id = refinementQueue_.front();
        refinementQueue_.pop_front();
        const auto backend = host_.aiBackend();
        // No backend, or an import being prepared: the flags stay for a later run.
        if (!backend || !mindmap() || isPreparingImport) {
            refinementPasses_.erase(id);
            noteRefinementEnded(id);
            continue;
        }
        const auto& branches = mindmap()->branches();
        const auto b = mindmap()->branchIndex(id);
        if (!b || !branches[*b].needsRefinement || !branches[*b].isLive()) {
            refinementPasses_.erase(id);
            noteRefinementEnded(id);
            continue;
        }
        if (branches[*b].totalContentCount() < 1) {  // nothing to name it by
            mindmap()->editBranch(*b, [](Branch& topic) { topic.needsRefinement = false; });
            refinementPasses_.erase(id);
            noteRefinementEnded(id);
            continue;
        }
        if (branches[*b].name == topic_naming::kLoadingName) {
            logLine("⏸️ Deferring refinement - branch still loading (probe in progress)");
            refinementPasses_.erase(id);
            noteRefinementEnded(id);
            continue;
        }
        refiningNow_ = id;
        const int pass = ++refinementPasses_[id];
        // The name is judged against what the topic holds now.
        mindmap()->editBranch(*b, [](Branch& topic) {
            for (auto& node : topic.siteNodes) node.rebuildSummary();
            topic.rebuildSummary();
        });
        const std::string current = branches[*b].name;
        const std::string summary = branches[*b].contentSummary;
        std::vector<std::string> siblings;
        for (const auto& other : branches)
            if (other.id != id && other.isLive() && other.mapId == branches[*b].mapId) siblings.push_back(other.name);
        mindmap()->editBranch(*b, [](Branch& topic) { topic.needsRefinement = false; });
        logDetailLine("🔄 Processing refinement for '" + current + "' (summary: " +
                      unicode::prefixCharacters(summary, 50) + "...)");

        std::optional<TopicRefinementResult> result;
        std::string failure;
        try {
            auto refining = backend->refineTopicName(current, summary, std::move(siblings));
            result = co_await refining;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (alive.expired()) co_return;
        refiningNow_.reset();
        if (!result) {
            logLine("❌ Refinement failed (" + backend->name() + ")");
            logDetailLine("❌ Refinement failure: " + failure);
            refinementPasses_.erase(id);
            int& retries = refinementRetryCounts_[id];
            if (retries >= kRefinementRetryLimit) {
                logDetailLine("🔁 Refinement retry cap reached for '" + current +
                              "' — giving up until the next content change");
            } else {
                ++retries;
                logDetailLine("🔁 Re-queueing refinement for '" + current + "' in 30s (retry " +
                              std::to_string(retries) + "/3)");
                platform::Scheduler::main().postDelayed(
                    kRefinementRetryDelay, namingAlive_.guard([this, id] { requeue_(id); }));
            }
            noteRefinementEnded(id);
            continue;
        }
        // The topic may have been closed, moved or renamed meanwhile.
        const auto now = mindmap() ? mindmap()->branchIndex(id) : std::nullopt;
        if (!now) {
            refinementPasses_.erase(id);
            noteRefinementEnded(id);
            continue;
        }
        const auto suggested = result->suggestedName ? TopicNameFormatter::normalize(*result->suggestedName) : "";
        const bool renamed = mindmap()->branches()[*now].name != current;  // by the user, meanwhile
        mindmap()->editBranch(*now, [&](Branch& topic) {
            if (!result->semanticKeywords.empty()) {
                topic.semanticKeywords = result->semanticKeywords;
                logDetailLine("📝 Updated semantic keywords for '" + current +
                              "': " + unicode::prefixCharacters(result->semanticKeywords, 50));
            }
            topic.nameLastRefined = Date::now();
            topic.pendingNaming = false;
            // A proposal that normalises to nothing, the placeholder, the same name or
            // one the user's name overrides changes nothing.
            if (suggested.empty() || suggested == topic_naming::kLoadingName || renamed || suggested == topic.name)
                return;
            if (!acceptsRefinedName(topic.name, suggested)) {
                logDetailLine("🚫 Discarded oversized topic refinement for '" + current + "' (" +
                              std::to_string(unicode::characterCount(suggested)) + " chars)");
                return;
            }
            logDetailLine("✨ Topic refined: '" + current + "' -> '" + suggested + "'");
            topic.name = suggested;
            for (auto& node : topic.siteNodes)
                if (node.topic == current) node.topic = suggested;
        });
        if (!result->semanticKeywords.empty())
            platform::DefaultsStore::standard().set("migration.keywordsV2." + id.toString(), true);
        refinementRetryCounts_[id] = 0;
        // The topic's stored vector follows its new name and keywords.
        EmbeddingService::shared().queueBranchEmbeddingUpdate(EmbeddingService::TopicText::of(mindmap()->branches()[*now]));
        mindmap()->save();
        // Flagged again while it was refined: one more pass, up to the cap.
        const bool again = mindmap()->branches()[*now].needsRefinement;
        if (again && pass >= kRefinementPassCap) {
            logLine("⚠️ Topic refinement loop hit safety cap for branch " + id.toString());
            refinementPasses_.erase(id);
        } else if (again) {
            if (std::find(refinementQueue_.begin(), refinementQueue_.end(), id) == refinementQueue_.end())
                refinementQueue_.push_front(id);
            continue;  // the next pass of this run: the sweep keeps waiting
        } else {
            refinementPasses_.erase(id);
        }
        noteRefinementEnded(id);
    }
    refinementRunning_ = false;
}

void TopicRefiner::processQueuedRefinements() {
    if (!mindmap()) return;
    const auto mapId = mindmap()->currentMapId.get();
    std::vector<Uuid> queued;
    std::vector<Uuid> neverNamed;
    for (const auto& topic : mindmap()->branches())
        if (topic.needsRefinement && topic.mapId == mapId && topic.isLive()) queued.push_back(topic.id);
    for (const auto& topic : mindmap()->branches()) {
        if (!topic.isLive() || topic.mapId != mapId || topic.nameLastRefined || topic.needsRefinement) continue;
        if (topic.name == topic_naming::kLoadingName || topic.activeSiteNodes().empty()) continue;
        if (std::find(queued.begin(), queued.end(), topic.id) != queued.end()) continue;
        neverNamed.push_back(topic.id);
    }
    if (queued.empty() && neverNamed.empty()) return;
    logLine("🔄 Startup refinement sweep: " + std::to_string(queued.size()) + " queued + " +
            std::to_string(neverNamed.size()) + " never-named branch(es)");
    for (const auto& id : neverNamed)
        if (const auto b = mindmap()->branchIndex(id))
            mindmap()->editBranch(*b, [](Branch& topic) {
                topic.rebuildSummary();
                topic.needsRefinement = true;
            });
    std::vector<Uuid> sweep = std::move(queued);
    sweep.insert(sweep.end(), neverNamed.begin(), neverNamed.end());
    platform::spawn(runRefinementSweep(std::move(sweep)));
}

Task<void> TopicRefiner::runRefinementSweep(std::vector<Uuid> ids) {
    const auto alive = namingAlive_.token();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (alive.expired()) co_return;
        if (isPreparingImport) {
            // The topics keep their flags: the sweep after the import finds them.
            logLine("⏸️ Refinement sweep yielding to import prep (" + std::to_string(ids.size() - i) +
                    " left, resumed after)");
            co_return;
        }
        const Uuid id = ids[i];
        requestTopicRefinement(id);
        const bool pending = refiningNow_ == id ||
                             std::find(refinementQueue_.begin(), refinementQueue_.end(), id) != refinementQueue_.end();
        if (!pending) continue;
        // One refinement of the sweep at a time: the next topic waits for this one's end.
        auto ended = platform::awaitCallback<bool>([this, id](std::function<void(bool)> done) {
            refinementWaiters_.list.emplace_back(id, std::move(done));
        });
        co_await ended;
    }
}

void TopicRefiner::noteRefinementEnded(const Uuid& branchId) {
    auto& waiters = refinementWaiters_.list;
    for (auto it = waiters.begin(); it != waiters.end();) {
        if (it->first != branchId) {
            ++it;
            continue;
        }
        auto done = std::move(it->second);
        it = waiters.erase(it);
        done(true);
    }
}

}  // namespace ombrel
