/*
 * Collects the display mode and branch width that trees are drawn with, from the settings if given
 * and otherwise from defaults.
 */
#include "App/Nodes/NodeDrawSettings.h"

#include "App/Canvas/MindmapCanvasState.h"
#include "Models/BranchWidthOption.h"
#include "Models/MindmapLayoutType.h"
#include "Models/SettingsManager.h"
#include "Models/SiteNodeDisplayMode.h"

namespace ombrel {

// The free function is qualified because the member of the same name hides it here.
NodeDrawSettings::NodeDrawSettings()
    : displayMode(SiteNodeDisplayMode::mosaic), branchWidthMultiplier(ombrel::branchWidthMultiplier(BranchWidthOption::medium)) {}

NodeDrawSettings NodeDrawSettings::of(const SettingsManager* settings) {
    NodeDrawSettings drawn;
    if (!settings) return drawn;
    drawn.displayMode = settings->siteNodeDisplayMode.get();
    drawn.branchWidthMultiplier = ombrel::branchWidthMultiplier(settings->branchWidth.get());
    return drawn;
}

NodeDrawSettings NodeDrawSettings::of(const SettingsManager* settings, const CanvasSettings& canvas) {
    NodeDrawSettings drawn = of(settings);
    // Dividing by 0.5 doubles the factor, and this also applies to the defaults used when settings
    // is null.
    if (canvas.smallBoxes) drawn.branchWidthMultiplier /= 0.5;
    return drawn;
}

bool NodeDrawSettings::drawsTrunks(const CanvasSettings& canvas) {
    return canvas.layoutType != MindmapLayoutType::constellations;
}

}  // namespace ombrel
