#pragma once

namespace ombrel {

class SettingsManager;
enum class SiteNodeDisplayMode : int;

/// What the settings say about how the map's trees are drawn.
struct NodeDrawSettings {
    /// The defaults: page tiles as a mosaic, branches of medium width.
    NodeDrawSettings();

    SiteNodeDisplayMode displayMode;
    /// The factor on the drawn width of topic branches.
    double branchWidthMultiplier;

    /// As `settings` stands now (the defaults without one).
    static NodeDrawSettings of(const SettingsManager* settings);

    bool operator==(const NodeDrawSettings&) const = default;
};

}  // namespace ombrel
