// Two one-time tips, each shown at most once per installation and ended 8 s after it
// shows: the hint on the pin a click that opened a window left behind, and the tip to
// switch to the stacked topic view once the default map has its second topic.

#include "ViewModels/Pins/PinTips.h"

#include "Models/Map.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "Platform/Scheduler.h"
#include "ViewModels/Pins/PinKeeperHost.h"

namespace ombrel {

PinTips::PinTips(PinKeeperHost& host, std::function<void(const Uuid&)> revealPin)
    : host_(host), revealPin_(std::move(revealPin)) {}

void PinTips::showOpenInNewWindowPinHint(const Uuid& pageId) {
    auto& settings = SettingsManager::shared();
    if (settings.hasSeenOpenInNewWindowPinTutorial.get()) return;
    // Seen from now on, whether or not the user notices it.
    settings.hasSeenOpenInNewWindowPinTutorial = true;
    newWindowPinHintPageId = pageId;
    revealPin_(pageId);
    platform::Scheduler::main().postDelayed(kTipSeconds, alive_.guard([this, pageId] {
        if (newWindowPinHintPageId.get() == pageId) newWindowPinHintPageId = std::nullopt;
    }));
}

void PinTips::watchTopicCreation() {
    auto* graph = host_.graph();
    if (!graph) return;
    graph->onBranchCreated = alive_.guard([this](const Branch& branch) { armStackViewTipIfNeeded(branch); });
}

void PinTips::armStackViewTipIfNeeded(const Branch& created) {
    const auto* graph = host_.graph();
    if (created.mapId != Map::kDefaultMapId || !graph) return;
    if (SettingsManager::shared().hasSeenStackViewSwitchTip.get()) return;
    int live = 0;
    for (const auto& branch : graph->branches())
        if (branch.mapId == Map::kDefaultMapId && !branch.deletedAt) ++live;
    if (live == 2) stackViewTipArmed = true;
}

void PinTips::stackViewTipDidAppear() {
    if (!stackViewTipArmed.get() || SettingsManager::shared().hasSeenStackViewSwitchTip.get()) return;
    platform::Scheduler::main().postDelayed(kTipSeconds, alive_.guard([this] {
        if (!stackViewTipArmed.get()) return;
        SettingsManager::shared().hasSeenStackViewSwitchTip = true;
        stackViewTipArmed = false;
    }));
}

void PinTips::dismissStackViewTip() {
    SettingsManager::shared().hasSeenStackViewSwitchTip = true;
    stackViewTipArmed = false;
}

}  // namespace ombrel
