/*
 * Checks which buttons the browser's control bar shows, in what order, and how each looks, all
 * worked out from a plain snapshot of values without building a window. Most tests take the
 * browsing() snapshot, change a few fields and look a control up in the row that comes back.
 * Others follow the panes through entering and leaving settings, where each call takes a state and
 * returns the next, or let a web view fill in the page's part of the snapshot. The tests share no
 * state, so each can change its copy freely.
 */
#include "App/BrowserControlBarState.h"

#include "Models/ModelDownload.h"

#include "Support/FakeWebView.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace ombrel;
using namespace ombrel::chrome;
namespace bar = ombrel::chrome::browser_control_bar;

namespace {

// The baseline is an ordinary page with history both ways and nothing loading, pinned or
// translated. A case then has to state only what differs, and a change made here moves the
// expectations of most tests below.
ControlBarSnapshot browsing() {
    ControlBarSnapshot s;
    s.canGoBack = true;
    s.canGoForward = true;
    s.hasURL = true;
    s.shareAction = PageShareKind::share;
    s.hasLastViewedPage = true;
    s.isAgentChatAvailable = true;
    // One record is enough to put the downloads button in the row, and the orders expected below
    // count on it being there.
    s.downloadCount = 1;
    return s;
}

// Reduces a row to its ids, so that one comparison covers the whole order without looks or
// tooltips getting in the way.
std::vector<ControlId> ids(const std::vector<ControlSpec>& row) {
    std::vector<ControlId> out;
    for (const auto& c : row) out.push_back(c.id);
    return out;
}

// Looks one control up in the row built from the snapshot. ASSERT cannot be used in a function
// that returns a value, so a missing control is reported by EXPECT and replaced by a bare spec
// with the same id; the caller then carries on without reading an empty optional.
ControlSpec control(const ControlBarSnapshot& s, ControlId id) {
    const auto found = bar::find(bar::controls(s), id);
    EXPECT_TRUE(found) << static_cast<int>(id);
    return found.value_or(ControlSpec{id});
}

/// What the control bar is told of a model download, as the control bar's model tells it.
TranslationDownloadProgress progressOf(const ModelDownload& download) { return {download.text(), download.percent}; }

}  // namespace

TEST(BrowserControlBarTable, ControlsAppearInOrderAndOnlyWhenTheyApply) {
    using enum ControlId;
    // The whole row is compared, so a control that moves, disappears or comes twice fails the
    // test, not just one that is looked for by name.
    auto s = browsing();
    EXPECT_EQ(ids(bar::controls(s)), (std::vector<ControlId>{troughToggle, back, forward, reload, pin, summarize, print,
                                                             expand, share, spacer, downloads, settings, chat}));
    s.isLoadingPage = true;  // stop stands exactly where reload stood
    s.hasLastViewedPage = false;
    s.cookieShieldRelevant = true;
    EXPECT_EQ(ids(bar::controls(s)), (std::vector<ControlId>{troughToggle, back, forward, stop, summarize, print, expand,
                                                             share, divider, cookieShield, spacer, downloads, settings,
                                                             chat}));
    // The divider belongs to the cookie shield and the translate button together: either one alone
    // keeps it in the row, and it goes when both are gone.
    s.cookieShieldRelevant = false;
    s.translationOffered = true;
    EXPECT_TRUE(bar::find(bar::controls(s), divider));
    EXPECT_TRUE(bar::find(bar::controls(s), translate));
    s.translationOffered = false;
    EXPECT_FALSE(bar::find(bar::controls(s), divider));
}

