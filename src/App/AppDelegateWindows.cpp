/*
 * Tells the application's content windows from its other windows, styles them and closes
 * duplicates so that one stays open. A window enters through adoptContentWindow, which records it
 * weakly in configuredWindows; from then on isContentWindow is the test shared by the styling, the
 * duplicate check and the focus fallback. Adoption has to come first, because configureWindow
 * refuses a window that is neither primary nor recorded. Delayed steps go through after() with a
 * weak handle, so a window that has gone by then is skipped. isTransitioningToFullscreen holds
 * back the borderless style from the preparation for full screen until windowDidEnterFullScreen.
 */
#include "App/AppDelegate.h"

#include "App/AppNotifications.h"
#include "Platform/Log.h"

#include <algorithm>

namespace ombrel::app {

using platform::logLine;
using platform::NotificationCenter;

namespace {

// Serves twice at adoption: as the window's lasting minimum size and as the lower bound of the
// one-time clamp.
constexpr WindowSize kMinimumSize{1200, 800};
// Bounds the size at adoption only; it is not set as a lasting maximum.
constexpr WindowSize kMaximumAdoptedSize{2000, 1400};

// Matches case-sensitive parts of the runtime class name. A match keeps the window out of adoption
// and out of contentWindows, so enforceOneWindow does not close it as a duplicate.
bool isWebKitFullscreenWindow(const AppWindow& window) {
    const auto name = window.className();
    return name.find("FullScreen") != std::string::npos || name.find("WebCore") != std::string::npos;
}

void postFullscreenState(bool isFullscreen) {
    NotificationCenter::defaultCenter().post(notifications::fullscreenStateChanged, {{"isFullscreen", isFullscreen}});
}

}  // namespace

std::string describeWindow(const AppWindow& window) {
    return "#" + std::to_string(window.windowNumber()) + " (" + window.className() + " / '" + window.title() + "')";
}

bool AppDelegate::isConfigured(const AppWindow& window) const {
    // An expired entry locks to null, which never equals the address of a live window, so stale
    // entries cannot match.
    return std::any_of(configuredWindows.begin(), configuredWindows.end(),
                       [&](const std::weak_ptr<AppWindow>& entry) { return entry.lock().get() == &window; });
}

bool AppDelegate::isContentWindow(const AppWindow& window) const {
    const auto primary = primaryWindow.lock();
    // The primary window counts even when it is not in configuredWindows; panels and full-screen
    // helper windows are still ruled out below.
    if (primary.get() != &window && !isConfigured(window)) return false;
    return !window.isPanel() && !isWebKitFullscreenWindow(window);
}

// Keeps the platform's order, on which the "first window" fallbacks in enforceOneWindow and
// focusPrimaryWindow depend.
std::vector<std::shared_ptr<AppWindow>> AppDelegate::contentWindows() const {
    std::vector<std::shared_ptr<AppWindow>> result;
    for (const auto& window : platform_.windows())
        if (isContentWindow(*window)) result.push_back(window);
    return result;
}

void AppDelegate::adoptContentWindow(const std::shared_ptr<AppWindow>& window) {
    if (!window || !osVersionOK || window->isPanel() || isWebKitFullscreenWindow(*window)) return;
    // A repeated call does not record or restyle the window again; it only fills an empty
    // primaryWindow.
    if (isConfigured(*window)) {
        if (primaryWindow.expired()) primaryWindow = window;
        return;
    }
    logLine("🪟 Adopting content window " + describeWindow(*window));
    // Must happen before the restyle, whose styling calls act only on recorded or primary windows.
    configuredWindows.push_back(window);
    if (primaryWindow.expired()) primaryWindow = window;
    std::weak_ptr<AppWindow> weakWindow = window;
    after(0, [weakWindow](AppDelegate& self) {
        if (auto w = weakWindow.lock()) self.restyleAdoptedWindow(w);
    });
}

void AppDelegate::restyleAdoptedWindow(const std::shared_ptr<AppWindow>& window) {
    if (!window->isFullScreen()) {
        configureWindowAsBorderless(*window);
        window->setMinimumSize(kMinimumSize);
        const WindowSize current = window->size();
        // Each side is clamped on its own: 2400 x 700 becomes 2000 x 800, while 1500 x 900 stays
        // and setSize is not called.
        const WindowSize clamped{std::clamp(current.width, kMinimumSize.width, kMaximumAdoptedSize.width),
                                 std::clamp(current.height, kMinimumSize.height, kMaximumAdoptedSize.height)};
        // The window manager places the window; only its size is ours to set.
        if (clamped != current) window->setSize(clamped);
    }
    configureWindow(*window);
    after(0, [](AppDelegate& self) {
        // While the updater shows its interface no window is closed here; windowDidBecomeKey makes
        // the same check on later key events.
        if (!self.isShowingUpdaterUI()) self.enforceOneWindow();
    });
}

void AppDelegate::configureWindowAsBorderless(AppWindow& window) {
    // The borderless style rounds the corners, which would undo the square ones set by
    // prepareForFullScreen, so it is skipped during the transition as well as in full screen.
    if (!osVersionOK || !isContentWindow(window) || window.isFullScreen() || isTransitioningToFullscreen) return;
    window.applyBorderlessStyle();
}

void AppDelegate::configureWindow(AppWindow& window) {
    if (!osVersionOK) return;
    if (!isContentWindow(window)) {
        logLine("🪟 configureWindow: refused " + describeWindow(window));
        return;
    }
    if (!window.isFullScreen()) window.applyContentStyle();
}

// Picks the window to keep in this order: primary, key, main, first visible, first in platform
// order. If #3 is hidden, #5 is visible and neither is primary, key or main, #5 stays and #3 is
// closed. With no content window, primaryWindow is left as it is.
void AppDelegate::enforceOneWindow() {
    const auto candidates = contentWindows();
    if (candidates.empty()) return;
    if (candidates.size() == 1) {
        primaryWindow = candidates.front();
        return;
    }
    // The key or main window may be a panel or null, so a choice counts only if it is among the
    // candidates.
    auto contains = [&](const std::shared_ptr<AppWindow>& w) {
        return w && std::find(candidates.begin(), candidates.end(), w) != candidates.end();
    };
    std::shared_ptr<AppWindow> keep;
    if (auto primary = primaryWindow.lock(); primary && primary->windowNumber() >= 1 && contains(primary))
        keep = primary;
    if (!keep)
        if (auto key = platform_.keyWindow(); contains(key)) keep = key;
    if (!keep)
        if (auto main = platform_.mainWindow(); contains(main)) keep = main;
    if (!keep)
        for (const auto& w : candidates)
            if (w->isVisible()) {
                keep = w;
                break;
            }
    if (!keep) keep = candidates.front();

    logLine("⚠️ Found " + std::to_string(candidates.size()) + " content windows — keeping #" +
            std::to_string(keep->windowNumber()) + ", closing duplicates");
    // Set before the window is brought forward: if that leads to windowDidBecomeKey and so back
    // into this method, the nested call prefers the same window.
    primaryWindow = keep;
    configureWindow(*keep);
    keep->makeKeyAndOrderFront();
    for (const auto& w : candidates) {
        if (w == keep) continue;
        logLine("🗑️ Closing duplicate window #" + std::to_string(w->windowNumber()));
        w->close();
    }
}

void AppDelegate::focusPrimaryWindow() {
    if (auto primary = primaryWindow.lock()) {
        primary->makeKeyAndOrderFront();
        return;
    }
    // Reached only when the primary window is gone. The fallback brings a window forward without
    // making it primary.
    const auto windows = contentWindows();
    if (!windows.empty()) windows.front()->makeKeyAndOrderFront();
}

void AppDelegate::toggleFullScreen() {
    std::shared_ptr<AppWindow> target = platform_.keyWindow();
    if (!target) target = platform_.mainWindow();
    if (!target) {
        const auto windows = platform_.windows();
        if (!windows.empty()) target = windows.front();
    }
    if (!target) {
        logLine("🖥️ ERROR: No window found!");
        return;
    }
    // Leaving full screen needs no preparation, so it toggles at once; windowDidExitFullScreen
    // restores the style afterwards.
    if (target->isFullScreen()) {
        target->toggleFullScreen();
        return;
    }
    prepareWindowForFullscreen(*target);
    std::weak_ptr<AppWindow> weakTarget = target;
    after(0.05, [weakTarget](AppDelegate&) {
        if (auto w = weakTarget.lock()) w->toggleFullScreen();
    });
}

// Runs before the toggle, so observers hear "true" ahead of the actual change;
// windowDidEnterFullScreen posts it again and clears the flag.
void AppDelegate::prepareWindowForFullscreen(AppWindow& window) {
    isTransitioningToFullscreen = true;
    window.prepareForFullScreen();
    postFullscreenState(true);
}

void AppDelegate::windowDidBecomeMain(const std::shared_ptr<AppWindow>& window) {
    if (!window || !isContentWindow(*window)) return;
    std::weak_ptr<AppWindow> weakWindow = window;
    after(0.05, [weakWindow](AppDelegate& self) {
        // configureWindow tests the window again, since its standing may have changed during the
        // delay.
        if (auto w = weakWindow.lock()) self.configureWindow(*w);
    });
}

void AppDelegate::windowDidResignMain(const std::shared_ptr<AppWindow>& window) {
    if (window && isContentWindow(*window)) configureWindow(*window);
}

void AppDelegate::windowDidBecomeKey(const std::shared_ptr<AppWindow>& window) {
    if (!observingWindowEvents_ || !window) return;
    if (!isContentWindow(*window)) {
        logLine("🪟 Skipping non-content window " + describeWindow(*window));
        return;
    }
    configureWindow(*window);
    if (!isShowingUpdaterUI()) enforceOneWindow();
}

void AppDelegate::windowDidDeminiaturize(const std::shared_ptr<AppWindow>& window) {
    if (!observingWindowEvents_ || !window) return;
    std::weak_ptr<AppWindow> weakWindow = window;
    after(0.05, [weakWindow](AppDelegate& self) {
        if (auto w = weakWindow.lock()) self.configureWindowAsBorderless(*w);
    });
}

void AppDelegate::windowDidEnterFullScreen(const std::shared_ptr<AppWindow>&) {
    if (!observingWindowEvents_) return;
    isTransitioningToFullscreen = false;
    postFullscreenState(true);
}

void AppDelegate::windowDidExitFullScreen(const std::shared_ptr<AppWindow>& window) {
    if (!observingWindowEvents_) return;
    if (window) {
        std::weak_ptr<AppWindow> weakWindow = window;
        // The borderless style is refused in full screen, so it is put back only after the exit.
        // The "false" state below is posted without waiting for this step, and also when no window
        // is given.
        after(0.1, [weakWindow](AppDelegate& self) {
            if (auto w = weakWindow.lock()) {
                self.configureWindowAsBorderless(*w);
                w->refreshContent();
            }
        });
    }
    postFullscreenState(false);
}

}  // namespace ombrel::app
