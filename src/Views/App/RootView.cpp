#include "Views/App/RootView.h"

#include "App/ControlBarModel.h"
#include "App/Import/MigrationWizardScreens.h"
#include "App/MapCommands.h"
#include "App/PageViewerModel.h"
#include "App/ShownWebView.h"
#include "App/FirstPaintGate.h"
#include "Views/App/OverlayCardStack.h"
#include "Views/App/PageOverlays.h"
#include "Views/App/ShareSheets.h"
#include "Views/App/WindowKeys.h"
#include "Views/App/WindowMessageStrips.h"

#include <glibmm/main.h>
#include <gtkmm/filechooser.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/icontheme.h>

#include "App/AppNotifications.h"
#include "Platform/Config.h"
#include "App/MenuCommands.h"
#include "App/UserProblemMessage.h"
#include "Platform/AppIdentity.h"
#include "Platform/Log.h"
#include "PlatformGtk/DownloadableWebView.h"
#include "Platform/Notification.h"
#include "Platform/Scheduler.h"
#include "App/SettingsStore.h"
#include "Views/Nodes/MindmapNodeLayer.h"
#include "Views/PreloadedPinsDock.h"

#include <webkit/webkit.h>
#include "Views/Chrome/PagePrinting.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace ombrel::app {

RootView::RootView(BrowserWindowModel& model, const std::string& startUrl, const Glib::RefPtr<Gio::MenuModel>& menuBar,
                   StartPageTiming startPage, FirstPaintGate* startupGate)
    : webView_(model.pageViewer().makePlaceholder()) {
    const bool hasMap = model.mapPane().map() != nullptr;
    const bool gated = startupGate && !startupGate->isOpen();
    // The placeholder is the pool's active entry until a page of the map is shown.
    placeholder_ = webView_;
    container_ = std::make_unique<WebViewContainer>(webView_);

    set_title(platform::kApplicationName);
    set_default_size(1200, 800);
    set_titlebar(titlebar_);
    titlebar_.set_visible(false);

    // Until the start-up gate opens, the menu bar shows its titles alone.
    if (menuBar) menuBar_ = std::make_unique<WindowMenuBar>(menuBar, gated);
    stripContent_.add_css_class("ombrel-strip");
    if (menuBar_) stripContent_.append(*menuBar_);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    stripContent_.append(*spacer);
    stripContent_.append(controls_);
    strip_.set_child(stripContent_);

    problemBar_ = std::make_unique<ProblemStrip>([this] {
        if (model_) model_->dismissNotice();
    });
    aiNoticeBar_ = std::make_unique<AISetupNoticeStrip>(
        [this] {
            if (model_) model_->openAISetupFromNoticeAction();
        },
        [this] {
            if (model_) model_->dismissAISetupNoticeAction();
        });

    container_->set_hexpand(true);
    container_->set_vexpand(true);
    root_.append(strip_);
    pageColumn_ = std::make_unique<PageViewerColumn>(model, *container_, hasMap, [this] {
        if (map_) return map_->layoutWidth();
        // The map pane's stand-in holds its place in the split layout meanwhile.
        return panes_.get_width() > 0 ? double(panes_.get_width()) : double(get_width());
    });
    root_.append(*problemBar_);
    root_.append(*aiNoticeBar_);
    // The map pane beside the page viewer.
    if (hasMap) {
        if (gated) {
            // What the first frames show of the map pane (it is held until the first
            // page has painted): an empty stand-in in its place.
            mapPaneWaits_ = true;
            mapStandIn_ = std::make_unique<Gtk::Box>();
            mapStandIn_->set_hexpand(true);
            mapStandIn_->set_vexpand(true);
            panes_.set_start_child(*mapStandIn_);
        } else {
            map_ = std::make_unique<MapPane>(model, panes_, *this);
        }
        panes_.set_end_child(*pageColumn_);
        panes_.set_vexpand(true);
        panes_.set_hexpand(true);
        chatRow_.append(panes_);
    } else {
        chatRow_.append(*pageColumn_);
    }
    // The chat panel goes at the window's trailing edge, beside the map and the page.
    chatRow_.set_vexpand(true);
    root_.append(chatRow_);
    root_.append(reporter_);
    root_.append(keyboard_);
    root_.set_overflow(Gtk::Overflow::HIDDEN);
    overlay_.set_child(root_);
    passkeyBanner_ = std::make_unique<views::PasskeyRestartBanner>(app::settingsStore());
    overlay_.add_overlay(*passkeyBanner_);
    modelFallbackBanner_ = std::make_unique<views::ModelFallbackBanner>(app::settingsStore());
    overlay_.add_overlay(*modelFallbackBanner_);
    set_child(overlay_);
    BrowserWindowModel::Environment environment;
    environment.zoomLevel = [](platform::WebView& view) { return platform::gtk::zoomLevel(view); };
    environment.setZoomLevel = [](platform::WebView& view, double level) { platform::gtk::setZoomLevel(view, level); };
    environment.saveCurrentPage = [this] { chooseFileAndSavePage(); };
    environment.printCurrentPage = [this] { page_printing::printPage(model_->pageViewer().visibleWebView(), *this); };
    environment.focusWebView = [this](platform::WebView&) {
        if (!is_active()) return;
        if (auto* widget = container_->get_first_child()) widget->grab_focus();
    };
    environment.exitVideoFullscreen = [this] { unfullscreen(); };
    environment.closeCurrentPage = [this] { model_->closeCurrentPage(); };
    model_ = &model;
    model_->setEnvironment(std::move(environment));
    // The import's launch offer looks where the wizard will (a test's home of its own).
    if (!model_->countBrowsersForImportOffer)
        model_->countBrowsersForImportOffer = [this](std::function<void(std::size_t)> done) {
            countBrowsersForImportOffer(importHomeForTesting, std::move(done));
        };
    cards_ = std::make_unique<OverlayCardStack>(
        *model_, overlay_, *container_,
        OverlayCardStack::TestHooks{&aiSetupEndpointsForTesting, &importHomeForTesting, &importPipelineForTesting});
    actions_ = std::make_unique<RootActions>(*model_, platform::Scheduler::main());
    actions_->keepsViewerWhenNothingToRestore = true;  // the viewer holds the start page
    model_->startPageViewerToggles = true;           // and closes for the map alone
    installPrompts();
    panes_.setActions(actions_.get());
    panes_.attachDividerDrag(root_);
    translateNotice_ = std::make_unique<TranslateNotice>();
    overlay_.add_overlay(*translateNotice_);
    search_ = std::make_unique<SearchOverlayHost>(*this, overlay_, model_->search());

    startPageWaiting_ = startPage == StartPageTiming::afterFirstPaint;
    if (!startPageWaiting_) loadStartPage();
    observe();
    keys_ = std::make_unique<WindowKeys>(*this, keyboard_, *model_, [weak = alive_.token(), this] {
        // Going back from a window a page opened returns to the page that opened it.
        if (weak.expired() || !shownPopup_) return false;
        if (shownPopup_->canGoBack())
            shownPopup_->goBack();
        else
            popupClosed(*shownPopup_);
        return true;
    });
    // A page given on the command line opens as a new search would.
    if (!startUrl.empty()) model_->pageViewer().openStartAddress(startUrl);
    // Shown for the first time: the last page of the history comes back.
    connections_.emplace_back(signal_map().connect([this] { actions_->onRootViewAppear(); }));
    showCurrentWebView();
    installChrome();
    installAttention();
    shareSheets_ = std::make_unique<ShareSheets>(*this, model_->sharing(),
                                                 [this](const Url& url) { model_->mapCommands().openSharedLink(url); });
    if (gated)
        installChatSeamsUntilBuilt();
    else
        chat();
    // The start-up benchmark times the program to the first frame that holds the page.
    firstPagePaint_ = std::make_unique<FirstPagePaintReporter>(*this, [this] { return webView_.get(); });
    connections_.emplace_back(model_->changed().connect([this] { render(); }));
    render();
    if (gated) buildDeferredPartsWhenOpen(*startupGate);
}

