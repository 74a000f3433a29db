/*
 * Runs a browser window around a single web view, which the page area, control bar, progress bar,
 * find bar and shortcuts all share. The constructor registers the view, builds the layout and
 * starts the first load, then connects notifications, keys and chrome. Later requests come in
 * through the notification centre or the keyboard handler and act on that same view. Many of the
 * callbacks capture the window itself, so the destructor cuts them off before it gives the view
 * back to the registry.
 */
#include "App/Gtk/PlaceholderWindow.h"

#include "App/AppNotifications.h"
#include "Platform/AppIdentity.h"
#include "Platform/Log.h"
#include "Platform/Gtk/DownloadableWebView.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Views/Chrome/PagePrinting.h"

#include <algorithm>

namespace ombrel::app {

using platform::NotificationCenter;

PlaceholderWindow::PlaceholderWindow(const std::string& startUrl, const Glib::RefPtr<Gio::MenuModel>& menuBar)
    : webView_(WebViewFactory::shared().makeWebView(nullptr)) {
    auto& registry = WebViewRegistry::shared();
    // The id is kept because the destructor needs it to release the view.
    webViewEntryId_ = registry.registerWebView(webView_);
    registry.setWebViewActive(*webView_, WebViewRegistry::DisplacedWebViewDisposition::keep);
    container_ = std::make_unique<WebViewContainer>(webView_);

    set_title(platform::kApplicationName);
    set_default_size(1200, 800);
    set_titlebar(titlebar_);
    // A custom title bar takes the place of the default one, so hiding it leaves the window with
    // none on show.
    titlebar_.set_visible(false);

    // Without a menu model `menuBar_` stays null, which the strip here and `installChrome` both
    // have to check.
    if (menuBar) menuBar_ = std::make_unique<Gtk::PopoverMenuBar>(menuBar);
    stripContent_.add_css_class("ombrel-strip");
    if (menuBar_) stripContent_.append(*menuBar_);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    // The expanding spacer takes the free width and pushes `controls_` to the far end of the
    // strip.
    spacer->set_hexpand(true);
    stripContent_.append(*spacer);
    stripContent_.append(controls_);
    strip_.set_child(stripContent_);

    container_->set_hexpand(true);
    container_->set_vexpand(true);
    root_.append(strip_);
    // The page has its own overlay so that the find bar can float over it without covering the
    // strip or resizing the page.
    pageOverlay_.set_child(*container_);
    root_.append(pageOverlay_);
    root_.append(reporter_);
    root_.append(keyboard_);
    root_.set_overflow(Gtk::Overflow::HIDDEN);
    overlay_.set_child(root_);
    set_child(overlay_);
    // Gets the outer overlay, which wraps the strip as well as the page.
    search_ = std::make_unique<SearchOverlayHost>(*this, overlay_);

    // An empty address shows the built-in page; one that does not parse loads nothing and the view
    // stays blank.
    if (startUrl.empty())
        webView_->loadHtml(startPageHtml(), Url::parse("about:blank"));
    else if (const auto url = Url::parse(startUrl))
        webView_->load(*url);
    observe();
    installShortcuts();
    installChrome();
}

PlaceholderWindow::~PlaceholderWindow() {
    // A queued find bar removal captures the window, so it is cancelled before anything it would
    // touch is taken down.
    findBarHide_.disconnect();
    findBar_.reset();
    progressBar_.reset();
    search_.reset();
    observers_.clear();
    // An empty handler replaces the one whose find and print actions capture this window.
    keyboard_.handler = KeyboardShortcutHandler{};
    auto& registry = WebViewRegistry::shared();
    // The registry is shared, so the entry may already have been destroyed elsewhere.
    if (registry.getWebView(webViewEntryId_)) registry.destroyWebView(webViewEntryId_);
}

void PlaceholderWindow::observe() {
    auto& center = NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(notifications::openURL, [this](const platform::Notification& n) {
        const auto url = n.userInfo.value("url", std::string());
        // A notification without a "url" falls back to the empty string and is ignored.
        if (url.empty()) return;
        const auto parsed = Url::parse(url);
        if (!parsed) return;
        platform::logLine("🔗 ContentView: Opening URL from external source: " + url);
        webView_->load(*parsed);
    }));
    observers_.push_back(center.addObserver(notifications::zoomIn, [this](const auto&) {
        // Steps multiply, so zooming in and then out returns to the same level: 1.0, 1.1, 1.0. At
        // the limit this no longer holds: 4.8 is held at 5.0, and one step out then gives about
        // 4.55.
        setZoom(platform::gtk::zoomLevel(*webView_) * 1.1);
    }));
    observers_.push_back(center.addObserver(notifications::zoomOut, [this](const auto&) {
        setZoom(platform::gtk::zoomLevel(*webView_) / 1.1);
    }));
    observers_.push_back(center.addObserver(notifications::zoomActualSize, [this](const auto&) { setZoom(1.0); }));
    observers_.push_back(center.addObserver(notifications::showUpdateAvailable, [this](const platform::Notification& n) {
        showPrompt("Update Available", "Ombrel " + n.userInfo.value("version", std::string()) + " is available.",
                   true);
    }));
    observers_.push_back(center.addObserver(notifications::showUpToDate, [this](const auto&) {
        showPrompt("You're up to date", "You have the latest version of Ombrel.", false);
    }));
    observers_.push_back(center.addObserver(notifications::showUpdateError, [this](const platform::Notification& n) {
        showPrompt("Update Error", n.userInfo.value("error", std::string()), false);
    }));
}

