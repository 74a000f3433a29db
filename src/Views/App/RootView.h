#pragma once

#include "Views/App/FirstPagePaintReporter.h"
#include "App/BrowserWindowModel.h"
#include "App/FirstShowOffers.h"
#include "App/HeldRecord.h"
#include "App/RootActions.h"
#include "App/UserProblemMessage.h"
#include "Views/App/SplitLayoutPaned.h"
#include "Views/App/MapPane.h"
#include "Views/App/PageViewerColumn.h"
#include "Views/App/TranslateNotice.h"
#include "Views/Settings/ModelFallbackBanner.h"
#include "Views/App/PagePickerOverlay.h"
#include "Platform/LifetimeGuard.h"
#include "Views/Chrome/BrowserControlBar.h"
#include "Views/Chrome/ButtonRippleOverlays.h"
#include "Views/Chrome/TutorialCallout.h"
#include "App/Chrome/PinTutorial.h"
#include "Views/Chrome/CookieShieldButton.h"
#include "Views/Chrome/PreviewScreenshotOverlay.h"
#include "Views/Chrome/TLDROverlayView.h"
#include "Views/Chrome/SiteFaviconView.h"
#include "Views/Chrome/FindBarView.h"
#include "Views/Chrome/LinkNavigationVeil.h"
#include "Views/Chrome/ProgressWaveBar.h"
#include "Views/KeyboardHandlerView.h"
#include "Views/Search/SearchOverlayHost.h"
#include "Views/Import/MigrationWizardView.h"
#include "Views/Autofill/PasskeyRestartBanner.h"
#include "Views/App/WindowChat.h"
#include "Views/App/WindowMenuBar.h"
#include "Views/Setup/AISetupWizardView.h"
#include "Views/Sharing/ShareExportSheet.h"
#include "Views/Sharing/ShareImportSheet.h"
#include "Views/WebViewContainer.h"
#include "Views/WindowAdoptionReporter.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"

#include <giomm/menumodel.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/infobar.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/popovermenubar.h>
#include <gtkmm/windowcontrols.h>
#include <gtkmm/windowhandle.h>

#include <memory>
#include <string>
#include <vector>

namespace ombrel {
struct AIEndpoints;
class ImportPipeline;
}

namespace ombrel::BrowserDetector {
struct Home;
}

namespace ombrel::app {

class FirstPaintGate;
class OverlayCardStack;
class ShareSheets;
class WindowHints;
class PageOverlays;
class WindowKeys;
class ProblemStrip;
class AISetupNoticeStrip;

/// The root view: the window of the application's one window group. A strip with the
/// menus, the browser controls and the window controls runs over the map pane (the
/// canvas) and, beside it, the page viewer: its title bar (the topic's colour, the
/// page's title, a close control) over the web view the browser view model hands out
/// (the probe of a load, else the pool's active web view, else the placeholder with
/// the start page). The overlay stack (search modal, in-map search, prompt cards)
/// lies over everything. The widgets only show `BrowserWindowModel`'s state and send it
/// their events; it handles the application's notifications and key actions.
class RootView : public Gtk::ApplicationWindow {
public:
    /// When the placeholder web view (on show until a page of the map is) gets the
    /// built-in start page.
    enum class StartPageTiming {
        /// With the window.
        withWindow,
        /// A page given at launch shows first: the start page waits for the start-up
        /// gate (`holdMapPaneUntil`), so its web process does not start beside the
        /// page's before that page has painted.
        afterFirstPaint,
    };

    /// `startUrl` empty: the built-in start page.
    /// The window shows `model` (built by the application, which keeps it past the
    /// window) and sends it its events.
    /// `startupGate`: the application's start-up gate. Given (and not yet open), what the
    /// first frames do not show is built when it opens, or when first used if that is
    /// sooner: the map pane (its stand-in meanwhile), the menus' items (the menu bar
    /// shows the menus' titles; their actions and keys are the application's from the
    /// start) and the chat; the window holds its map pane until it
    /// (`holdMapPaneUntil`).
    RootView(BrowserWindowModel& model, const std::string& startUrl, const Glib::RefPtr<Gio::MenuModel>& menuBar,
             StartPageTiming startPage = StartPageTiming::withWindow, FirstPaintGate* startupGate = nullptr);
    ~RootView() override;

