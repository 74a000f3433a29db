#pragma once

namespace ombrel {

class SettingsManager;
struct CanvasSettings;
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
    /// As `settings` and the canvas's own settings stand now: small boxes draw their
    /// branches at twice the factor (the boxes themselves at half the size).
    static NodeDrawSettings of(const SettingsManager* settings, const CanvasSettings& canvas);
    /// Whether the canvas's layout draws a trunk from the centre to each topic (every
    /// layout but the constellations).
    static bool drawsTrunks(const CanvasSettings& canvas);

    bool operator==(const NodeDrawSettings&) const = default;
};

}  // namespace ombrel