TEST(BrowserControlBarTable, TheDownloadsButtonExistsWithRecordsAndIsTintedWhileOneRuns) {
    auto s = browsing();
    s.downloadCount = 0;
    EXPECT_FALSE(bar::find(bar::controls(s), ControlId::downloads)) << "no records: no button";
    s.downloadCount = 3;
    auto button = control(s, ControlId::downloads);
    EXPECT_EQ(button.look, ControlLook::normal);
    EXPECT_EQ(button.tooltip, "Downloads");
    EXPECT_EQ(button.symbol, "tray.and.arrow.down");
    // Two of the three records are running. The tooltip counts the running ones and not the
    // records, and the button turns active.
    s.activeDownloadCount = 2;
    button = control(s, ControlId::downloads);
    EXPECT_EQ(button.look, ControlLook::active);
    EXPECT_EQ(button.tooltip, "2 downloading\u2026");
}

TEST(BrowserControlBarTable, LookEnabledAndTooltipOfEachControl) {
    using enum ControlId;
    using enum ControlLook;
    // Each case changes a fresh baseline through set, then names the control to look at and what
    // it should show; what only labels a failure.
    struct Case {
        const char* what;
        std::function<void(ControlBarSnapshot&)> set;
        ControlId id;
        ControlLook look;
        bool enabled;
        std::string tooltip;
    };
    const auto none = [](ControlBarSnapshot&) {};
    // Shared by several rows. Back, reload and share are disabled in settings mode, while the
    // settings button itself turns active and stays enabled so that the user can leave again.
    const auto settingsMode = [](ControlBarSnapshot& s) { s.isShowingSettings = true; };
    // Look and enabled are separate values and do not follow from each other. Without a URL, print
    // is disabled and inactive, but summarise is disabled and still looks normal; an expanded
    // viewer in settings is disabled and still looks active. Both are therefore checked for every
    // row.
    const Case cases[] = {
        {"trough closed", none, troughToggle, normal, true, "Show Sidebar (Ctrl+.)"},
        {"trough open", [](auto& s) { s.isPageTroughVisible = true; }, troughToggle, active, true, "Hide Sidebar (Ctrl+.)"},
        {"trough in settings", [](auto& s) { s.isPageTroughVisible = true, s.isShowingSettings = true; }, troughToggle,
         inactive, false, "Hide Sidebar (Ctrl+.)"},
        {"back available", none, back, normal, true, "Go Back (Alt+Left)"},
        {"back unavailable", [](auto& s) { s.canGoBack = false; }, back, inactive, false, "Go Back (Alt+Left)"},
        {"back in settings", settingsMode, back, inactive, false, "Go Back (Alt+Left)"},
        {"forward unavailable", [](auto& s) { s.canGoForward = false; }, forward, inactive, false,
         "Go Forward (Alt+Right)"},
        {"reload", none, reload, normal, true, "Reload (Ctrl+R)"},
        {"reload in settings", settingsMode, reload, inactive, false, "Reload (Ctrl+R)"},
        {"stop", [](auto& s) { s.isLoadingPage = true; }, stop, normal, true, "Stop (Esc)"},
        {"pin", none, pin, normal, true, "Pin page"},
        {"pinned", [](auto& s) { s.isPinned = true; }, pin, active, true, "Unpin page"},
        {"summarise", none, summarize, normal, true, "Summarize page"},
        {"summary shown", [](auto& s) { s.isTLDRVisible = true; }, summarize, active, true, "Hide summary"},
        {"summarise without URL", [](auto& s) { s.hasURL = false; }, summarize, normal, false, "Summarize page"},
        {"print", none, print, normal, true, "Print (Ctrl+P)"},
        {"print without URL", [](auto& s) { s.hasURL = false; }, print, inactive, false, "Print (Ctrl+P)"},
        {"expand without URL", [](auto& s) { s.hasURL = false; }, expand, normal, false, "Expand page viewer"},
        {"expanded in settings keeps its look", [](auto& s) { s.isExpandActive = true, s.isShowingSettings = true; },
         expand, active, false, "Restore panels"},
        {"share", none, share, normal, true, "Share"},
        {"share without URL", [](auto& s) { s.shareAction = PageShareKind::unavailable; }, share, inactive, false,
         "Share"},
        {"publish", [](auto& s) { s.shareAction = PageShareKind::publishSummary; }, share, normal, true,
         "Publish this summary to share it"},
        {"share in settings", settingsMode, share, inactive, false, "Share"},
        {"settings", none, settings, normal, true, "Open Settings"},
        {"settings shown", settingsMode, settings, active, true, "Close Settings"},
        {"chat", none, chat, normal, true, "Chat with Ombrel (Ctrl+Shift+L)"},
        {"chat open", [](auto& s) { s.isChatPanelVisible = true; }, chat, active, true,
         "Hide Ombrel Chat (Ctrl+Shift+L)"},
        {"chat unavailable", [](auto& s) { s.isAgentChatAvailable = false; }, chat, normal, false,
         "Ombrel chat requires the Claude backend with an API key"},
        {"translate", [](auto& s) { s.translationOffered = true; }, translate, normal, true, "Translate page"},
        {"translated", [](auto& s) { s.translationOffered = true, s.isTranslated = true; }, translate, active, true,
         "Show original"},
        {"translating", [](auto& s) { s.translationOffered = true, s.isTranslating = true; }, translate, normal, false,
         "Translate page"},
        {"translating while the model downloads",
         [](auto& s) {
             // 38 * 1048576 bytes read as 38 MB, so a megabyte counts as 1024 * 1024 bytes here.
             // No percentage is known yet, and the tooltip ends at the ellipsis.
             s.translationOffered = true, s.isTranslating = true;
             s.translationDownload = progressOf(ModelDownload{"German → English", 38 * 1048576, std::nullopt});
         },
         translate, normal, false, "Downloading the German → English translation model (38 MB)…"},
        {"a small model counts as 1 MB, then its progress",
         [](auto& s) {
             s.translationOffered = true, s.isTranslating = true;
             // 1000 bytes is a tiny part of a megabyte and would round down to 0, but the text
             // says at least 1 MB. The known 45 percent follows the ellipsis.
             s.translationDownload = progressOf(ModelDownload{"French → English", 1000, 45});
         },
         translate, normal, false, "Downloading the French → English translation model (1 MB)… 45%"},
    };
    for (const auto& c : cases) {
        // The setters do not undo what they change, so each case needs its own baseline; a shared
        // one would pile the changes up.
        auto s = browsing();
        c.set(s);
        const auto shown = control(s, c.id);
        EXPECT_EQ(shown.look, c.look) << c.what;
        EXPECT_EQ(shown.enabled, c.enabled) << c.what;
        EXPECT_EQ(shown.tooltip, c.tooltip) << c.what;
    }
}