    /// The web view on show in the page viewer.
    platform::WebView& webView() { return *webView_; }
    /// Shows what the view model says the page viewer shows now.
    void showCurrentWebView();
    WebViewContainer& pageViewer() { return *container_; }
    /// The search modal and the in-map search laid over the window.
    SearchOverlayHost& searchOverlay() { return *search_; }
    /// Shows a window a page opened in place of the page, until it closes itself.
    void showPopup(const platform::WebViewPtr& popup);
    void popupClosed(const platform::WebView& popup);
    /// The pane beside the page viewer that holds the map, and its canvas (absent when no
    /// map graph is loaded).
    MapPane* mapPane() { return map_.get(); }
    MindmapCanvas* canvas() { return map_ ? &map_->canvas() : nullptr; }
    /// Whether the notice of an unsupported translation shows at the top of the window.
    bool isShowingTranslateNotice() const { return translateNotice_ && translateNotice_->get_visible(); }
    /// The control bar in the strip and the find bar over the page (none while closed).
    BrowserControlBar& controlBar() { return *controlBar_; }
    FindBarView* findBar();
    /// Puts the cookie shield beside the control bar, reading the current page's flags.
    void showCookieShield(CookieShieldButton::Source source);
    CookieShieldButton* cookieShield() { return cookieShield_.get(); }
    /// The shown page's site icon at the head of the strip.
    SiteFaviconView& siteFavicon() { return *favicon_; }
    /// The saved screenshot over the page while a restored page draws itself.
    PreviewScreenshotOverlay& previewOverlay();
    /// The TL;DR card over the page's bottom edge, shown while the model says so.
    TLDROverlayView& tldrCard();
    ProgressWaveBar& progressBar() { return *progressBar_; }
    void showFindBar();
    void hideFindBar();

    /// The root view's state and handlers.
    BrowserWindowModel& model() { return *model_; }
    /// The actions that move the panes, and the split layout they place.
    RootActions& actions() { return *actions_; }
    SplitLayoutPaned& splitLayout() { return panes_; }
    /// The page viewer's column: its title bar, the trough beside the page, the exit grip
    /// and the settings pane in the viewer's place.
    PageViewerColumn& pageColumn() { return *pageColumn_; }
    /// The prompt cards laid over the window, topmost last.
    std::vector<OverlayLayer> shownCards() const;
    /// Offers to become the default browser half a second after the window first
    /// shows, when `shouldOffer` says so then.
    void offerDefaultBrowser(std::function<bool()> shouldOffer);
    /// The default-browser offer comes later (`offerDefaultBrowser`): the first-launch
    /// offers after it wait for it.
    void expectDefaultBrowserOffer() { model_->expectDefaultBrowserOffer(); }
    /// The AI setup wizard on show, if any.
    views::AISetupWizardView* aiSetupWizard() const;
    /// The page picker over the window while a site node is selected for it.
    PagePickerOverlay* pagePicker() const;
    /// Whether a window's first showing asks the AI setup coordinator (the program:
    /// always; the display tests of other features start past the AI setup).
    static bool& asksAISetupAtFirstShow() {
        static bool asks = true;
        return asks;
    }
    /// Where the wizard's key checks go; none: the settings and the environment.
    std::function<AIEndpoints()> aiSetupEndpointsForTesting;
    /// The import wizard on show, if any.
    views::MigrationWizardView* migrationWizard() const;
    /// The home folder the import wizard looks in; none: the user's.
    HeldRecord<BrowserDetector::Home> importHomeForTesting;
    /// What the import wizard builds maps with; none: the view model's own pipeline.
    ImportPipeline* importPipelineForTesting = nullptr;

