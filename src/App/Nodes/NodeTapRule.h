#pragma once

#include <unordered_map>

#include "Platform/Scheduler.h"
#include "Platform/Uuid.h"

namespace ombrel {

/// What one click on a topic box does.
enum class TopicTapOutcome {
    /// Nothing (the second click of a double click on a packed-up topic).
    none,
    /// The ordinary click: the topic comes forward.
    tap,
    /// Pack up (double click on an unpacked topic) or unpack (single click on a packed one).
    toggleCollapse,
    /// In a past view: the map may scroll to the topic, nothing in the map changes.
    focusOnly,
};

/// The single/double click rule of topic boxes: a click within 0.3 s of a first click
/// on the same box is its second click. The window runs on the scheduler's clock.
/// In a past view no click edits the present map. Main thread only.
class TopicTapRule {
public:
    static constexpr double kDoubleClickWindow = 0.3;

    explicit TopicTapRule(platform::Scheduler& scheduler) : scheduler_(scheduler) {}
    ~TopicTapRule();
    TopicTapRule(const TopicTapRule&) = delete;
    TopicTapRule& operator=(const TopicTapRule&) = delete;

    TopicTapOutcome click(const Uuid& topicId, bool isCollapsed, bool isHistoricalView);
    /// Whether a first click's window is open for the topic.
    bool isArmed(const Uuid& topicId) const { return windows_.count(topicId) > 0; }

private:
    struct Window {
        platform::Scheduler::TimerId timer;
        bool firstWasOnUnpacked;
    };
    platform::Scheduler& scheduler_;
    std::unordered_map<Uuid, Window> windows_;
};

/// A click on a subtopic box selects it; only in the present is it also touched.
struct SubtopicTapOutcome {
    bool select = true;
    bool touch = false;
};
inline SubtopicTapOutcome subtopicTap(bool isHistoricalView) { return {true, !isHistoricalView}; }

}  // namespace ombrel