RootView::~RootView() {
    chat_.reset();
    // What the window's model asks of the chat goes nowhere once the window is gone.
    model_->agentChatModel.sendOrganiseFlow = nullptr;
    model_->agentChatModel.regeneratePage = nullptr;
    model_->agentChatModel.resetForTopicSwitch = nullptr;
    model_->agentChatModel.panelVisibilityChanged = nullptr;
    model_->setEnvironment({});
    model_->controlBar().windowWidth = nullptr;
    model_->controlBar().setChatHasUnread(false);
    panes_.setActions(nullptr);
    hints_.reset();
    firstPagePaint_.reset();
    cards_.reset();
    shareSheets_.reset();
    translateNotice_.reset();
    faviconFollow_.disconnect();
    overlays_.reset();
    progressBar_.reset();
    search_.reset();
    alive_.reset();
    for (auto& connection : connections_) connection.disconnect();
    connections_.clear();
    keys_.reset();
    model_->pageViewer().releasePlaceholder();
}

WindowChat& RootView::chat() {
    if (!chat_) {
        // The chat button's unread mark follows the chat.
        const auto unread = [this] { model_->controlBar().setChatHasUnread(chat_ && chat_->hasUnread()); };
        chat_ = std::make_unique<WindowChat>(*model_, chatRow_, pageColumn_->pageOverlay(), unread);
        unread();
    }
    return *chat_;
}

