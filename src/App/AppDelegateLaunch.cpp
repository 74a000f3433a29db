/*
 * Runs the application's start and end. `applicationWillFinishLaunching` has to come first,
 * because it records the version result that `applicationDidFinishLaunching` tests before it sets
 * up the updater, the observers, the timed window steps and the MCP server. Delayed jobs and
 * observers hold the delegate weakly and do nothing to it once it is gone. Termination stops the
 * server first and flushes the log last.
 */
#include "App/AppDelegate.h"

#include "Database/DamagedDatabaseFile.h"
#include "Database/DatabaseManager.h"
#include "Database/MindmapStore.h"
#include "MCP/MCPServer.h"

#include "Models/GraphNotifications.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"

#include "App/AppNotifications.h"
#include "App/UserProblemMessage.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/Relaunch.h"
#include "Platform/Scheduler.h"

namespace ombrel::app {

using platform::logLine;
using platform::NotificationCenter;

namespace {
// Not owning: set once a launch passes the single-instance test, and cleared by the destructor.
AppDelegate* sharedDelegate = nullptr;
}

bool AppDelegate::isTransitioningToFullscreen = false;

AppDelegate::AppDelegate(AppPlatform& platform, StandardDriverFactory makeStandardDriver, UpdaterFactory makeUpdater)
    : mcpPortCandidates(MCPEndpoint::portCandidates()),
      platform_(platform),
      makeStandardDriver_(std::move(makeStandardDriver)),
      makeUpdater_(std::move(makeUpdater)) {
    // The map's rows are written by the database's store, on its own thread.
    db::MindmapStore::install();
}

AppDelegate::~AppDelegate() {
    // The comparison keeps a delegate that never became the shared one, such as a launch that
    // deferred, from clearing another's pointer.
    if (sharedDelegate == this) sharedDelegate = nullptr;
}

AppDelegate* AppDelegate::shared() { return sharedDelegate; }

void AppDelegate::after(double seconds, std::function<void(AppDelegate&)> job) {
    // Empty unless a `shared_ptr` owns the delegate, in which case the job would silently never
    // run. For the same reason this cannot be used from the constructor.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto run = [weak, job = std::move(job)] {
        // The locked pointer keeps the delegate alive until the job returns.
        if (auto self = weak.lock()) job(*self);
    };
    if (seconds <= 0)
        platform::Scheduler::main().post(std::move(run));
    else
        platform::Scheduler::main().postDelayed(seconds, std::move(run));
}

void AppDelegate::logDeferringToRunningInstance(const RunningInstance& instance) {
    logLine("🚦 Another Ombrel instance is already running (pid " + std::to_string(instance.pid) + ", " +
            instance.path.value_or("?") + ") — deferring to it and quitting");
}

bool AppDelegate::applicationWillFinishLaunching(const std::optional<RunningInstance>& otherInstance,
                                                 bool meetsMinimumSystem) {
    // Deferring leaves `shared()` and `osVersionOK` untouched. A failed version test, by contrast,
    // still returns true, so that the launch goes on to the alert.
    if (otherInstance) {
        logDeferringToRunningInstance(*otherInstance);
        return false;
    }
    sharedDelegate = this;
    osVersionOK = meetsMinimumSystem;
    return true;
}

