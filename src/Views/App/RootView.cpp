#include "Views/App/RootView.h"

#include <glibmm/main.h>
#include <gtkmm/filechooser.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/icontheme.h>

#include "App/AppNotifications.h"
#include "Platform/Config.h"
#include "App/MenuCommands.h"
#include "App/UserProblemMessage.h"
#include "Models/MindmapGraph.h"
#include "Platform/AppIdentity.h"
#include "Platform/Log.h"
#include "PlatformGtk/DownloadableWebView.h"
#include "Platform/Notification.h"
#include "Platform/Scheduler.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Models/SettingsManager.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Drops/DropHandler.h"
#include "ViewModels/Search/MindmapSearchState.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"
#include "Views/Nodes/MindmapNodeLayer.h"
#include "Views/PreloadedPinsDock.h"

#include <webkit/webkit.h>
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "Views/Chrome/PagePrinting.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ombrel::app {

using platform::NotificationCenter;

namespace {
/// The mouse's side buttons as X and Wayland number them.
constexpr unsigned kMouseBackButton = 8;
constexpr unsigned kMouseForwardButton = 9;
}  // namespace

RootView::RootView(BrowserViewModel& viewModel, const std::string& startUrl,
                                     const Glib::RefPtr<Gio::MenuModel>& menuBar, StartPageTiming startPage)
    : viewModel_(viewModel),
      webView_(viewModel.fallbackWebView() ? viewModel.fallbackWebView() : WebViewFactory::shared().makeWebView(nullptr)) {
    // The placeholder is the pool's active entry until a page of the map is shown.
    auto& registry = viewModel_.webViewRegistry();
    placeholderEntryId_ = registry.registerWebView(webView_);
    placeholder_ = webView_;
    registry.setWebViewActive(*webView_, WebViewRegistry::DisplacedWebViewDisposition::keep);
    container_ = std::make_unique<WebViewContainer>(webView_);

    set_title(platform::kApplicationName);
    set_default_size(1200, 800);
    set_titlebar(titlebar_);
    titlebar_.set_visible(false);

    if (menuBar) menuBar_ = std::make_unique<Gtk::PopoverMenuBar>(menuBar);
    stripContent_.add_css_class("ombrel-strip");
    if (menuBar_) stripContent_.append(*menuBar_);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    stripContent_.append(*spacer);
    stripContent_.append(controls_);
    strip_.set_child(stripContent_);

    problemTitle_.set_xalign(0);
    problemTitle_.add_css_class("heading");
    problemMessage_.set_xalign(0);
    problemMessage_.set_wrap(true);
    problemText_.append(problemTitle_);
    problemText_.append(problemMessage_);
    problemText_.set_hexpand(true);
    problemBar_.add_child(problemText_);
    problemBar_.set_message_type(Gtk::MessageType::WARNING);
    problemBar_.set_show_close_button(true);
    problemBar_.signal_response().connect([this](int) { dismissProblem(); });
    problemBar_.set_visible(false);

    // The AI is off (no usable backend, or a key the provider refused): the way to set it up.
    aiNoticeText_.set_xalign(0);
    aiNoticeText_.set_wrap(true);
    aiNoticeText_.set_hexpand(true);
    aiNoticeBar_.add_child(aiNoticeText_);
    aiNoticeButton_.set_name("ai-setup-notice-button");
    aiNoticeButton_.add_css_class("suggested-action");
    aiNoticeButton_.signal_clicked().connect([this] {
        if (content_) content_->openAISetupFromNoticeAction();
    });
    aiNoticeButton_.set_valign(Gtk::Align::CENTER);
    aiNoticeBar_.add_child(aiNoticeButton_);
    aiNoticeBar_.set_message_type(Gtk::MessageType::INFO);
    aiNoticeBar_.set_show_close_button(true);
    aiNoticeBar_.signal_response().connect([this](int response) {
        if (response == GTK_RESPONSE_CLOSE && content_) content_->dismissAISetupNoticeAction();
    });
    aiNoticeBar_.set_visible(false);

    container_->set_hexpand(true);
    container_->set_vexpand(true);
    root_.append(strip_);
    pageOverlay_.set_child(*container_);
    pageOverlay_.set_vexpand(true);
    buildTitleBar();
    titleBarFrame_.set_child(titleBar_);
    titleBarFrame_.add_overlay(titleBarProbe_);
    pageColumn_.append(titleBarFrame_);
    pageOverlay_.set_hexpand(true);
    pageRow_.append(pageOverlay_);  // the trough column goes before it
    pageColumn_.append(pageRow_);
    root_.append(problemBar_);
    root_.append(aiNoticeBar_);
    // The map pane beside the page viewer.
    if (viewModel_.mindmap()) {
        positionStore_ = std::make_unique<CMPositionCacheStore>();
        canvas_ = std::make_unique<MindmapCanvas>(*viewModel_.mindmap(), &SettingsManager::shared(), positionStore_.get());
        canvas_->set_hexpand(true);
        canvas_->set_vexpand(true);
        mapColumn_.append(*canvas_);
        mapPane_.set_child(mapColumn_);
        panes_.set_start_child(mapPane_);
        panes_.set_end_child(pageColumn_);
        // A site-node card shows its page in the viewer.
        canvas_->state().onPageClick = [this](const SiteNode& node) {
            canvas_->state().setCurrentPageId(node.id);
            content_->handlePageClick(node);
        };
        canvas_->state().onBeginClick = [this] { content_->beginFromCanvas(); };
        // Closing from the map goes through the window, so the page on screen moves on.
        canvas_->nodes().actions().onPruneSiteNode = [this](const Uuid& id, bool includeSubtree) {
            if (const auto node = viewModel_.findSiteNodeById(id)) content_->handlePrune(*node, includeSubtree);
        };
        canvas_->nodes().actions().onCloseSiblings = [this](const Uuid& id) {
            if (const auto node = viewModel_.findSiteNodeById(id)) content_->handleCloseSiblings(*node);
        };
        // A topic moved to another map takes the viewer along when it showed the topic.
        canvas_->nodes().actions().onMoveBranchToMap = [this](const Uuid& id, std::int64_t mapId) {
            viewModel_.maps().moveBranchToMap(id, mapId);
        };
        canvas_->nodes().actions().onUpgradeBranchToMap = [this](const Uuid& id) {
            viewModel_.maps().upgradeBranchToMap(id);
        };
        canvas_->nodes().actions().onGenerateTopicSummary = [this](const Uuid& id) {
            viewModel_.topicUpkeep().summaries().generateTopicSummary(id);
        };
        canvas_->nodes().actions().onShareBranch = [this](const Uuid& id) {
            viewModel_.sharing().beginShareBranch(id);
        };
        // A card made a topic of its own keeps its visits in Back and Forward.
        canvas_->nodes().actions().onMakeTopicFromSiteNode = [this](const MindmapGraph::MakeTopicResult& made) {
            viewModel_.drops().updateHistoryAfterMakeTopic(made);
        };
        panes_.set_vexpand(true);
        panes_.set_hexpand(true);
        chatRow_.append(panes_);
    } else {
        chatRow_.append(pageColumn_);
    }
    // The chat panel goes at the window's trailing edge, beside the map and the page.
    chatRow_.set_vexpand(true);
    root_.append(chatRow_);
    root_.append(reporter_);
    root_.append(keyboard_);
    root_.set_overflow(Gtk::Overflow::HIDDEN);
    overlay_.set_child(root_);
    passkeyBanner_ = std::make_unique<views::PasskeyRestartBanner>(SettingsManager::shared());
    overlay_.add_overlay(*passkeyBanner_);
    modelFallbackBanner_ = std::make_unique<views::ModelFallbackBanner>(SettingsManager::shared());
    overlay_.add_overlay(*modelFallbackBanner_);
    set_child(overlay_);
    ContentView::Environment environment;
    environment.zoomLevel = [](platform::WebView& view) { return platform::gtk::zoomLevel(view); };
    environment.setZoomLevel = [](platform::WebView& view, double level) { platform::gtk::setZoomLevel(view, level); };
    environment.saveCurrentPage = [this] { chooseFileAndSavePage(); };
    environment.printCurrentPage = [this] { page_printing::printPage(viewModel_.visibleWebView(), *this); };
    environment.focusWebView = [this](platform::WebView&) {
        if (!is_active()) return;
        if (auto* widget = container_->get_first_child()) widget->grab_focus();
    };
    environment.exitVideoFullscreen = [this] { unfullscreen(); };
    environment.closeCurrentPage = [this] { content_->closeCurrentPage(); };
    content_ = std::make_unique<ContentView>(viewModel_, SettingsManager::shared(), std::move(environment));
    actions_ = std::make_unique<RootActions>(*content_, platform::Scheduler::main());
    actions_->keepsViewerWhenNothingToRestore = true;  // the viewer holds the start page
    content_->startPageViewerToggles = true;           // and closes for the map alone
    installPrompts();
    panes_.setActions(actions_.get());
    panes_.attachDividerDrag(root_);
    installTroughColumn();
    installPageViewerFrame();  // the exit grip goes before the trough column
    if (canvas_) {
        installMapPaneToolbar();
        installMapPaneCallbacks();
    }
    installFollowUpViews();  // the timeline goes under the map and the stack list
    SearchOverlayHost::Hooks hooks;
    hooks.requestSearchModal = [this] { content_->viewModel().handleBeginClick(); };
    hooks.searchModalClosed = [this] { content_->setSearchModalShown(false); };
    hooks.mindmapSearchClosed = [this] { content_->setMindmapSearching(false); };
    hooks.onSearch = [this](const std::string& url, const std::optional<std::string>& query) {
        content_->searchModalSearchAction(url, query);
    };
    hooks.onSearchInBranch = [this](const std::string& url, const Uuid& branchId,
                                    const std::optional<std::string>& query) {
        content_->searchModalSearchInBranchAction(url, branchId, query);
    };
    hooks.target = [this] {
        const auto& s = content_->state();
        return SearchOverlayHost::Target{s.beginTargetBranchId, s.beginTargetSubtopicId, s.beginPrefillText};
    };
    hooks.onMindmapResult = [this](const search::MindmapSearchResult& result) {
        content_->handleMindmapSearchResult(result);
    };
    search_ = std::make_unique<SearchOverlayHost>(*this, overlay_, &content_->viewModel(), std::move(hooks));

    startPageWaiting_ = startPage == StartPageTiming::afterFirstPaint;
    if (!startPageWaiting_) loadStartPage();
    observe();
    installShortcuts();
    // A page given on the command line opens as a new search would.
    if (!startUrl.empty()) {
        viewModel_.hasRestoredPageViewer = true;  // the page asked for wins over the last one
        viewModel_.loader().loadURL(startUrl, true);
    }
    // Shown for the first time: the last page of the history comes back.
    connections_.emplace_back(signal_map().connect([this] { actions_->onRootViewAppear(); }));
    showCurrentWebView();
    installChrome();
    installAttention();
    installShareSheet();
    installStackBottomBar();
    installChat();
    // The start-up benchmark times the program to the first frame that holds the page.
    firstPagePaint_ = std::make_unique<FirstPagePaintReporter>(*this, [this] { return webView_.get(); });
    connections_.emplace_back(content_->changed().connect([this] { render(); }));
    render();
}