void RootView::installChatSeamsUntilBuilt() {
    // The chat, once built, sets each seam to its own; until then a call builds it and
    // passes itself on. Building the chat replaces the function running, so what the
    // call needs afterwards is copied out of it first.
    const auto buildingTheChatFirst = [this](auto& seam) {
        seam = [this, &seam](auto&&... args) {
            auto* self = this;
            auto* built = &seam;
            self->chat();
            (*built)(std::forward<decltype(args)>(args)...);
        };
    };
    auto& seams = model_->agentChatModel;
    buildingTheChatFirst(seams.sendOrganiseFlow);
    buildingTheChatFirst(seams.regeneratePage);
    buildingTheChatFirst(seams.resetForTopicSwitch);
    buildingTheChatFirst(seams.panelVisibilityChanged);
}

void RootView::showCurrentWebView() {
    showPending_ = false;
    auto view = model_->pageViewer().webViewToShow();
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
    // Live pages are kept for hot restore while the window can still take their images.
    auto& viewer = model_->pageViewer();
    signal_close_request().connect(
        [&viewer] {
            viewer.keepLivePagesForHotRestore();
            return false;
        },
        false);
    property_is_active().signal_changed().connect([this, &viewer] {
        if (!is_active()) viewer.keepLivePagesForHotRestore();
    });
    // The page viewer follows the pool's active web view and the probe of a load.
    connections_.emplace_back(viewer.shownWebViewChanged().connect([this] { scheduleShowCurrentWebView(); }));
}

void RootView::showProblem(const std::string& title, const std::string& message) { problemBar_->show(title, message); }
void RootView::showProblem(const UserProblemMessage& problem) { problemBar_->show(problem); }

void RootView::dismissProblem() { problemBar_->dismiss(); }

void RootView::showPopup(const platform::WebViewPtr& popup) {
    shownPopup_ = popup;
    container_->setWebView(popup);
    makeShownWebView(*popup);
}

void RootView::popupClosed(const platform::WebView& popup) {
    if (shownPopup_.get() != &popup) return;
    shownPopup_.reset();
    container_->setWebView(webView_);
    makeShownWebView(*webView_);
}

void RootView::chooseFileAndSavePage() {
    const auto name = model_->pageViewer().suggestedSaveName();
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
        model_->pageViewer().savePage(file->get_path());
    });
    saveChooser_->show();
}

void RootView::installChrome() {
    // The bar draws the window model's control bar; expand mode needs the window's width.
    model_->controlBar().windowWidth = [this] { return std::optional<double>(get_width()); };
    controlBar_ = std::make_unique<BrowserControlBar>(model_->controlBar());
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
    overlays_ = std::make_unique<PageOverlays>(*model_, pageColumn_->pageOverlay(), *container_);
    progressBar_ = std::make_unique<ProgressWaveBar>(webView_);
    root_.insert_child_after(*progressBar_, strip_);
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
        favicon_->setHost(isFile || isWeb ? SiteIcons::siteKey(*url) : "");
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

void RootView::showFindBar() { overlays_->showFindBar(webView_); }

void RootView::hideFindBar() { overlays_->hideFindBar(); }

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
