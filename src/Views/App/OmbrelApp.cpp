#include "Views/App/OmbrelApp.h"

#include "App/AppNotifications.h"
#include "App/FirstPaintGate.h"
#include "App/WindowWebViews.h"
#include "App/PackageManagerUpdater.h"
#include "Views/App/RootView.h"
#include "Views/App/RunningInstanceLookup.h"
#include "App/StandardUserDriver.h"
#include "Platform/AppIdentity.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/Notification.h"
#include "PlatformGtk/GtkFileLauncher.h"
#include "PlatformGtk/GtkWebViewPlatform.h"
#include "PlatformGtk/GtkWebViewPrompts.h"
#include "PlatformGtk/ThemeIconImage.h"
#include "PlatformGtk/WebViewHostWidget.h"
#include "PlatformGtk/WindowRenderer.h"
#include "App/Chrome/SymbolIcons.h"
#include "Views/WebViewParkingLotInstaller.h"
#include "Views/ViewStyle.h"
#include "Views/WindowAdoptionReporter.h"

#include <glib-unix.h>
#include <gdkmm/display.h>
#include <gtkmm/messagedialog.h>
#include <webkit/webkit.h>

#include <csignal>

namespace ombrel::app {

using platform::logLine;

namespace {

constexpr const char* kApplicationCss = R"(
window.ombrel-borderless, window.ombrel-borderless > box { border-radius: 10px; }
.ombrel-strip { min-height: 30px; padding: 0 4px; }
.ombrel-card { background: @theme_bg_color; border-radius: 12px; padding: 16px;
               box-shadow: 0 8px 20px rgba(0, 0, 0, 0.3); margin: 24px; }
.ombrel-scrim { background: rgba(0, 0, 0, 0.4); }
.ombrel-chip { background: rgba(76, 140, 43, 0.12); color: rgb(76, 140, 43); border-radius: 999px; padding: 3px 8px; }
.ombrel-title-bar { background: @theme_bg_color; }
.ombrel-page-title { font-size: 11px; opacity: 0.7; }
)";

}  // namespace

Glib::RefPtr<OmbrelApp> OmbrelApp::create() { return Glib::make_refptr_for_instance<OmbrelApp>(new OmbrelApp()); }

OmbrelApp::OmbrelApp() : Gtk::Application(platform::kApplicationId, Gio::Application::Flags::HANDLES_OPEN) {}

OmbrelApp::~OmbrelApp() = default;

bool OmbrelApp::webEngineMeetsMinimum() {
    const unsigned major = webkit_get_major_version();
    const unsigned minor = webkit_get_minor_version();
    return major > 2 || (major == 2 && minor >= 50);
}

void OmbrelApp::registerAndCheckInstance() {
    // The single instance of the session bus is per bus: a process of another session
    // (or a remote login) on the same profile would open the same map at once. The
    // folder's lock is one per profile.
    mapFolderLock_ = platform::FolderLock::take(platform::DataFolders::applicationSupport());
    // Known before the registration: the start-up that runs inside it for the first
    // process of the bus reads it. A second process of the bus is remote and ignores it.
    mapHeldElsewhere_ = mapFolderLock_->outcome() == platform::FolderLock::Outcome::heldElsewhere;
    register_application();
    if (is_remote()) mapHeldElsewhere_ = false;
    if (!is_remote()) return;
    auto connection = get_dbus_connection();
    const auto instance =
        findRunningInstance(connection ? connection->gobj() : nullptr, platform::kApplicationId);
    AppDelegate::logDeferringToRunningInstance(instance.value_or(RunningInstance{0, std::nullopt}));
}

gboolean OmbrelApp::onTerminationSignal(gpointer data) {
    auto* app = static_cast<OmbrelApp*>(data);
    logLine("🛑 Asked to end by a signal; quitting through the termination sequence");
    app->quit();
    return G_SOURCE_CONTINUE;
}