RootView::~RootView() {
    for (auto& connection : chatConnections_) connection.disconnect();
    if (content_) {
        // What the root view asks of the chat goes nowhere once the chat is gone.
        auto& seam = content_->agentChatModel;
        seam.sendOrganiseFlow = nullptr;
        seam.regeneratePage = nullptr;
        seam.resetForTopicSwitch = nullptr;
        seam.panelVisibilityChanged = nullptr;
    }
    chatConsole_.reset();
    chatPills_.reset();
    chatPanel_.reset();
    chatSuggestions_.reset();
    chatModel_.reset();
    panes_.setActions(nullptr);
    attention_.reset();
    narrowSearchClose_.disconnect();
    firstPagePaint_.reset();
    findBarHide_.disconnect();
    cards_.clear();
    mapControls_.reset();
    timeline_.reset();
    translateNotice_.reset();
    faviconFollow_.disconnect();
    findBar_.reset();
    progressBar_.reset();
    search_.reset();
    alive_.reset();
    for (auto& connection : connections_) connection.disconnect();
    connections_.clear();
    observers_.clear();
    keyboard_.handler = KeyboardShortcutHandler{};
    auto& registry = viewModel_.webViewRegistry();
    if (registry.getWebView(placeholderEntryId_)) registry.destroyWebView(placeholderEntryId_);
}

