#include "App/Nodes/NodeDrawSettings.h"

#include "Models/BranchWidthOption.h"
#include "Models/SettingsManager.h"
#include "Models/SiteNodeDisplayMode.h"

namespace ombrel {

NodeDrawSettings::NodeDrawSettings()
    : displayMode(SiteNodeDisplayMode::mosaic), branchWidthMultiplier(ombrel::branchWidthMultiplier(BranchWidthOption::medium)) {}

NodeDrawSettings NodeDrawSettings::of(const SettingsManager* settings) {
    NodeDrawSettings drawn;
    if (!settings) return drawn;
    drawn.displayMode = settings->siteNodeDisplayMode.get();
    drawn.branchWidthMultiplier = ombrel::branchWidthMultiplier(settings->branchWidth.get());
    return drawn;
}

}  // namespace ombrel