void PlaceholderWindow::setZoom(double level) { platform::gtk::setZoomLevel(*webView_, std::clamp(level, 0.3, 5.0)); }

void PlaceholderWindow::installShortcuts() {
    auto post = [](const char* name) { return [name] { NotificationCenter::defaultCenter().post(name); }; };
    auto& keys = keyboard_.handler;
    keys.onBegin = post(notifications::triggerBegin);
    keys.onBeginHere = post(notifications::triggerBeginHere);
    keys.onCommandSlash = post(notifications::togglePageView);
    keys.onCommandPeriod = post(notifications::toggleTrough);
    // Deferred calls may run after the window is gone: they reach the view weakly.
    auto onView = [weak = platform::WeakWebViewPtr(webView_)](void (platform::WebView::*action)()) {
        // Holds a method of the view to call later. Locking keeps the view alive for the length of
        // the call, and once the view is gone the key does nothing.
        return [weak, action] {
            if (auto view = weak.lock()) ((*view).*action)();
        };
    };
    keys.onCommandBack = onView(&platform::WebView::goBack);
    keys.onCommandForward = onView(&platform::WebView::goForward);
    keys.onCommandR = onView(&platform::WebView::reload);
    keys.onCommandShiftR = onView(&platform::WebView::reloadFromOrigin);
}

void PlaceholderWindow::installChrome() {
    // Until the browser view model drives the page viewer, the bar's page commands go
    // straight to the window's web view.
    controlBar_ = BrowserControlBar::forWebView(webView_, *this);
    // The control bar follows the menu bar when there is one, and otherwise leads the strip.
    if (menuBar_)
        stripContent_.insert_child_after(*controlBar_, *menuBar_);
    else
        stripContent_.prepend(*controlBar_);
    progressBar_ = std::make_unique<ProgressWaveBar>(webView_);
    // Placed here, the progress bar sits between the strip and the page.
    root_.insert_child_after(*progressBar_, strip_);
    keyboard_.handler.onCommandF = [this] { showFindBar(); };
    keyboard_.handler.onCommandP = [this] { page_printing::printPage(webView_, *this); };
}

void PlaceholderWindow::showFindBar() {
    // Built at first use and kept until closed, so asking again while it is open only moves the
    // focus to its field.
    if (!findBar_) {
        findBar_ = std::make_unique<FindBarView>(webView_);
        findBar_->onClose = [this] {
            // Closing runs inside the bar's own handler: take it down on the next turn.
            findBarHide_ = Glib::signal_idle().connect([this] {
                hideFindBar();
                // Returning false removes the idle source, so the removal runs once.
                return false;
            });
        };
        pageOverlay_.add_overlay(*findBar_);
    }
    findBar_->focusField();
}

void PlaceholderWindow::hideFindBar() {
    // The close may be asked for twice before the idle turn comes; the second call then finds no
    // bar.
    if (!findBar_) return;
    // Taken out of the overlay before it is destroyed, so the overlay does not keep a child that
    // is gone.
    pageOverlay_.remove_overlay(*findBar_);
    findBar_.reset();
    container_->grab_focus();
    // Passes the focus on to the container's first child, when it has one, as the bar that held it
    // is gone.
    if (auto* widget = container_->get_first_child()) widget->grab_focus();
}

void PlaceholderWindow::showPrompt(const std::string& message, const std::string& detail, bool offerInstall) {
    // One prompt exists at a time: assigning a new one destroys the one before. The first `false`
    // turns markup off, so the message appears as plain text, and the last `true` makes the dialog
    // modal.
    prompt_ = std::make_unique<Gtk::MessageDialog>(*this, message, false, Gtk::MessageType::INFO,
                                                   Gtk::ButtonsType::NONE, true);
    prompt_->set_secondary_text(detail);
    if (offerInstall) {
        prompt_->add_button("Later", Gtk::ResponseType::CANCEL);
        prompt_->add_button("Install", Gtk::ResponseType::ACCEPT);
    } else {
        prompt_->add_button("OK", Gtk::ResponseType::OK);
    }
    prompt_->signal_response().connect([this, offerInstall](int response) {
        // Any response other than Install counts as a dismissal, including closing the dialog. The
        // prompts with a lone OK post nothing.
        if (offerInstall)
            NotificationCenter::defaultCenter().post(response == Gtk::ResponseType::ACCEPT
                                                         ? notifications::proceedWithUpdate
                                                         : notifications::dismissUpdate);
        // Only hidden, because this runs inside the dialog's own signal; the next prompt or the
        // end of the window destroys it.
        prompt_->set_visible(false);
    });
    prompt_->present();
}

std::string PlaceholderWindow::startPageHtml() {
    // The page carries its styles inline, since it is loaded with about:blank as its base and has
    // nowhere to resolve relative links.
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