void RootView::showCurrentWebView() {
    showPending_ = false;
    auto view = viewModel_.activation().getOrEnsureWebView();
    if (!view || view == webView_) return;
    webView_ = view;
    container_->setWebView(view);
    followFavicon();
}

void RootView::scheduleShowCurrentWebView() {
    if (showPending_) return;
    showPending_ = true;
    Glib::signal_idle().connect_once([weak = alive_.token(), this] {
        if (!weak.expired()) showCurrentWebView();
    });
}

void RootView::observe() {
    auto& center = NotificationCenter::defaultCenter();
    // Live pages are kept for hot restore while the window can still take their images.
    signal_close_request().connect(
        [this] {
            viewModel_.liveWebViews().captureAllActiveWebViewsForHotRestore();
            return false;
        },
        false);
    property_is_active().signal_changed().connect([this] {
        if (!is_active()) viewModel_.liveWebViews().captureAllActiveWebViewsForHotRestore();
    });
    // The page viewer follows the pool's active web view and the probe of a load.
    connections_.emplace_back(
        viewModel_.webViewRegistry().activeEntryId.changed().connect([this](const auto&) { scheduleShowCurrentWebView(); }));
    connections_.emplace_back(viewModel_.probeWebView.changed().connect([this](const auto&) { scheduleShowCurrentWebView(); }));
    connections_.emplace_back(viewModel_.objectWillChange().connect([this] { scheduleShowCurrentWebView(); }));
    for (const auto& name : userProblemNotificationNames()) {
        observers_.push_back(center.addObserver(name, [this, name](const platform::Notification& n) {
            if (const auto problem = userProblemMessage(name, n.userInfo)) showProblem(problem->title, problem->message);
        }));
    }
    // Once a problem is over (saving works again, the file another program held is
    // free), it is no longer shown.
    for (const auto& recovery : userProblemRecoveries()) {
        observers_.push_back(center.addObserver(recovery.recovered, [this, problem = recovery.problem](const auto&) {
            const auto told = userProblemMessage(problem, nlohmann::json::object());
            if (isShowingProblem() && told && problemTitle() == told->title) {
                platform::logLine("✅ No longer telling the user: " + told->title);
                dismissProblem();
            }
        }));
    }
}

