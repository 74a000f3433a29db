// The sweep of topic names at start-up and after an import was prepared: the current
// map's topics flagged for a refinement, then those with content whose name the AI
// never refined, go through the refinement queue one at a time. The sweep gives way
// to the preparation of an import, which starts it again when it ends.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "ViewModels/TopicNaming.h"

#include <algorithm>

namespace ombrel {

using platform::logLine;
using platform::Task;

void BrowserViewModel::processQueuedRefinements() {
    if (!mindmap_) return;
    const auto mapId = mindmap_->currentMapId.get();
    std::vector<Uuid> queued;
    std::vector<Uuid> neverNamed;
    for (const auto& topic : mindmap_->branches())
        if (topic.needsRefinement && topic.mapId == mapId && topic.isLive()) queued.push_back(topic.id);
    for (const auto& topic : mindmap_->branches()) {
        if (!topic.isLive() || topic.mapId != mapId || topic.nameLastRefined || topic.needsRefinement) continue;
        if (topic.name == topic_naming::kLoadingName || topic.activeSiteNodes().empty()) continue;
        if (std::find(queued.begin(), queued.end(), topic.id) != queued.end()) continue;
        neverNamed.push_back(topic.id);
    }
    if (queued.empty() && neverNamed.empty()) return;
    logLine("🔄 Startup refinement sweep: " + std::to_string(queued.size()) + " queued + " +
            std::to_string(neverNamed.size()) + " never-named branch(es)");
    for (const auto& id : neverNamed)
        if (const auto b = mindmap_->branchIndex(id))
            mindmap_->editBranch(*b, [](Branch& topic) {
                topic.rebuildSummary();
                topic.needsRefinement = true;
            });
    std::vector<Uuid> sweep = std::move(queued);
    sweep.insert(sweep.end(), neverNamed.begin(), neverNamed.end());
    platform::spawn(runRefinementSweep(std::move(sweep)));
}

Task<void> BrowserViewModel::runRefinementSweep(std::vector<Uuid> ids) {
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

void BrowserViewModel::noteRefinementEnded(const Uuid& branchId) {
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
