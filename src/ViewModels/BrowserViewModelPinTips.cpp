// Two one-time tips, each shown at most once per installation and ended 8 s after it
// shows: the hint on the pin a click that opened a window left behind, and the tip to
// switch to the stacked topic view once the default map has its second topic.

#include "ViewModels/BrowserViewModel.h"

#include "Models/Map.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"

namespace ombrel {

namespace {

/// Seconds a one-time tip stays before it counts as seen and goes.
constexpr double kPinTipSeconds = 8.0;

}  // namespace

void BrowserViewModel::showOpenInNewWindowPinHint(const Uuid& pageId) {
    auto& settings = SettingsManager::shared();
    if (settings.hasSeenOpenInNewWindowPinTutorial.get()) return;
    // Seen from now on, whether or not the user notices it.
    settings.hasSeenOpenInNewWindowPinTutorial = true;
    newWindowPinHintPageId = pageId;
    raisePinReveal(pageId);
    scheduler().postDelayed(kPinTipSeconds, alive_.guard([this, pageId] {
        if (newWindowPinHintPageId.get() == pageId) newWindowPinHintPageId = std::nullopt;
    }));
}

void BrowserViewModel::wireMindmapCallbacks() {
    if (!mindmap_) return;
    mindmap_->onBranchCreated = alive_.guard([this](const Branch& branch) { armStackViewTipIfNeeded(branch); });
}

void BrowserViewModel::armStackViewTipIfNeeded(const Branch& created) {
    if (created.mapId != Map::kDefaultMapId || !mindmap_) return;
    if (SettingsManager::shared().hasSeenStackViewSwitchTip.get()) return;
    int live = 0;
    for (const auto& branch : mindmap_->branches())
        if (branch.mapId == Map::kDefaultMapId && !branch.deletedAt) ++live;
    if (live == 2) stackViewTipArmed = true;
}

void BrowserViewModel::stackViewTipDidAppear() {
    if (!stackViewTipArmed.get() || SettingsManager::shared().hasSeenStackViewSwitchTip.get()) return;
    scheduler().postDelayed(kPinTipSeconds, alive_.guard([this] {
        if (!stackViewTipArmed.get()) return;
        SettingsManager::shared().hasSeenStackViewSwitchTip = true;
        stackViewTipArmed = false;
    }));
}

void BrowserViewModel::dismissStackViewTip() {
    SettingsManager::shared().hasSeenStackViewSwitchTip = true;
    stackViewTipArmed = false;
}

}  // namespace ombrel