void RootView::showProblem(const std::string& title, const std::string& message) {
    platform::logLine("⚠️ Telling the user: " + title);
    problemTitle_.set_text(title);
    problemMessage_.set_text(message);
    problemBar_.set_visible(true);
}

void RootView::dismissProblem() {
    problemBar_.set_visible(false);
    if (content_) content_->dismissNotice();
}

void RootView::renderSettings() {
    const auto& s = content_->state();
    if (s.isShowingSettings && !settingsPane_) {
        settingsPane_ = std::make_unique<views::SettingsPane>(SettingsManager::shared(),
                                                              views::SettingsPane::programEnvironment(*this));
        settingsPane_->signalClose().connect([this] { content_->closeSettings(); });
        pageColumn_.append(*settingsPane_);
    } else if (!s.isShowingSettings && settingsPane_) {
        pageColumn_.remove(*settingsPane_);
        // A row's own button may have closed the pane: it goes once that click is over.
        std::shared_ptr<views::SettingsPane> gone(std::move(settingsPane_));
        Glib::signal_idle().connect_once([gone] {});
    }
    // The settings stand in the place of the page viewer and its title bar.
    const bool showing = settingsPane_ != nullptr;
    pageRow_.set_visible(!showing);
    if (showing) titleBarFrame_.set_visible(false);
    if (s.settingsRequestTick != settingsTick_) {
        settingsTick_ = s.settingsRequestTick;
        if (settingsPane_ && s.scrollSettingsToSection) settingsPane_->scrollToSection(*s.scrollSettingsToSection);
    }
}

void RootView::showPopup(const platform::WebViewPtr& popup) {
    shownPopup_ = popup;
    container_->setWebView(popup);
    WebViewRegistry::shared().setWebViewActive(*popup, WebViewRegistry::DisplacedWebViewDisposition::keep);
}

void RootView::popupClosed(const platform::WebView& popup) {
    if (shownPopup_.get() != &popup) return;
    shownPopup_.reset();
    container_->setWebView(webView_);
    WebViewRegistry::shared().setWebViewActive(*webView_, WebViewRegistry::DisplacedWebViewDisposition::keep);
}

