/*
 * Derives the looks of two buttons from the map and carries out their presses. The focus button
 * remembers the collapse counter as it stood after its own focus and compares later readings with
 * it. The pack button keeps no state and reads the branches afresh each time.
 */
#include "App/Chrome/StackBottomButtons.h"

#include "Models/MindmapGraph.h"

#include <algorithm>

namespace ombrel::chrome {

void StackFocusButtonState::setCurrentSiteNodeId(const std::optional<Uuid>& id) {
    // Setting the same id again must not reset the cycle, or a plain refresh would end speaker
    // mode.
    if (id == currentSiteNodeId_) return;
    currentSiteNodeId_ = id;
    armedVersion_.reset();
    lastFocusWasAudio_ = false;
}

bool StackFocusButtonState::speakerMode(std::int64_t version, const std::vector<Uuid>& playing) const {
    // Armed at 7 with a site playing, this holds until the counter reads something else, the sound
    // stops or an audio focus is made.
    return armedVersion_ && *armedVersion_ == version && !playing.empty() && !lastFocusWasAudio_;
}

std::int64_t collapseStateVersion(const MindmapGraph& mindmap) {
    return contentsOf(&mindmap)->collapseStateVersion.get();
}

std::vector<sigc::connection> watchBottomBar(MindmapGraph& mindmap, const std::function<void()>& refresh) {
    auto& contents = *contentsOf(&mindmap);
    // Each connection holds its own copy of `refresh`; the lambdas drop the new value, which it
    // does not take.
    return {contents.changed().connect(refresh),
            contents.collapseStateVersion.changed().connect([refresh](std::int64_t) { refresh(); }),
            contents.currentMapId.changed().connect([refresh](std::int64_t) { refresh(); })};
}

SquareButtonLook StackFocusButtonState::look(std::int64_t version, const std::vector<Uuid>& playing) const {
    const bool speaker = speakerMode(version, playing);
    const bool disabled = !speaker && !currentSiteNodeId_;
    // A dimmed focus button still takes the click (which then does nothing).
    return {speaker ? "speaker.wave.2.fill" : "scope",
            speaker ? "Collapse all but sites playing audio" : "Collapse all but current site", disabled, false};
}

bool StackFocusButtonState::activate(MindmapGraph& mindmap, const std::vector<Uuid>& playing,
                                     const std::function<void()>& onDidFocus) {
    // The mode is settled before focusing, as the focus itself may move the counter. In the
    // speaker branch `playing` is never empty.
    if (speakerMode(mindmap.collapseStateVersion.get(), playing)) {
        mindmap.focusOnRoutes(playing);
        lastFocusWasAudio_ = true;
    } else {
        if (!currentSiteNodeId_) return false;
        mindmap.focusOnRoutes({*currentSiteNodeId_});
        lastFocusWasAudio_ = false;
    }
    // Read after the focus, so a counter change the focus caused is not taken for one made
    // elsewhere.
    armedVersion_ = mindmap.collapseStateVersion.get();
    if (onDidFocus) onDidFocus();
    return true;
}

namespace pack_unpack {

bool allPacked(const MindmapGraph& mindmap) {
    const auto mapId = mindmap.currentMapId.get();
    bool any = false;
    for (const auto& branch : mindmap.branches()) {
        // Skipped branches neither count as a topic nor keep the map from being packed.
        if (branch.deletedAt || branch.mapId != mapId || branch.isHidden) continue;
        any = true;
        if (!branch.isCollapsed) return false;
    }
    return any;
}

SquareButtonLook look(const MindmapGraph& mindmap) {
    const bool packed = allPacked(mindmap);
    const bool empty = !mindmap.hasActiveBranches();
    return {packed ? "shippingbox" : "shippingbox.fill", packed ? "Expand all topics" : "Collapse all topics", empty,
            empty};
}

void activate(MindmapGraph& mindmap, const std::function<void()>& onCollapsedAll) {
    // The same test picks the button's look, so a press does what the tooltip says;
    // `onCollapsedAll` does not run when expanding.
    if (allPacked(mindmap)) {
        mindmap.unpackAllBranches();
        return;
    }
    mindmap.packUpAllBranches();
    if (onCollapsedAll) onCollapsedAll();
}

}  // namespace pack_unpack

}  // namespace ombrel::chrome