void OmbrelApp::on_startup() {
    if (mapHeldElsewhere()) {
        // Nothing of the map, the settings or the caches is touched: another process has them.
        Gtk::Application::on_startup();
        platform::gtk::usePreparedWindowRenderer(gdk_display_get_default());
        logLine(std::string("🔒 ") + kMapHeldElsewhereTitle + " (another process holds " +
                platform::DataFolders::applicationSupport().string() + "); quitting without opening it");
        return;
    }
    // Only the primary instance starts up (inside its registration on the bus). The
    // settings read the API keys from secure storage; asking the desktop's secret
    // service can take a while, so it starts now, beside the display's set-up.
    Program::readApiKeysAhead();
    Gtk::Application::on_startup();
    // Before any window is realised: each takes its renderer then.
    platform::gtk::usePreparedWindowRenderer(gdk_display_get_default());

    // Ending by a signal (session logout, kill, Ctrl+C) goes the same way as Quit, so
    // the map's pending changes are written before the process ends.
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        signalSources_.push_back(g_unix_signal_add(signalNumber, &OmbrelApp::onTerminationSignal, this));

    // The application object's own start-up work; what the first page does not need
    // waits until it has been painted.
    program_ = std::make_unique<Program>(platform::Scheduler::main());
    platform::DefaultsStore::standard().set("NSQuitAlwaysKeepsWindows", false);
    static platform::gtk::GtkFileLauncher fileLauncher;
    platform::FileLauncher::setShared(&fileLauncher);
    program_->startServices(std::make_shared<platform::gtk::GtkWebViewPlatform>(&platform::DefaultsStore::standard()));
    // Failures posted while the view model starts up, before the window exists, are
    // kept for the window to show.
    for (const auto& name : userProblemNotificationNames())
        problemObservers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, [this, name](const platform::Notification& n) {
                if (!window_) earlyProblem_ = userProblemMessage(name, n.userInfo);
            }));

    platform_ = std::make_unique<gtk::GtkAppPlatform>(*this);
    menuBar_ = std::make_unique<gtk::MenuBar>(
        *this, gtk::MenuHandlers{[this] { platform_->openInDefaultHandler(kProductWebSite); }, [this] { quit(); }});
    gtk::MenuBar::installAccelerators(*this);
    mapMenu_ = std::make_unique<gtk::MapMenuContent>(menuBar_->mapSection(), *this, this);
    set_menubar(menuBar_->model());
    platform_->setMenuPrunerInstaller([this] {
        if (!pruner_) pruner_ = std::make_unique<gtk::MenuPruner>(menuBar_->model());
    });
    add_action_with_parameter("notification-clicked", Glib::VARIANT_TYPE_STRING,
                              [this](const Glib::VariantBase& parameter) {
                                  const auto identifier =
                                      Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get();
                                  if (delegate_) delegate_->userNotificationDidReceive(identifier);
                              });
    // The agent's debug run, for developers only: no menu offers it
    // (`gapplication action app.ombrel.Ombrel run-agent-debug-task` starts it).
    add_action("run-agent-debug-task",
               [] { platform::NotificationCenter::defaultCenter().post(notifications::ombrelRunAgentDebugTask); });
    installStyle();
    // The root view's reporter hands its window over as the content window, which
    // also gets the parking lot's host for off-screen web views.
    WindowAdoptionReporter::adoptContentWindow() = [this](GtkWindow* window) {
        installParkingLot(window);
        auto* delegate = AppDelegate::shared();
        if (delegate && platform_) delegate->adoptContentWindow(platform_->wrap(*Glib::wrap(window)));
    };

    delegate_ = std::make_shared<AppDelegate>(
        *platform_, [] { return std::make_unique<StandardUserDriver>(); },
        [](update::UserDriver& driver) { return std::make_unique<PackageManagerUpdater>(driver); });
    delegate_->hookUpDesktopClient();
    // GApplication has already settled uniqueness: only the primary instance starts up.
    delegate_->applicationWillFinishLaunching(std::nullopt, webEngineMeetsMinimum());
    delegate_->applicationDidFinishLaunching();
}

void OmbrelApp::installStyle() { views::installStyleSheet(kApplicationCss); }