void RootView::installShortcuts() {
    auto& keys = keyboard_.handler;
    content_->installKeyActions(keys);
    // Going back from a window a page opened returns to the page that opened it.
    keys.onCommandBack = [weak = alive_.token(), this, back = keys.onCommandBack] {
        if (weak.expired()) return;
        if (!shownPopup_) return back();
        if (shownPopup_->canGoBack()) return shownPopup_->goBack();
        popupClosed(*shownPopup_);
    };
    // The menu's Back, Forward and Reload run what their keys run.
    auto& center = platform::NotificationCenter::defaultCenter();
    const std::pair<const char*, KeyboardShortcutHandler::Callback KeyboardShortcutHandler::*> menuSteps[] = {
        {notifications::goBack, &KeyboardShortcutHandler::onCommandBack},
        {notifications::goForward, &KeyboardShortcutHandler::onCommandForward},
        {notifications::reloadPage, &KeyboardShortcutHandler::onCommandR},
    };
    for (const auto& menuStep : menuSteps)
        observers_.push_back(center.addObserver(menuStep.first, [this, callback = menuStep.second](const platform::Notification&) {
            if (const auto& step = keyboard_.handler.*callback) step();
        }));
    // The mouse's back and forward buttons, wherever the pointer is (the page's own
    // handling of them would step its web view past the browsing ledger).
    auto sideButtons = Gtk::GestureClick::create();
    sideButtons->set_button(0);
    sideButtons->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    sideButtons->signal_pressed().connect([this, gesture = sideButtons.get()](int, double, double) {
        const auto button = gesture->get_current_button();
        if (button != kMouseBackButton && button != kMouseForwardButton) return;
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        const auto& step =
            button == kMouseBackButton ? keyboard_.handler.onCommandBack : keyboard_.handler.onCommandForward;
        if (step) platform::Scheduler::main().post(step);
    });
    add_controller(sideButtons);
}

void RootView::chooseFileAndSavePage() {
    const auto name = viewModel_.loader().suggestedSaveName();
    if (!name) return;
    saveChooser_ = Gtk::FileChooserNative::create("Save Page", *this, Gtk::FileChooser::Action::SAVE, "Save", "Cancel");
    saveChooser_->set_current_name(*name);
    auto filter = Gtk::FileFilter::create();
    filter->set_name("Web archive (MHTML)");
    filter->add_pattern("*.mhtml");
    filter->add_pattern("*.mht");
    saveChooser_->add_filter(filter);
    saveChooser_->signal_response().connect([weak = alive_.token(), this](int response) {
        if (weak.expired()) return;
        auto chooser = std::move(saveChooser_);
        if (response != Gtk::ResponseType::ACCEPT || !chooser) return;
        const auto file = chooser->get_file();
        if (!file || file->get_path().empty()) return;
        viewModel_.loader().saveCurrentPage(file->get_path());
    });
    saveChooser_->show();
}

void RootView::installChrome() {
    // The bar's page commands are the view model's; it follows the page on screen.
    controlBar_ = BrowserControlBar::forViewModel(viewModel_, *this);
    controlBar_->commands().toggleExpand = [this] { content_->toggleExpandMode(get_width()); };
    if (menuBar_)
        stripContent_.insert_child_after(*controlBar_, *menuBar_);
    else
        stripContent_.prepend(*controlBar_);
    favicon_ = std::make_unique<SiteFaviconView>(16, 14);
    favicon_->set_margin_start(8);
    if (menuBar_)
        stripContent_.insert_child_after(*favicon_, *menuBar_);
    else
        stripContent_.prepend(*favicon_);
    followFavicon();
    pageOverlay_.add_overlay(preview_);
    preview_.setPreview(viewModel_.liveWebViews().previewScreenshot.get());
    preview_.setHotRestoring(viewModel_.liveWebViews().isHotRestoring.get());
    connections_.push_back(viewModel_.liveWebViews().previewScreenshot.changed().connect(
        [this](const std::optional<std::string>& png) { preview_.setPreview(png); }));
    connections_.push_back(viewModel_.liveWebViews().isHotRestoring.changed().connect([this](bool on) { preview_.setHotRestoring(on); }));
    auto& card = viewModel_.topicUpkeep().tldr();
    tldr_.onDismiss = [&card] { card.isTLDRVisible = false; };
    tldr_.set_visible(card.isTLDRVisible.get());
    pageOverlay_.add_overlay(tldr_);
    connections_.push_back(card.isTLDRVisible.changed().connect([this](bool shown) { tldr_.set_visible(shown); }));
    tldr_.onRefresh = [&card] { card.refreshTLDR(); };
    tldr_.setSummary(card.currentTLDRSummary.get());
    tldr_.setLoading(card.isGeneratingTLDR.get());
    connections_.push_back(card.currentTLDRSummary.changed().connect(
        [this](const std::optional<std::string>& summary) { tldr_.setSummary(summary); }));
    connections_.push_back(
        card.isGeneratingTLDR.changed().connect([this](bool generating) { tldr_.setLoading(generating); }));
    progressBar_ = std::make_unique<ProgressWaveBar>(webView_);
    root_.insert_child_after(*progressBar_, strip_);
    pageOverlay_.add_overlay(*Gtk::make_managed<LinkNavigationVeil>(viewModel_.linkVeil().isLinkNavigationLoading));
}