void AppDelegate::applicationDidFinishLaunching() {
    if (!osVersionOK) {
        for (const auto& window : platform_.windows()) window->orderOut();
        // The alert's answer captures the platform and not the delegate, so quitting works even if
        // the delegate is gone by then. The platform itself must still exist.
        AppPlatform* platform = &platform_;
        platform_.showCriticalAlert("WebKitGTK Version Not Supported",
                                    "Sorry, this version of Ombrel requires WebKitGTK (2.50) or later. "
                                    "Please upgrade your OS!",
                                    "OK", [platform] { platform->terminate(0); });
        return;
    }

    platform_.installDefaultMenuItemPruner();
    // Settings that could not be read started over from their defaults: the user is told
    // where the old file is kept, for the window's message strip.
    if (const auto& aside = platform::DefaultsStore::standard().movedAside())
        NotificationCenter::defaultCenter().post(
            kSettingsResetNotification, {{"message", "The old file is kept as " + aside->string() + "."}});

    // The driver is made before the updater, which is built on a reference to it.
    ombrelUserDriver = std::make_unique<OmbrelUserDriver>(makeStandardDriver_(), platform_);
    updater = makeUpdater_(*ombrelUserDriver);
    // A failed start is only logged; the window steps and the MCP server below do not depend on
    // it.
    try {
        updater->start();
        logLine("🔄 Updater started with the custom user driver OmbrelUserDriver");
    } catch (const std::exception& error) {
        logLine(std::string("⚠️ Updater failed to start: ") + error.what());
    }

    after(0.1, [](AppDelegate& self) {
        if (!self.isShowingUpdaterUI()) self.enforceOneWindow();
    });

    observingWindowEvents_ = true;
    // A strong capture would keep the delegate alive for as long as the center holds the
    // callbacks.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto& center = NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(notifications::toggleFullScreen, [weak](const auto&) {
        if (auto self = weak.lock()) self->toggleFullScreen();
    }));
    observers_.push_back(center.addObserver(notifications::checkForUpdates, [weak](const auto&) {
        if (auto self = weak.lock()) self->checkForUpdatesWithUpdater(true);
    }));
    // The user chose to bring a damaged map back from its backup: it takes the file's
    // place as the program starts again.
    const auto restoreBackup = db::kRestoreDatabaseBackupNotification;
    observers_.push_back(center.addObserver(restoreBackup, [weak](const platform::Notification& n) {
        auto self = weak.lock();
        const auto& info = n.userInfo;
        // Each test guards the next: `[]` on a const JSON object needs an existing key, and `get`
        // needs a string. Anything else becomes an empty path, which ends the handler below.
        const auto backup = info.is_object() && info.contains("backup") && info["backup"].is_string()
                                ? info["backup"].get<std::string>()
                                : std::string();
        if (!self || backup.empty()) return;
        // The restore is marked before the relaunch is arranged, and a failed mark leaves the
        // program running instead of restarting it for nothing.
        if (!db::damaged_file::markForRestore(db::DatabaseManager::shared().databasePath(), backup)) return;
        logLine("📦 Restarting to restore the map's backup");
        platform::relaunchAfterExit();
        self->platform_.terminate(0);
    }));

    // The timed steps do not run in the order written: one window is enforced at 0.1 s, a visible
    // one guaranteed at 0.5 s, and the update and adoption checks follow at 3 s.
    after(3.0, [](AppDelegate& self) { self.checkForUpdatesWithUpdater(false); });
    after(0.5, [](AppDelegate& self) { self.guaranteeContentWindow(); });
    std::weak_ptr<AppDelegate> weakForCheck = weak_from_this();
    // Posted directly and not through `after`, which would skip the job without a word if the
    // delegate were gone; here that case is logged too.
    platform::Scheduler::main().postDelayed(3.0, [weakForCheck] {
        auto self = weakForCheck.lock();
        if (!self || self->primaryWindow.expired())
            logLine("🚨 WindowAdoption: no content window adopted 3s after launch — borderless chrome broken; "
                    "check WindowAdoptionReporter's mount in BrowserWindowModel");
    });

    startMCPServerIfEnabled();
}

void AppDelegate::applicationWillTerminate() {
    stopMCPServer();
    // Comes before the notification below, so that the map's last save already tries a locked file
    // once instead of waiting.
    stopWaitingForTheMapFile();
    // The map flushes its pending save before the database goes away.
    platform::NotificationCenter::defaultCenter().post(graph_notifications::applicationWillTerminate);
    logLine("👋 Termination sequence finished");
    platform::flushLog();
}

void AppDelegate::stopWaitingForTheMapFile() {
    // What another program's lock still refuses cannot be written as the program ends:
    // the last writes try once instead of waiting for it.
    db::DatabaseManager::shared().stopWaitingForLocks();
}

void AppDelegate::checkForUpdatesWithUpdater(bool userInitiated) {
    if (!updater) {
        logLine("⚠️ Updater not available");
        return;
    }
    if (userInitiated) {
        // An update still waiting for the user's answer is shown again and no new check starts.
        // The timed check at launch passes false and does not come through here.
        if (ombrelUserDriver && ombrelUserDriver->hasPendingUpdateReply()) {
            ombrelUserDriver->reshowPendingUpdate();
            return;
        }
        updater->checkForUpdates();
    } else {
        updater->checkForUpdatesInBackground();
    }
}

bool AppDelegate::isShowingUpdaterUI() const { return ombrelUserDriver && ombrelUserDriver->isShowingUpdaterUI(); }

void AppDelegate::guaranteeContentWindow() {
    const auto windows = platform_.windows();
    // One visible content window is enough to leave everything as it is, `primaryWindow` included.
    for (const auto& window : windows)
        if (window->isVisible() && isContentWindow(*window)) return;
    logLine("⚠️ No visible content window — forcing window to show");
    std::shared_ptr<AppWindow> chosen;
    // Visibility no longer counts: a hidden content window is preferred to a visible window of
    // another kind. Only when there is no content window does the first one that is not a panel
    // serve.
    for (const auto& window : windows)
        if (isContentWindow(*window)) {
            chosen = window;
            break;
        }
    if (!chosen)
        for (const auto& window : windows)
            if (!window->isPanel()) {
                chosen = window;
                break;
            }
    if (!chosen) return;
    adoptContentWindow(chosen);
    chosen->setSize({1200, 800});
    chosen->makeKeyAndOrderFront();
    // Set after adoption, so the adoption check at 3 s finds this window for as long as it exists.
    primaryWindow = chosen;
}

}  // namespace ombrel::app