// The translate button shows words, never an icon: the language the page is in, the
// user's once translated; a spinner while the first strings are on their way, and a
// bar while its model downloads.
TEST(BrowserControlBarTable, TheTranslateButtonNamesItsLanguageAndShowsItsWork) {
    struct Case {
        const char* what;
        std::function<void(ControlBarSnapshot&)> set;
        std::string label;
        bool busy;
        // Absent and 0.0 mean different things: without a value there is no bar, while 0.0 is a
        // bar that has not moved yet.
        std::optional<double> progress;
    } cases[] = {
        {"offered", [](auto&) {}, "DE", false, std::nullopt},
        {"translated", [](auto& s) { s.isTranslated = true; }, "EN", false, std::nullopt},
        {"translated, no user language known", [](auto& s) { s.isTranslated = true, s.userLanguage = ""; }, "EN", false,
         std::nullopt},
        {"translating", [](auto& s) { s.isTranslating = true; }, "DE", true, std::nullopt},
        {"downloading, nothing yet",
         [](auto& s) {
             // The percentage is empty, yet the bar is there at 0.0. busy stays false although
             // isTranslating is set, because the bar takes the spinner's place.
             s.isTranslating = true, s.translationDownload = progressOf(ModelDownload{"German → English", 1, {}});
         },
         "DE", false, 0.0},
        {"downloading, half",
         [](auto& s) {
             // The percentage becomes a fraction, 50 to 0.5, a value a double holds exactly, so
             // comparing for equality works.
             s.isTranslating = true, s.translationDownload = progressOf(ModelDownload{"German → English", 1, 50});
         },
         "DE", false, 0.5},
    };
    for (const auto& c : cases) {
        auto s = browsing();
        // The offer and both languages are set before the case's own change, so a case can
        // override them, as the one that clears the user's language does. That case expects the
        // label to fall back to EN.
        s.translationOffered = true;
        s.pageLanguage = "de";
        s.userLanguage = "en";
        c.set(s);
        const auto shown = control(s, ControlId::translate);
        EXPECT_EQ(shown.symbol, "") << c.what;
        EXPECT_EQ(shown.label, c.label) << c.what;
        EXPECT_EQ(shown.busy, c.busy) << c.what;
        EXPECT_EQ(shown.progress, c.progress) << c.what;
    }
}

