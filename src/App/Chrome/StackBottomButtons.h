#pragma once

#include "Platform/Uuid.h"

#include <sigc++/connection.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {
class MindmapGraph;
}

namespace ombrel::chrome {

/// How one of the stack-mode bottom bar's square buttons is drawn now.
struct SquareButtonLook {
    std::string symbol;
    std::string tooltip;
    /// Drawn at half opacity.
    bool dimmed = false;
    /// Takes no clicks.
    bool blocksClicks = false;
    bool operator==(const SquareButtonLook&) const = default;
};

/// The focus button of the stack list's bottom bar: collapses the map down to the
/// route to the site node on show. While sound plays in some site nodes it turns,
/// after a focus, into a speaker that focuses on the sites playing audio instead, and
/// back again on the next press. Any collapse or expand made elsewhere moves the map's
/// collapse counter and ends the speaker turn. Main thread only.
class StackFocusButtonState {
public:
    /// The site node on show changed (to another or to none): the cycle starts over.
    void setCurrentSiteNodeId(const std::optional<Uuid>& id);
    const std::optional<Uuid>& currentSiteNodeId() const { return currentSiteNodeId_; }

    bool speakerMode(std::int64_t collapseStateVersion, const std::vector<Uuid>& playingSiteNodeIds) const;
    SquareButtonLook look(std::int64_t collapseStateVersion, const std::vector<Uuid>& playingSiteNodeIds) const;

    /// The press: focuses on the sites playing audio (speaker) or on the site node on
    /// show, then runs `onDidFocus`. Without a site node on show and outside speaker
    /// mode it does nothing. Returns whether it focused.
    bool activate(MindmapGraph& mindmap, const std::vector<Uuid>& playingSiteNodeIds,
                  const std::function<void()>& onDidFocus);

private:
    std::optional<Uuid> currentSiteNodeId_;
    std::optional<std::int64_t> armedVersion_;
    bool lastFocusWasAudio_ = false;
};

/// The map's collapse counter, which the focus button's look is read against.
std::int64_t collapseStateVersion(const MindmapGraph& mindmap);
/// Runs `refresh` whenever what the bottom bar's buttons show may have changed: the
/// map's contents, its collapse counter or the map on show. The caller disconnects.
std::vector<sigc::connection> watchBottomBar(MindmapGraph& mindmap, const std::function<void()>& refresh);

namespace pack_unpack {

/// Whether every visible, live topic of the current map is collapsed (false when the
/// current map shows no topic).
bool allPacked(const MindmapGraph& mindmap);
SquareButtonLook look(const MindmapGraph& mindmap);
/// The press: expands all when all are packed, else collapses all and then runs
/// `onCollapsedAll`.
void activate(MindmapGraph& mindmap, const std::function<void()>& onCollapsedAll);

}  // namespace pack_unpack

}  // namespace ombrel::chrome
