/*
 * Turns one snapshot of the browser into the ordered row of controls the bar shows, and works out
 * which panes are visible as settings open and close. The functions keep no state: controls()
 * appends specs from left to right, find() picks one out of such a row, and toggleSettings() takes
 * the panes and returns the changed ones. Each control's look is set separately from its enabled
 * flag. While settings are open, the controls that act on the page are disabled whatever else the
 * snapshot says.
 */
#include "ViewModels/Chrome/BrowserControlBarState.h"

#include "ViewModels/Downloads/DownloadRowText.h"

#include <algorithm>

namespace ombrel::chrome::browser_control_bar {

// Settings outrank the toggle's own state, so a pane that is on still looks inactive while
// settings are open.
ControlLook toggleLook(bool isOn, bool isShowingSettings) {
    if (isShowingSettings) return ControlLook::inactive;
    return isOn ? ControlLook::active : ControlLook::normal;
}

std::vector<ControlSpec> controls(const ControlBarSnapshot& s) {
    const bool settings = s.isShowingSettings;
    // The look of a control without an on state: inactive when settings are open or it cannot be
    // used, otherwise normal.
    const auto plain = [settings](bool usable) { return settings || !usable ? ControlLook::inactive : ControlLook::normal; };
    std::vector<ControlSpec> row;

    row.push_back({ControlId::troughToggle, "book", toggleLook(s.isPageTroughVisible, settings), !settings,
                   s.isPageTroughVisible ? "Hide Sidebar (Ctrl+.)" : "Show Sidebar (Ctrl+.)"});
    row.push_back({ControlId::back, "chevron.left", plain(s.canGoBack), !settings && s.canGoBack, "Go Back (Ctrl+[)"});
    row.push_back({ControlId::forward, "chevron.right", plain(s.canGoForward), !settings && s.canGoForward,
                   "Go Forward (Ctrl+])"});
    // Stop and reload share one slot, so the row holds exactly one of them and the controls after
    // it keep their place.
    if (s.isLoadingPage)
        row.push_back({ControlId::stop, "xmark", plain(true), !settings, "Stop (Esc)"});
    else
        row.push_back({ControlId::reload, "arrow.clockwise", plain(true), !settings, "Reload (Ctrl+R)"});
    if (s.hasLastViewedPage) {
        ControlSpec pin{ControlId::pin, s.isPinned ? "pin.fill" : "pin", toggleLook(s.isPinned, settings), !settings,
                        s.isPinned ? "Unpin page" : "Pin page"};
        pin.rotated = true;
        row.push_back(pin);
    }
    row.push_back({ControlId::summarize, "sparkles", toggleLook(s.isTLDRVisible, settings), !settings && s.hasURL,
                   s.isTLDRVisible ? "Hide summary" : "Summarize page"});
    row.push_back({ControlId::print, "printer", plain(s.hasURL), !settings && s.hasURL, "Print (Ctrl+P)"});
    row.push_back({ControlId::expand, "arrow.left.and.right",
                   s.isExpandActive ? ControlLook::active : ControlLook::normal, !settings && s.hasURL,
                   s.isExpandActive ? "Restore panels" : "Expand page viewer"});
    // Settings replace the share action itself, so the look, the enabled flag and the tooltip
    // below all follow from one value.
    const auto share = settings ? PageShareKind::unavailable : s.shareAction;
    row.push_back({ControlId::share, "square.and.arrow.up",
                   share == PageShareKind::unavailable ? ControlLook::inactive : ControlLook::normal,
                   share != PageShareKind::unavailable,
                   share == PageShareKind::publishSummary ? "Publish this summary to share it" : "Share"});
    // The divider goes in only when at least one of the two controls after it will follow.
    if (s.cookieShieldRelevant || s.translationOffered) row.push_back({ControlId::divider, "", ControlLook::normal, false, ""});
    if (s.translationOffered) {
        std::string tip = s.isTranslated ? "Show original" : "Translate page";
        if (s.isTranslating && s.translationDownloadBytes) {
            // Adding half a mebibyte before the division rounds to the nearest one: 1,572,864
            // bytes give 2. The floor of 1 keeps a small download, such as 300,000 bytes, from
            // reading as 0 MB.
            const auto megabytes = std::max<std::int64_t>(1, (*s.translationDownloadBytes + 524288) / 1048576);
            tip = "Downloading the language model (" + std::to_string(megabytes) + " MB)…";
        }
        // A running translation disables the button without changing its look.
        row.push_back({ControlId::translate, "", s.isTranslated && !settings ? ControlLook::active : plain(true),
                       !settings && !s.isTranslating, tip});
    }
    if (s.cookieShieldRelevant) row.push_back({ControlId::cookieShield, "", plain(true), !settings, ""});
    row.push_back({ControlId::spacer, "", ControlLook::normal, false, ""});
    // The downloads button exists while the list holds a record; it is tinted while one runs.
    if (s.downloadCount > 0)
        row.push_back({ControlId::downloads, "tray.and.arrow.down",
                       s.activeDownloadCount > 0 ? ControlLook::active : ControlLook::normal, true,
                       download_row::buttonTooltip(s.activeDownloadCount)});
    // Enabled in both states, because this control also closes settings.
    row.push_back({ControlId::settings, "gearshape", s.isShowingSettings ? ControlLook::active : ControlLook::normal, true,
                   s.isShowingSettings ? "Close Settings" : "Open Settings"});
    // A missing chat backend decides the tooltip before the panel's visibility does.
    ControlSpec chat{ControlId::chat, "laurel", toggleLook(s.isChatPanelVisible, settings),
                     !settings && s.isAgentChatAvailable,
                     !s.isAgentChatAvailable ? "Ombrel chat requires the Claude backend with an API key"
                     : s.isChatPanelVisible  ? "Hide Ombrel Chat (Ctrl+Shift+L)"
                                             : "Chat with Ombrel (Ctrl+Shift+L)"};
    chat.showsBadge = s.chatHasUnread && !settings;
    row.push_back(chat);
    return row;
}

// Answers a copy, so the result stays valid after the row is gone.
std::optional<ControlSpec> find(const std::vector<ControlSpec>& row, ControlId id) {
    const auto it = std::find_if(row.begin(), row.end(), [id](const ControlSpec& c) { return c.id == id; });
    if (it == row.end()) return std::nullopt;
    return *it;
}

// Opening remembers which side panes were open and hides them; closing brings those back. With the
// trough open and the chat closed, opening hides the trough and sets its flag, and closing shows
// the trough and leaves the chat as it is.
SettingsPanes toggleSettings(SettingsPanes p) {
    if (p.isShowingSettings) {
        // Restoring only ever switches a pane on, so one that was shown while settings were open
        // stays shown.
        if (p.troughWasOpenBeforeSettings) p.isPageTroughVisible = true;
        if (p.chatWasOpenBeforeSettings) p.isChatPanelVisible = true;
        // The opening branch does not set this flag, so it takes effect only when the state passed
        // in already carries it.
        if (p.pageViewerWasHiddenBeforeSettings) p.isWebViewHidden = true;
        p.troughWasOpenBeforeSettings = false;
        p.chatWasOpenBeforeSettings = false;
        p.pageViewerWasHiddenBeforeSettings = false;
    } else {
        // The visibility must be saved before the next line clears it, or closing would have
        // nothing to restore.
        p.troughWasOpenBeforeSettings = p.isPageTroughVisible;
        p.isPageTroughVisible = false;
        p.chatWasOpenBeforeSettings = p.isChatPanelVisible;
        p.isChatPanelVisible = false;
    }
    p.isShowingSettings = !p.isShowingSettings;
    return p;
}

}  // namespace ombrel::chrome::browser_control_bar
