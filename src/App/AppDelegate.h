#pragma once

#include "App/AppPlatform.h"
#include "App/DefaultBrowserSetup.h"
#include "App/OmbrelUserDriver.h"
#include "App/UpdateFramework.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Task.h"
#include "Platform/Url.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {
class BrowserViewModel;
class MCPGraphAdapter;
class MCPGraphMutator;
class MCPGraphProvider;
class MCPAuth;
class MCPServer;
class MCPToolRegistry;
class DesktopClientHookup;
}

namespace ombrel::app {

/// Another process that already runs the application.
struct RunningInstance {
    int pid = 0;
    /// Its executable; no value when it cannot be read.
    std::optional<std::string> path;
};

/// The application delegate: the launch and termination sequence, the one content
/// window (adoption, styling, full screen), files and links from outside, the
/// default-browser role, the local MCP server and the answers to clicked
/// notifications. Its decisions run against `AppPlatform`, so they are tested
/// without a display. Main thread only; made with `std::make_shared` (delayed work
/// holds it weakly).
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    using UpdaterFactory = std::function<std::unique_ptr<update::Updater>(update::UserDriver& driver)>;
    using StandardDriverFactory = std::function<std::unique_ptr<update::UserDriver>()>;

    AppDelegate(AppPlatform& platform, StandardDriverFactory makeStandardDriver, UpdaterFactory makeUpdater);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    /// The delegate once it has passed the single-instance test (not owned).
    static AppDelegate* shared();

    // --- Launch and termination -------------------------------------------------

    /// The single-instance test and the early registrations. With another instance
    /// running, logs that this launch defers to it and returns false: the caller
    /// hands its files and links to that instance and quits. `meetsMinimumSystem`
    /// is whether the web engine is the version the build needs.
    bool applicationWillFinishLaunching(const std::optional<RunningInstance>& otherInstance, bool meetsMinimumSystem);
    /// The minimum-system gate, then the launch sequence and its timed steps.
    void applicationDidFinishLaunching();
    /// Stops the MCP server.
    void applicationWillTerminate();
    /// The first step of the end, before any thread is waited for: what another program's
    /// lock still refuses is tried once from now on instead of waited for (it cannot be
    /// written as the program ends). `applicationWillTerminate` takes it too.
    static void stopWaitingForTheMapFile();
    /// One update check; a user-initiated one re-shows a pending update instead.
    void checkForUpdatesWithUpdater(bool userInitiated);

    static void logDeferringToRunningInstance(const RunningInstance& instance);

    // --- The content window -----------------------------------------------------

    /// Takes a window as the application's content window (called when the root
    /// view is placed into a window, and by the launch guarantee).
    void adoptContentWindow(const std::shared_ptr<AppWindow>& window);
    /// `primaryWindow` or adopted, not a panel, not the web engine's full-screen window.
    bool isContentWindow(const AppWindow& window) const;
    void enforceOneWindow();
    void focusPrimaryWindow();
    void toggleFullScreen();
    void configureWindowAsBorderless(AppWindow& window);
    void configureWindow(AppWindow& window);

    // Window events, forwarded by the window layer.
    void windowDidBecomeMain(const std::shared_ptr<AppWindow>& window);
    void windowDidResignMain(const std::shared_ptr<AppWindow>& window);
    void windowDidBecomeKey(const std::shared_ptr<AppWindow>& window);
    void windowDidDeminiaturize(const std::shared_ptr<AppWindow>& window);
    void windowDidEnterFullScreen(const std::shared_ptr<AppWindow>& window);
    void windowDidExitFullScreen(const std::shared_ptr<AppWindow>& window);

    /// True from the preparation of a window for full screen until it entered it.
    static bool isTransitioningToFullscreen;

    // --- Files and links from outside, reopen and activation ----------------------

    /// Routes share files and share links; true when the URL was taken.
    static bool tryRouteShareURL(const Url& url);
    /// Files handed to the application (each item's address as text).
    void handleOpenDocuments(const std::vector<std::string>& items);
    /// A link handed to the application; no value when the event carried none.
    void handleURLEvent(const std::optional<std::string>& text);
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationDidBecomeActive();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    // --- Default browser ----------------------------------------------------------

    static bool isDefaultBrowser();
    static bool shouldShowDefaultBrowserPrompt();
    /// Asks the desktop to hand web addresses to Ombrel, and says what it did.
    static DefaultBrowserOutcome setAsDefaultBrowser();

