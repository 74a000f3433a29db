/*
 * Turns clicks into outcomes with one timed window per id: a first click opens it, a second click
 * or a past-view click closes it, and otherwise its timer erases it.
 */
#include "App/Nodes/NodeTapRule.h"

namespace ombrel {

TopicTapRule::~TopicTapRule() {
    // The pending callbacks capture `this`, so they must not outlive the rule.
    for (auto& [id, window] : windows_) scheduler_.cancel(window.timer);
}

TopicTapOutcome TopicTapRule::click(const Uuid& topicId, bool isCollapsed, bool isHistoricalView) {
    if (isHistoricalView) {
        if (auto it = windows_.find(topicId); it != windows_.end()) {
            scheduler_.cancel(it->second.timer);
            windows_.erase(it);
        }
        return TopicTapOutcome::focusOnly;
    }
    if (auto it = windows_.find(topicId); it != windows_.end()) {
        // The state at the first click decides: on a packed topic that click already unpacked it,
        // so the second does nothing.
        const bool packUp = it->second.firstWasOnUnpacked;
        scheduler_.cancel(it->second.timer);
        windows_.erase(it);
        return packUp ? TopicTapOutcome::toggleCollapse : TopicTapOutcome::none;
    }
    const auto timer = scheduler_.postDelayed(kDoubleClickWindow, [this, topicId] { windows_.erase(topicId); });
    windows_[topicId] = Window{timer, !isCollapsed};
    return isCollapsed ? TopicTapOutcome::toggleCollapse : TopicTapOutcome::tap;
}

}  // namespace ombrel