    /// The one-time hints and attention effects laid over the window
    /// (RootViewAttention.cpp): the pin hint, the trough hint, and the ripples and halo
    /// over the chat and downloads buttons.
    chrome::PinTutorial& pinTutorial();
    TutorialCallout* pinCallout();
    TutorialCallout* troughCallout();
    /// The stack-view tip's bubble by the map pane's stack-view control, and the hint
    /// on the pin a window-opening click left behind (none while they do not show).
    TutorialCallout* stackViewTipCallout();
    TutorialCallout* newWindowPinHintCallout();
    CrayonCircleOverlay* pinCircle();
    CrayonCircleOverlay* troughCircle();
    ButtonRippleOverlays& buttonRipples();
    TutorialCallout* gripCallout();
    /// The hint bubble beside the exit grip after the first drag of the divider to the
    /// window's full width.
    TutorialCallout* exitGripCallout();

    /// Until `gate` opens, the map pane holds an empty stand-in, so the window's first
    /// frames hold the chrome and the page only; the map takes its place then (and a
    /// start page made to wait, `StartPageTiming::afterFirstPaint`, is loaded). The
    /// window tells the gate of its first frame and of the first page it paints. The
    /// AI set-up decided at the first showing (the wizard or the banner, the AI's model
    /// check, the start-up pins' preload and the sweep of the website data of gone
    /// maps) waits for the gate too.
    void holdMapPaneUntil(FirstPaintGate& gate);
    /// Whether the window has painted a frame that holds a loaded web page (the built-in
    /// start page aside).
    bool hasPaintedFirstPage() const { return firstPagePaint_ && firstPagePaint_->hasReported(); }
    /// Hands the window over as the content window now (see
    /// `WindowAdoptionReporter::reportNow`), before it is first shown.
    void reportForAdoption() { reporter_.reportNow(); }

    /// The built-in start page shown when no address is given.
    static std::string startPageHtml();

    /// The message strip telling the user of a failure ("DatabaseLoadFailed",
    /// "mindmapSaveFailing", "DatabaseProblem"): whether it shows, and its text.
    bool isShowingProblem() const;
    std::string problemTitle() const;
    std::string problemMessage() const;
    /// The strip's button, shown when the problem offers one ("Restore Backup").
    Gtk::Button& problemActionButton();
    /// The banner offering the AI setup ("Set Up AI…") while the AI is off.
    bool isShowingAISetupNotice() const;
    std::string aiSetupNoticeText() const;
    Gtk::Button& aiSetupNoticeButton();
    /// The notice that a configured AI model is unavailable, over the top of the window.
    views::ModelFallbackBanner& modelFallbackBanner() { return *modelFallbackBanner_; }
    /// Closes the message strip, as its close button does.
    void dismissProblem();
    /// Shows a failure in the message strip (one told before the window existed).
    void showProblem(const std::string& title, const std::string& message);
    void showProblem(const UserProblemMessage& problem);
    /// The share sheet while it is shown (RootViewShareSheet.cpp).
    views::ShareExportSheet* shareSheet() const;
    views::ShareImportSheet* shareImportSheet() const;
    /// The agent chat beside the page, its model, and the all-chats console while it shows
    /// (`WindowChat`).
    ombrel::chat::ChatPanelViewModel& chatModel() { return chat().model(); }
    views::chat::ChatPanelView& chatPanel() { return chat().panel(); }
    views::chat::ChatConsoleView* chatConsole() { return chat().console(); }
    /// Whether the parts built after the first paint are there yet (the map pane, where
    /// the window has a map; the menus' items; the chat).
    bool hasBuiltDeferredParts() const { return !mapPaneWaits_ && (!menuBar_ || menuBar_->showsItems()) && chat_; }

private:
    void observe();
    platform::WebViewPtr shownPopup_;
    void render();
    void renderCards();
    void scheduleShowCurrentWebView();
    void chooseFileAndSavePage();
    /// The share sheets, shown whenever the view model asks for them.
    std::unique_ptr<ShareSheets> shareSheets_;