    // --- MCP server -----------------------------------------------------------------

    /// Builds and starts the MCP server when the setting is on and none runs or is
    /// starting yet.
    void startMCPServerIfEnabled();
    /// Stops a running MCP server, or cancels one whose start is pending (a
    /// cancelled start announces nothing and closes its listener when it finishes).
    void stopMCPServer();
    /// Whether a start is pending.
    bool isMCPServerStarting() const { return static_cast<bool>(mcpPendingServer_); }
    /// How many starts have not yet finished, those a stop cancelled included (a
    /// cancelled start still closes its listener when it finishes).
    int unfinishedMCPServerStarts() const { return mcpStartsUnfinished_; }
    /// Takes the view model's graph adapter and editor once it is built
    /// (AppDelegateMCPGraph.cpp): the read and write tools of every server's registry, a
    /// running one's too, read and change the map through them, and permission prompts
    /// name their targets with the adapter. Held weakly.
    void installMCPGraph(BrowserViewModel& viewModel);

    // --- Notification responses ---------------------------------------------------

    /// The user clicked the system notification with this identifier.
    void userNotificationDidReceive(const std::string& identifier);
    /// Asks the root view to open the settings' agents section.
    void openAgentsSettings();
    /// Keeps the desktop client's entry up to date after each server start, in the
    /// user's own files (`mcpClientHookup`; the program does, tests do not).
    void hookUpDesktopClient();

    // --- State --------------------------------------------------------------------

    bool osVersionOK = false;
    std::unique_ptr<update::Updater> updater;
    std::unique_ptr<OmbrelUserDriver> ombrelUserDriver;
    std::vector<std::weak_ptr<AppWindow>> configuredWindows;
    std::weak_ptr<AppWindow> primaryWindow;
    std::shared_ptr<MCPServer> mcpServer;
    std::shared_ptr<MCPAuth> mcpAuth;
    std::shared_ptr<MCPToolRegistry> mcpRegistry;
    /// Installed by the browser view model; resolves a permission prompt's target name
    /// (the registry's `NameResolver`).
    std::function<platform::Task<std::optional<std::string>>(std::string tool, std::optional<nlohmann::json> params)>
        mcpNameResolver;
    /// What the MCP tools of every server's registry read the map through
    /// (`installMCPGraph`); empty before the view model. Main thread only.
    std::shared_ptr<std::weak_ptr<MCPGraphProvider>> mcpGraphProvider =
        std::make_shared<std::weak_ptr<MCPGraphProvider>>();
    /// What the write tools change the map through, the same way; empty before the view model.
    std::shared_ptr<std::weak_ptr<MCPGraphMutator>> mcpGraphMutator =
        std::make_shared<std::weak_ptr<MCPGraphMutator>>();
    /// The ports the MCP server tries (tests pick their own).
    std::vector<int> mcpPortCandidates;
    /// The desktop client's hook-up, whose entry is brought up to date after each start
    /// (the program's; none in tests, which leave the user's files alone).
    DesktopClientHookup* mcpClientHookup = nullptr;

private:
    bool isShowingUpdaterUI() const;
    bool isConfigured(const AppWindow& window) const;
    std::vector<std::shared_ptr<AppWindow>> contentWindows() const;
    void restyleAdoptedWindow(const std::shared_ptr<AppWindow>& window);
    void prepareWindowForFullscreen(AppWindow& window);
    void guaranteeContentWindow();
    void postOpenURL(const Url& url);
    void routeIncoming(const Url& url, bool deferOpenURL);
    /// Runs `job` `seconds` from now on the main queue while this delegate lives.
    void after(double seconds, std::function<void(AppDelegate&)> job);

    AppPlatform& platform_;
    StandardDriverFactory makeStandardDriver_;
    UpdaterFactory makeUpdater_;
    bool observingWindowEvents_ = false;
    /// The server whose start is pending; empty when none is.
    std::shared_ptr<MCPServer> mcpPendingServer_;
    int mcpStartsUnfinished_ = 0;
    std::vector<platform::ObserverToken> observers_;
};

/// "#3 (ClassName / 'Title')", as the window log lines write a window.
std::string describeWindow(const AppWindow& window);

}  // namespace ombrel::app
