// Refinement of topic names by the AI backend: topics flagged for it are worked off
// one at a time; each is looked up again by id after the backend answered. The sweep
// of topic names (at start-up, when a backend comes, after an import was prepared):
// the current map's topics with content whose name the AI never refined, and their
// subtopics never named, one at a time and paced, since every request is the user's
// money: a bounded number an hour, stopping after a few failures in a row. The sweep
// gives way to the preparation of an import, which starts it again when it ends.

#include "ViewModels/Upkeep/TopicRefiner.h"

#include "Models/MindmapGraph.h"
#include "Models/TopicNameFormatter.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"
#include "Services/AI/AIBackend.h"
#include "Services/Embeddings/EmbeddingService.h"
#include "ViewModels/Shared/TopicNaming.h"
#include "ViewModels/AI/AIBackendSelector.h"
#include "ViewModels/Upkeep/TopicUpkeepHost.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;
using platform::Task;

TopicRefiner::TopicRefiner(TopicUpkeepHost& host, UpkeepParts parts, std::function<void(const Uuid&)> requeue,
                           std::function<void(const Uuid&, const Uuid&)> nameSubtopic)
    : host_(host), parts_(parts), requeue_(std::move(requeue)), nameSubtopic_(std::move(nameSubtopic)) {}

std::vector<std::string> TopicRefiner::neighbourNames(const std::vector<Branch>& branches, std::size_t index) {
    std::vector<std::string> names;
    if (index >= branches.size()) return names;
    const auto mapId = branches[index].mapId;
    auto take = [&](std::size_t i) {
        const auto& other = branches[i];
        if (other.isLive() && other.mapId == mapId && other.id != branches[index].id) names.push_back(other.name);
    };
    std::size_t before = index;
    std::size_t after = index + 1;
    while (names.size() < kMaxNeighbourNames && (before > 0 || after < branches.size())) {
        if (before > 0) take(--before);
        if (names.size() < kMaxNeighbourNames && after < branches.size()) take(after++);
    }
    return names;
}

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
        const auto backend = parts_.ai.current();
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
        if (branches[*b].awaitsName()) {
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
        std::vector<std::string> siblings = neighbourNames(branches, *b);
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
            noteRefinementEnded(id, true);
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
            // A proposal that normalises to nothing, the placeholder, the same name or
            // one the user's name overrides changes nothing.
            if (suggested.empty() || isPendingName(suggested) || renamed || suggested == topic.name)
                return;
            if (!acceptsRefinedName(topic.name, suggested)) {
                logDetailLine("🚫 Discarded oversized topic refinement for '" + current + "' (" +
                              std::to_string(unicode::characterCount(suggested)) + " chars)");
                return;
            }
            logDetailLine("✨ Topic refined: '" + current + "' -> '" + suggested + "'");
            topic.name = suggested;
            topic.pendingNaming = false;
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
    // Only names the AI never gave: a topic flagged for another reason (its keywords,
    // a summary rebuilt at load) is refined when its content next changes.
    std::size_t topics = 0;
    std::size_t subtopics = 0;
    // What the sweep holds already, looked up rather than searched for (a large map has
    // thousands of topics).
    std::set<std::pair<Uuid, std::optional<Uuid>>> queued;
    for (const auto& item : sweep_) queued.emplace(item.branchId, item.subtopicId);
    auto add = [&](SweepItem item) {
        if (!queued.emplace(item.branchId, item.subtopicId).second) return false;
        sweep_.push_back(std::move(item));
        return true;
    };
    const auto holdsLiveSiteNodes = [](const Branch& topic) {
        return std::any_of(topic.siteNodes.begin(), topic.siteNodes.end(),
                           [](const SiteNode& node) { return node.isLive(); });
    };
    for (const auto& topic : mindmap()->branches()) {
        if (!topic.isLive() || topic.mapId != mapId) continue;
        if (!topic.nameLastRefined && !topic.awaitsName() && holdsLiveSiteNodes(topic) &&
            add({topic.id, std::nullopt}))
            ++topics;
        if (!nameSubtopic_) continue;
        for (const auto& sub : topic.subtopics)
            if (sub.isActive() && !sub.nameLastRefined && add({topic.id, sub.id})) ++subtopics;
    }
    if (topics + subtopics == 0) return;
    logLine("🔄 Refinement sweep: " + std::to_string(topics) + " topic(s) and " + std::to_string(subtopics) +
            " subtopic(s) never named, at most " + std::to_string(kSweepRequestsPerHour) + " an hour");
    if (!sweepRunning_) platform::spawn(runRefinementSweep());
}

