#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::platform {
class WebView;
}

namespace ombrel::chrome {

/// A translation's language model on its way: what the translate button's tooltip says
/// of it and how far it has come (in percent, none before the first figure).
struct TranslationDownloadProgress {
    std::string text;
    std::optional<int> percent;
    bool operator==(const TranslationDownloadProgress&) const = default;
};

/// What the share group of the control bar does for the page shown.
enum class PageShareKind { unavailable, share, publishSummary };

/// Everything the control bar's controls depend on, read from the view model, the
/// root view's pane state and the page viewer's web view at one moment.
struct ControlBarSnapshot {
    bool isShowingSettings = false;
    bool isPageTroughVisible = false;
    bool canGoBack = false;
    bool canGoForward = false;
    bool isLoadingPage = false;
    /// The current site node has a last viewed page (the pin button exists).
    bool hasLastViewedPage = false;
    bool isPinned = false;
    bool isTLDRVisible = false;
    /// The page viewer's web view has a URL.
    bool hasURL = false;
    bool isExpandActive = false;
    /// The share action for the page, before settings mode is considered.
    PageShareKind shareAction = PageShareKind::unavailable;
    bool cookieShieldRelevant = false;
    bool translationOffered = false;
    bool isTranslating = false;
    bool isTranslated = false;
    /// The language codes of the page and of the user ("de", "en").
    std::string pageLanguage;
    std::string userLanguage;
    /// The language pair's model being downloaded for the translation.
    std::optional<TranslationDownloadProgress> translationDownload;
    bool isChatPanelVisible = false;
    bool isAgentChatAvailable = false;
    bool chatHasUnread = false;
    /// Records in the downloads list, and how many of them still run.
    std::size_t downloadCount = 0;
    std::size_t activeDownloadCount = 0;
};

enum class ControlId {
    troughToggle,
    back,
    forward,
    stop,
    reload,
    pin,
    summarize,
    print,
    expand,
    share,
    divider,
    translate,
    cookieShield,
    spacer,
    downloads,
    settings,
    chat,
};

/// How a tile is drawn: greyed, plain, or in the brand colour.
enum class ControlLook { inactive, normal, active };

/// One control of the row as it must be drawn now.
struct ControlSpec {
    ControlId id;
    /// The symbol name of the tile's icon (empty where the control draws itself, or
    /// shows `label`).
    std::string symbol;
    ControlLook look = ControlLook::normal;
    bool enabled = true;
    /// Hover text; empty for none.
    std::string tooltip;
    /// The chat button's unread badge.
    bool showsBadge = false;
    /// The symbol is drawn turned by 45° (the pin).
    bool rotated = false;
    /// Short words shown in place of an icon (the translate button's language code).
    std::string label;
    /// A spinner in place of the icon or label while the control's work runs.
    bool busy = false;
    /// How far the control's download has come (0 to 1), drawn along the tile.
    std::optional<double> progress;
    /// What the control does, as a screen reader names it (empty for the divider and
    /// the spacer, and for the cookie shield, which names itself).
    std::string name = {};

    bool operator==(const ControlSpec&) const = default;
};

namespace browser_control_bar {

/// The controls of the row, left to right, for a snapshot: which exist, how each
/// looks, whether it can be used and its hover text.
std::vector<ControlSpec> controls(const ControlBarSnapshot& state);

/// The control with that id in a row, if present.
std::optional<ControlSpec> find(const std::vector<ControlSpec>& row, ControlId id);

/// The look of a toggle that is on or off, greyed in settings mode.
ControlLook toggleLook(bool isOn, bool isShowingSettings);

/// The page-dependent part of a snapshot read from the web view itself: back and
/// forward, loading, and whether it has a URL. The rest is kept from `base`.
ControlBarSnapshot withWebViewState(ControlBarSnapshot base, const platform::WebView* webView);

}  // namespace browser_control_bar

/// The remembered panes across settings mode and the toggle that enters and leaves it.
struct SettingsPanes {
    bool isShowingSettings = false;
    bool isPageTroughVisible = false;
    bool isChatPanelVisible = false;
    bool isWebViewHidden = false;
    bool troughWasOpenBeforeSettings = false;
    bool chatWasOpenBeforeSettings = false;
    bool pageViewerWasHiddenBeforeSettings = false;

    bool operator==(const SettingsPanes&) const = default;
};

namespace browser_control_bar {

/// Enters settings mode (hiding and remembering the trough and the chat panel) or
/// leaves it (restoring what was remembered). Remembered flags are cleared once they
/// have been used, so a later settings session never restores a stale pane.
SettingsPanes toggleSettings(SettingsPanes panes);

}  // namespace browser_control_bar

}  // namespace ombrel::chrome
