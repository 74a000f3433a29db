/*
 * Works out the control bar as plain values: a snapshot goes in, a row of control specs comes out,
 * and nothing is drawn or kept between calls. withWebViewState refreshes the page-dependent fields
 * that controls then reads, and find looks one control up in the finished row. toggleSettings
 * treats the pane flags the same way: it changes a copy, so the caller must store what it returns.
 */
#include "App/BrowserControlBarState.h"

#include "App/Chrome/KeyLabels.h"
#include "App/Downloads/DownloadRowText.h"
#include "Platform/UnicodeText.h"
#include "Platform/WebView.h"

#include <algorithm>

namespace ombrel::chrome::browser_control_bar {

ControlLook toggleLook(bool isOn, bool isShowingSettings) {
    if (isShowingSettings) return ControlLook::inactive;
    return isOn ? ControlLook::active : ControlLook::normal;
}

std::vector<ControlSpec> controls(const ControlBarSnapshot& s) {
    const bool settings = s.isShowingSettings;
    // The look of a control with no on state. It decides the colour only; the enabled flag is
    // passed separately and has to be kept in step with it.
    const auto plain = [settings](bool usable) { return settings || !usable ? ControlLook::inactive : ControlLook::normal; };
    std::vector<ControlSpec> row;
    // A control named `name`, its tooltip the name and, where it has one, its key.
    const auto add = [&row](ControlSpec control, std::string name, std::string key = "") {
        // A tooltip already in the spec wins. Otherwise it is built from the name, so "Reload"
        // with "Ctrl+R" gives "Reload (Ctrl+R)"; this has to happen before the name is moved away
        // below.
        if (control.tooltip.empty() && !name.empty()) control.tooltip = key.empty() ? name : name + " (" + key + ")";
        control.name = std::move(name);
        row.push_back(std::move(control));
    };

    add({ControlId::troughToggle, "book", toggleLook(s.isPageTroughVisible, settings), !settings},
        s.isPageTroughVisible ? "Hide Sidebar" : "Show Sidebar", "Ctrl+.");
    // The steps name the desktop's own keys, as the View menu does.
    add({ControlId::back, "chevron.left", plain(s.canGoBack), !settings && s.canGoBack}, "Go Back",
        keys::label(keys::kBack));
    add({ControlId::forward, "chevron.right", plain(s.canGoForward), !settings && s.canGoForward}, "Go Forward",
        keys::label(keys::kForward));
    // Stop and reload share one place, so a row holds one of them and find returns nothing for the
    // other.
    if (s.isLoadingPage)
        add({ControlId::stop, "xmark", plain(true), !settings}, "Stop", "Esc");
    else
        add({ControlId::reload, "arrow.clockwise", plain(true), !settings}, "Reload", "Ctrl+R");
    if (s.hasLastViewedPage) {
        ControlSpec pin{ControlId::pin, s.isPinned ? "pin.fill" : "pin", toggleLook(s.isPinned, settings), !settings};
        pin.rotated = true;
        add(pin, s.isPinned ? "Unpin page" : "Pin page");
    }
    add({ControlId::summarize, "sparkles", toggleLook(s.isTLDRVisible, settings), !settings && s.hasURL},
        s.isTLDRVisible ? "Hide summary" : "Summarize page");
    add({ControlId::print, "printer", plain(s.hasURL), !settings && s.hasURL}, "Print", "Ctrl+P");
    add({ControlId::expand, "arrow.left.and.right", s.isExpandActive ? ControlLook::active : ControlLook::normal,
         !settings && s.hasURL},
        s.isExpandActive ? "Restore panels" : "Expand page viewer");
    // Settings mode overrides the snapshot's action here once, so the look, the enabled flag and
    // the words below cannot disagree.
    const auto share = settings ? PageShareKind::unavailable : s.shareAction;
    const bool publish = share == PageShareKind::publishSummary;
    add({ControlId::share, "square.and.arrow.up",
         share == PageShareKind::unavailable ? ControlLook::inactive : ControlLook::normal,
         share != PageShareKind::unavailable, publish ? "Publish this summary to share it" : "Share"},
        publish ? "Publish this summary" : "Share");
    // The divider exists only if at least one of the two page controls follows it. It bypasses add
    // because it has neither name nor tooltip.
    if (s.cookieShieldRelevant || s.translationOffered) row.push_back({ControlId::divider, "", ControlLook::normal, false, ""});
    if (s.translationOffered) {
        // A page in "de" is labelled "DE", and "EN" once translated for an "en" user or one with
        // no language set. The button cannot be used while a translation runs.
        ControlSpec translate{ControlId::translate, "", s.isTranslated && !settings ? ControlLook::active : plain(true),
                              !settings && !s.isTranslating, s.isTranslated ? "Show original" : "Translate page"};
        // The button names the language the page is in, and the user's once translated.
        translate.label = unicode::uppercased(s.isTranslated ? (s.userLanguage.empty() ? "en" : s.userLanguage)
                                                             : s.pageLanguage);
        // A model download replaces the tooltip and shows a fraction: 40 percent becomes 0.4, and
        // no figure yet becomes 0. A translation without a download shows the spinner instead.
        if (s.isTranslating && s.translationDownload) {
            translate.tooltip = s.translationDownload->text;
            translate.progress = s.translationDownload->percent.value_or(0) / 100.0;
        } else {
            translate.busy = s.isTranslating;
        }
        add(translate, s.isTranslated ? "Show original" : "Translate page");
    }
    if (s.cookieShieldRelevant) row.push_back({ControlId::cookieShield, "", plain(true), !settings, ""});
    row.push_back({ControlId::spacer, "", ControlLook::normal, false, ""});
    // The downloads button exists while the list holds a record; it is tinted while one runs.
    if (s.downloadCount > 0)
        add({ControlId::downloads, "tray.and.arrow.down",
             s.activeDownloadCount > 0 ? ControlLook::active : ControlLook::normal, true,
             download_row::buttonTooltip(s.activeDownloadCount)},
            "Downloads");
    add({ControlId::settings, "gearshape", s.isShowingSettings ? ControlLook::active : ControlLook::normal, true},
        s.isShowingSettings ? "Close Settings" : "Open Settings");
    // An empty tooltip here lets add build the usual one from name and key; the text about the
    // backend is kept as it is.
    ControlSpec chat{ControlId::chat, "laurel", toggleLook(s.isChatPanelVisible, settings),
                     !settings && s.isAgentChatAvailable,
                     s.isAgentChatAvailable ? "" : "Ombrel chat requires the Claude backend with an API key"};
    chat.showsBadge = s.chatHasUnread && !settings;
    add(chat, s.isChatPanelVisible ? "Hide Ombrel Chat" : "Chat with Ombrel", "Ctrl+Shift+L");
    return row;
}

// A null web view reads as no history, no loading and no URL.
ControlBarSnapshot withWebViewState(ControlBarSnapshot base, const platform::WebView* webView) {
    base.canGoBack = webView && webView->canGoBack();
    base.canGoForward = webView && webView->canGoForward();
    base.isLoadingPage = webView && webView->isLoading();
    const auto url = webView ? webView->url() : std::nullopt;
    base.hasURL = url.has_value() && url->absoluteString() != "about:blank";
    // The share action is made to fit the URL: none without one, plain share where the base had
    // none, while publishSummary is kept.
    if (!base.hasURL) base.shareAction = PageShareKind::unavailable;
    else if (base.shareAction == PageShareKind::unavailable) base.shareAction = PageShareKind::share;
    return base;
}

std::optional<ControlSpec> find(const std::vector<ControlSpec>& row, ControlId id) {
    const auto it = std::find_if(row.begin(), row.end(), [id](const ControlSpec& c) { return c.id == id; });
    if (it == row.end()) return std::nullopt;
    return *it;
}

// With the trough open and the chat closed, entering stores true and false, and leaving reopens
// the trough alone. The page viewer's flag is used and cleared here but not set on entry.
SettingsPanes toggleSettings(SettingsPanes p) {
    if (p.isShowingSettings) {
        if (p.troughWasOpenBeforeSettings) p.isPageTroughVisible = true;
        if (p.chatWasOpenBeforeSettings) p.isChatPanelVisible = true;
        if (p.pageViewerWasHiddenBeforeSettings) p.isWebViewHidden = true;
        p.troughWasOpenBeforeSettings = false;
        p.chatWasOpenBeforeSettings = false;
        p.pageViewerWasHiddenBeforeSettings = false;
    } else {
        p.troughWasOpenBeforeSettings = p.isPageTroughVisible;
        p.isPageTroughVisible = false;
        p.chatWasOpenBeforeSettings = p.isChatPanelVisible;
        p.isChatPanelVisible = false;
    }
    p.isShowingSettings = !p.isShowingSettings;
    return p;
}

}  // namespace ombrel::chrome::browser_control_bar