void OmbrelApp::ensureWindow(bool pageGivenAtLaunch) {
    if (window_ || !delegate_ || !delegate_->osVersionOK) return;
    // A page given at launch is the first on screen; the start page waits until it has painted.
    auto& windowModel =
        program_->openBrowser(*delegate_, pageGivenAtLaunch, std::make_shared<platform::gtk::GtkWebViewPrompts>());
    auto& startupGate = program_->startupGate();
    auto* webViews = program_->webViews();
    // What its first frames do not show (the map pane, the menus' items, the chat) is
    // built once the first page has painted.
    window_ = std::make_unique<RootView>(windowModel, "", menuBar_->model(),
                                         pageGivenAtLaunch ? RootView::StartPageTiming::afterFirstPaint
                                                           : RootView::StartPageTiming::withWindow,
                                         &startupGate);
    window_->holdMapPaneUntil(startupGate);
    // The download page draws the icon theme's icons (read after the first page has painted).
    startupGate.whenOpen([webViews] {
        auto themed = [](const char* symbol) {
            return platform::gtk::themeIconDataAddress(chrome::iconNameForSymbol(symbol)).value_or("");
        };
        webViews->setDownloadPageIcons(
            {themed("arrow.down.circle"), themed("checkmark.circle"), themed("exclamationmark.triangle")});
    });
    webViews->presentPopupsWith([this](const platform::WebViewPtr& popup) { window_->showPopup(popup); },
                                [this](const platform::WebView& popup) { window_->popupClosed(popup); });
    webViews->followFullscreenWith([this](bool on) {
        if (!window_) return;
        if (on) window_->fullscreen();
        else window_->unfullscreen();
    });
    showCookieShield();
    add_window(*window_);
    // Adopted before it is first shown, the window's first frame already has the
    // content window's look and the parking lot's host: adopting it a few frames
    // later restyled and laid out the whole window again while the page was loading.
    window_->reportForAdoption();
    // The default-browser offer is a card over the window, drawn with kinds of drawing
    // the first frames do not otherwise use: it comes after the first page, and the AI
    // setup wizard after it.
    window_->expectDefaultBrowserOffer();
    startupGate.whenOpen([this] {
        if (window_) window_->offerDefaultBrowser([] { return AppDelegate::shouldShowDefaultBrowserPrompt(); });
    });
    if (earlyProblem_) {
        logTellingTheUser(*earlyProblem_);
        window_->showProblem(*earlyProblem_);
    }
    earlyProblem_.reset();
}

void OmbrelApp::showCookieShield() {
    // The program, and with it the web views' side, outlives the window.
    auto* webViews = program_->webViews();
    window_->showCookieShield({[webViews] { return webViews->cookieShieldFlags(); },
                               [webViews] { webViews->toggleCookieRejection(); }});
    webViews->onCookieShieldChange([this] {
        if (window_ && window_->cookieShield()) window_->cookieShield()->refresh();
    });
}

void OmbrelApp::tellMapHeldElsewhere() {
    if (heldElsewhereDialog_) {
        heldElsewhereDialog_->present();
        return;
    }
    auto dialog = std::make_unique<Gtk::MessageDialog>(kMapHeldElsewhereTitle, false, Gtk::MessageType::INFO,
                                                       Gtk::ButtonsType::CLOSE, true);
    dialog->set_secondary_text("Another copy of Ombrel, started in another session of this computer, is using it. "
                               "Quit that copy first, then open Ombrel again.");
    dialog->set_title(kMapHeldElsewhereTitle);
    dialog->signal_response().connect([this](int) { quit(); });
    add_window(*dialog);
    dialog->present();
    heldElsewhereDialog_ = std::move(dialog);
}

void OmbrelApp::on_activate() {
    if (mapHeldElsewhere()) {
        tellMapHeldElsewhere();
        return;
    }
    const bool existed = static_cast<bool>(window_);
    ensureWindow();
    if (!window_) return;
    if (existed && delegate_) delegate_->applicationShouldHandleReopen(window_->get_visible());
    window_->present();
}

void OmbrelApp::on_open(const type_vec_files& files, const Glib::ustring&) {
    if (mapHeldElsewhere()) {
        tellMapHeldElsewhere();
        return;
    }
    const bool launching = !window_;
    std::vector<std::string> documents;
    std::vector<std::string> links;
    for (const auto& file : files) {
        const std::string uri = file->get_uri();
        (file->has_uri_scheme("file") ? documents : links).push_back(uri);
    }
    ensureWindow(launching && !links.empty());
    if (!window_ || !delegate_) return;
    // A link given at launch wins over the last page of the history, and starts loading
    // before the window is first shown (which sets up the window's renderer meanwhile).
    if (launching && !links.empty()) program_->skipRestoringLastPage();
    for (const auto& link : links) delegate_->handleURLEvent(link);
    // The link's web view goes into the page viewer now, not on an idle turn after the
    // first frames: its page is laid out and drawn once, at the page viewer's size.
    if (launching && !links.empty()) window_->showCurrentWebView();
    window_->present();
    if (!documents.empty()) delegate_->handleOpenDocuments(documents);
}

void OmbrelApp::on_shutdown() {
    if (mapHeldElsewhere()) {
        heldElsewhereDialog_.reset();
        Gtk::Application::on_shutdown();
        return;
    }
    problemObservers_.clear();
    for (const guint source : signalSources_) g_source_remove(source);
    signalSources_.clear();
    if (program_) program_->beginEnding();
    if (delegate_) delegate_->applicationWillTerminate();
    Gtk::Application::on_shutdown();
}

}  // namespace ombrel::app