std::size_t TopicRefiner::sweepRequestsThisHour() const {
    const double now = platform::Scheduler::main().monotonicNow();
    return static_cast<std::size_t>(std::count_if(sweepRequestTimes_.begin(), sweepRequestTimes_.end(),
                                                  [now](double sent) { return now - sent < 3600.0; }));
}

Task<bool> TopicRefiner::waitForSweepBudget() {
    const auto alive = namingAlive_.token();
    auto& scheduler = platform::Scheduler::main();
    while (true) {
        const double now = scheduler.monotonicNow();
        while (!sweepRequestTimes_.empty() && now - sweepRequestTimes_.front() >= 3600.0)
            sweepRequestTimes_.pop_front();
        if (sweepRequestTimes_.size() < kSweepRequestsPerHour) co_return true;
        const double wait = sweepRequestTimes_.front() + 3600.0 - now;
        logLine("⏳ Refinement sweep: " + std::to_string(kSweepRequestsPerHour) + " requests this hour, " +
                std::to_string(sweep_.size()) + " left for later");
        // The waiter list resumes the sweep with false when the refiner goes first.
        const Uuid timerKey = Uuid::random();
        auto waited = platform::awaitCallback<bool>([this, &scheduler, wait, timerKey](std::function<void(bool)> done) {
            refinementWaiters_.list.emplace_back(timerKey, std::move(done));
            scheduler.postDelayed(wait, namingAlive_.guard([this, timerKey] { noteRefinementEnded(timerKey); }));
        });
        const bool resumed = co_await waited;
        if (!resumed || alive.expired()) co_return false;
    }
}

Task<void> TopicRefiner::runRefinementSweep() {
    const auto alive = namingAlive_.token();
    sweepRunning_ = true;
    int failuresInARow = 0;
    while (!sweep_.empty()) {
        if (isPreparingImport) {
            // The topics keep their state: the sweep after the import finds them.
            logLine("⏸️ Refinement sweep yielding to import prep (" + std::to_string(sweep_.size()) +
                    " left, resumed after)");
            sweep_.clear();
            break;
        }
        if (!parts_.ai.current()) {
            logLine("⏸️ Refinement sweep stopped: no AI backend (" + std::to_string(sweep_.size()) + " left)");
            sweep_.clear();
            break;
        }
        auto budget = waitForSweepBudget();
        const bool mayGoOn = co_await budget;
        if (!mayGoOn || alive.expired()) co_return;
        if (sweep_.empty() || isPreparingImport || !parts_.ai.current()) continue;
        const SweepItem item = sweep_.front();
        sweep_.pop_front();
        if (!mindmap()) break;
        const auto b = mindmap()->branchIndex(item.branchId);
        if (!b) continue;
        if (item.subtopicId) {
            const auto& subs = mindmap()->branches()[*b].subtopics;
            const auto sub = std::find_if(subs.begin(), subs.end(),
                                          [&](const Subtopic& s) { return s.id == *item.subtopicId; });
            if (sub == subs.end() || !sub->isActive() || sub->nameLastRefined) continue;
            sweepRequestTimes_.push_back(platform::Scheduler::main().monotonicNow());
            nameSubtopic_(*item.subtopicId, item.branchId);
            continue;
        }
        const auto& topic = mindmap()->branches()[*b];
        if (topic.nameLastRefined || !topic.isLive() || topic.awaitsName()) continue;
        sweepRequestTimes_.push_back(platform::Scheduler::main().monotonicNow());
        lastSweptFailed_ = false;
        requestTopicRefinement(item.branchId);
        const Uuid id = item.branchId;
        const bool pending = refiningNow_ == id ||
                             std::find(refinementQueue_.begin(), refinementQueue_.end(), id) != refinementQueue_.end();
        if (pending) {
            // One refinement of the sweep at a time: the next topic waits for this one's end.
            auto ended = platform::awaitCallback<bool>([this, id](std::function<void(bool)> done) {
                refinementWaiters_.list.emplace_back(id, std::move(done));
            });
            const bool resumed = co_await ended;
            if (!resumed || alive.expired()) co_return;
        }
        failuresInARow = lastSweptFailed_ ? failuresInARow + 1 : 0;
        if (failuresInARow >= kSweepFailureLimit) {
            logLine("🛑 Refinement sweep stopped after " + std::to_string(failuresInARow) + " failed requests in a row (" +
                    std::to_string(sweep_.size()) + " left for the next sweep)");
            sweep_.clear();
            break;
        }
    }
    sweepRunning_ = false;
}

void TopicRefiner::noteRefinementEnded(const Uuid& branchId, bool failed) {
    if (failed) lastSweptFailed_ = true;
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