void RootView::followFavicon() {
    if (!favicon_) return;
    faviconFollow_.disconnect();
    const platform::WeakWebViewPtr weak = webView_;
    const auto update = [this, weak] {
        const auto view = weak.lock();
        const auto url = view ? view->url() : std::nullopt;
        const bool isFile = url && url->scheme() == "file";
        const bool isWeb = url && (url->scheme() == "http" || url->scheme() == "https");
        favicon_->setHost(isFile ? FaviconCache::kFilesystemHost : isWeb ? url->host().value_or("") : "");
    };
    faviconFollow_ = webView_->propertyChanged().connect([update](platform::WebViewProperty property) {
        if (property == platform::WebViewProperty::url) update();
    });
    update();
}

void RootView::showCookieShield(CookieShieldButton::Source source) {
    if (cookieShield_) stripContent_.remove(*cookieShield_);
    cookieShield_ = std::make_unique<CookieShieldButton>(std::move(source));
    stripContent_.insert_child_after(*cookieShield_, *controlBar_);
}

void RootView::showFindBar() {
    if (!findBar_) {
        findBar_ = std::make_unique<FindBarView>(webView_);
        // Closing runs inside the bar's own handler: the bar comes down on the next turn.
        findBar_->onClose = [this] { content_->setShowingFindBar(false); };
        pageOverlay_.add_overlay(*findBar_);
        // The bar takes its own room above the page: a match at the top of a page too
        // short to scroll would stay under it.
        int minimum = 0, natural = 0, baseline = -1, naturalBaseline = -1;
        findBar_->measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, baseline, naturalBaseline);
        container_->set_margin_top(natural);
    }
    if (!content_->state().isShowingFindBar) content_->setShowingFindBar(true);
    findBar_->focusField();
}

void RootView::hideFindBar() {
    findBarHide_.disconnect();
    if (content_->state().isShowingFindBar) content_->setShowingFindBar(false);
    if (!findBar_) return;
    pageOverlay_.remove_overlay(*findBar_);
    findBar_.reset();
    container_->set_margin_top(0);
    container_->grab_focus();
    if (auto* widget = container_->get_first_child()) widget->grab_focus();
}

void RootView::loadStartPage() {
    startPageWaiting_ = false;
    const auto placeholder = placeholder_.lock();
    if (!placeholder) return;
    platform::logLine("🏠 Loading the start page into the page viewer's placeholder");
    placeholder->loadHtml(startPageHtml(), Url::parse("about:blank"));
}

std::string RootView::startPageHtml() {
    return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Ombrel</title>
<style>
body { font-family: sans-serif; background: #f4f1ea; color: #2b2b2b; display: flex;
       align-items: center; justify-content: center; height: 100vh; margin: 0; }
main { text-align: center; }
h1 { font-size: 56px; margin: 0 0 12px; letter-spacing: 2px; }
p { font-size: 18px; color: #5a5a5a; }
</style></head>
<body><main><h1>Ombrel</h1><p>Everything you browse, filed into a map.</p></main></body></html>)";
}

}  // namespace ombrel::app