TEST(BrowserControlBarTable, UnreadBadgeNeverShowsInSettingsMode) {
    auto s = browsing();
    s.chatHasUnread = true;
    EXPECT_TRUE(control(s, ControlId::chat).showsBadge);
    // The unread flag is still set at this point: settings mode hides the badge and does not
    // depend on the messages having been read.
    s.isShowingSettings = true;
    EXPECT_FALSE(control(s, ControlId::chat).showsBadge);
}

TEST(BrowserControlBarSettings, EnteringRemembersAndLeavingRestoresOnce) {
    SettingsPanes p;
    p.isChatPanelVisible = true;  // trough closed, chat open
    // toggleSettings returns the next state, so the result has to be assigned. Entering closes
    // both side panes, and leaving reopens only the chat, because the trough was closed before.
    p = bar::toggleSettings(p);
    EXPECT_TRUE(p.isShowingSettings);
    EXPECT_FALSE(p.isChatPanelVisible);
    EXPECT_FALSE(p.isPageTroughVisible);
    p = bar::toggleSettings(p);
    EXPECT_FALSE(p.isShowingSettings);
    EXPECT_TRUE(p.isChatPanelVisible);
    EXPECT_FALSE(p.isPageTroughVisible);

    // Entered elsewhere while the page viewer was hidden: leaving hides it again...
    SettingsPanes q;
    q.isShowingSettings = true;
    q.pageViewerWasHiddenBeforeSettings = true;
    q = bar::toggleSettings(q);
    EXPECT_TRUE(q.isWebViewHidden);
    // ...but only once: a later session with the viewer shown keeps it shown.
    q.isWebViewHidden = false;
    // The inner call enters settings and the outer one leaves. The viewer is shown on entry, so it
    // must be shown afterwards; a remembered flag left over from the first session would hide it
    // here.
    q = bar::toggleSettings(bar::toggleSettings(q));
    EXPECT_FALSE(q.isWebViewHidden);
    EXPECT_FALSE(q.pageViewerWasHiddenBeforeSettings);
}

TEST(BrowserControlBarTable, TheWebViewsOwnStateFillsThePagePart) {
    auto view = std::make_shared<test::FakeWebView>();
    view->setUrl(Url::parse("https://example.com/a"));
    // The snapshot passed in is empty, so the URL and the share action found in the result can
    // only have come from the web view.
    const auto s = bar::withWebViewState({}, view.get());
    EXPECT_TRUE(s.hasURL);
    EXPECT_EQ(s.shareAction, PageShareKind::share);
    EXPECT_FALSE(s.canGoBack);

    // about:blank is a URL too, so asking only whether the view has one would count it as a page.
    view->setUrl(Url::parse("about:blank"));
    EXPECT_FALSE(bar::withWebViewState({}, view.get()).hasURL) << "the blank page has nothing to share or print";
    // A null view is accepted and leaves the snapshot without a URL.
    EXPECT_FALSE(bar::withWebViewState({}, nullptr).hasURL);
}