    bool showPending_ = false;
    std::weak_ptr<platform::WebView> placeholder_;
    std::vector<sigc::connection> connections_;
    platform::LifetimeGuard alive_;
    void installChrome();
    void installAttention();
    void renderAttention();
    /// Deletes the hints where their type is complete (RootViewAttention.cpp), so the
    /// files that construct and destroy the view need not see it.
    struct HintsDeleter {
        void operator()(WindowHints* hints) const;
    };
    std::unique_ptr<WindowHints, HintsDeleter> hints_;

    Gtk::Box root_{Gtk::Orientation::VERTICAL};
    Gtk::Box chatRow_{Gtk::Orientation::HORIZONTAL};  // the map and the page, then the chat panel
    Gtk::WindowHandle strip_;
    Gtk::Box stripContent_{Gtk::Orientation::HORIZONTAL};
    std::unique_ptr<WindowMenuBar> menuBar_;
    Gtk::WindowControls controls_{Gtk::PackType::END};
    std::unique_ptr<ProblemStrip> problemBar_;
    std::unique_ptr<AISetupNoticeStrip> aiNoticeBar_;
    Gtk::Box titlebar_;  // an empty title bar: the window keeps its frame but no system title bar
    WindowAdoptionReporter reporter_;
    KeyboardHandlerView keyboard_;
    std::unique_ptr<WindowKeys> keys_;
    platform::WebViewPtr webView_;
    std::unique_ptr<WebViewContainer> container_;
    SplitLayoutPaned panes_;
    std::unique_ptr<MapPane> map_;
    Glib::RefPtr<Gtk::FileChooserNative> saveChooser_;
    Gtk::Overlay overlay_;
    /// "Passkeys aren't responding", over the top of the window while the settings ask.
    std::unique_ptr<views::PasskeyRestartBanner> passkeyBanner_;
    std::unique_ptr<views::ModelFallbackBanner> modelFallbackBanner_;
    std::unique_ptr<SearchOverlayHost> search_;
    std::unique_ptr<BrowserControlBar> controlBar_;
    std::unique_ptr<ProgressWaveBar> progressBar_;
    std::unique_ptr<SiteFaviconView> favicon_;
    std::unique_ptr<CookieShieldButton> cookieShield_;
    /// The saved picture, the TL;DR card, the link veil and the find bar over the page.
    std::unique_ptr<PageOverlays> overlays_;
    sigc::connection faviconFollow_;
    void followFavicon();
    std::unique_ptr<FirstPagePaintReporter> firstPagePaint_;
    /// The start page waits for the start-up gate.
    bool startPageWaiting_ = false;
    void loadStartPage();

    BrowserWindowModel* model_ = nullptr;
    std::unique_ptr<RootActions> actions_;
    std::unique_ptr<TranslateNotice> translateNotice_;
    /// The title bar over the page viewer, the trough beside it and the settings in its place.
    std::unique_ptr<PageViewerColumn> pageColumn_;
    // What the last render showed, so each change is acted on once.
    bool rendering_ = false;
    std::optional<RootNotice> shownNotice_;
    void installPrompts();
    void announceMigrationRestart();
    std::unique_ptr<FirstShowOffers> firstShowOffers_;
    std::unique_ptr<Gtk::MessageDialog> migrationAlert_;
    /// The cards over the window (RootViewRender.cpp draws them from the model).
    std::unique_ptr<OverlayCardStack> cards_;
    // The agent chat beside the page, built on first use or once the first page has painted.
    std::unique_ptr<WindowChat> chat_;
    WindowChat& chat();
    /// Until the chat is built, what the window's model asks of it builds it first.
    void installChatSeamsUntilBuilt();
    /// The map pane built in the place of its stand-in (RootViewStartup.cpp).
    void buildMapPane();
    void wireMapPane();
    std::unique_ptr<Gtk::Box> mapStandIn_;
    bool mapPaneWaits_ = false;
    /// Builds what waited for the start-up gate, one part a job.
    void buildDeferredPartsWhenOpen(FirstPaintGate& gate);
};

}  // namespace ombrel::app
