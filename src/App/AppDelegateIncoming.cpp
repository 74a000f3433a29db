/*
 * Turns files and links handed over from outside into notifications, and answers reopening,
 * activation and questions about the default-browser role. Both entry points turn text into a
 * `Url` and pass it to `routeIncoming`, which tries the share routes first, then posts an open
 * request or logs a refusal. The entry points differ in order: files bring the window forward
 * before they are routed, a link after.
 */
#include "App/AppDelegate.h"

#include "App/AppNotifications.h"
#include "Platform/DefaultBrowserRegistry.h"
#include "App/IncomingLinks.h"
#include "Platform/AppIdentity.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Sharing/ShareNotifications.h"

namespace ombrel::app {

using platform::logLine;
using platform::NotificationCenter;

namespace {

// Length is tested first, so an overlong link is reported by its limit alone. Otherwise only the
// scheme is logged, not the address.
void logRefused(const Url& url) {
    if (url.absoluteString().size() > kMaxIncomingLinkBytes) {
        logLine("⚠️ Refusing a link from outside longer than " + std::to_string(kMaxIncomingLinkBytes) + " bytes");
        return;
    }
    logLine("⚠️ Refusing to open a \"" + url.scheme() +
            "\" link from outside: only http, https, file and share links are opened");
}

}  // namespace

bool AppDelegate::tryRouteShareURL(const Url& url) {
    const auto decision = routeIncomingLink(url);
    auto& center = NotificationCenter::defaultCenter();
    switch (decision.route) {
        case IncomingRoute::shareFile:
            // The JSON part stays empty and the link travels in the `std::any`, so an observer has
            // to cast it back to its exact type.
            center.post(notifications::ombrelOpenShareFile, nlohmann::json::object(), std::any(*decision.url));
            return true;
        case IncomingRoute::shareLink:
            center.post(notifications::ombrelOpenShareURL, nlohmann::json::object(), std::any(*decision.url));
            return true;
        // Taken does not mean opened: true here stops the caller from treating the dropped link as
        // an ordinary address or logging a second refusal.
        case IncomingRoute::droppedShareLink:
            logLine("⚠️ Ignoring a share link whose id is not a plain token");
            return true;
        case IncomingRoute::openUrl:
        case IncomingRoute::refused:
            return false;
    }
    return false;
}

void AppDelegate::postOpenURL(const Url& url) {
    NotificationCenter::defaultCenter().post(notifications::openURL, {{"url", url.absoluteString()}});
}

// Everything that is not a share route: the page viewer for web and file
// addresses, nothing for other schemes.
void AppDelegate::routeIncoming(const Url& url, bool deferOpenURL) {
    if (tryRouteShareURL(url)) return;
    // False from `tryRouteShareURL` covers both an address to open and a refused one, so the route
    // is worked out again to tell them apart.
    if (routeIncomingLink(url).route != IncomingRoute::openUrl) {
        logRefused(url);
        return;
    }
    if (!deferOpenURL) {
        postOpenURL(url);
        return;
    }
    // The lambda copies `url` because the caller's object may be gone when the job runs. Only this
    // open request is deferred; share notifications were already posted above, whatever
    // `deferOpenURL` says.
    after(0, [url](AppDelegate& self) { self.postOpenURL(url); });
}

void AppDelegate::handleOpenDocuments(const std::vector<std::string>& items) {
    if (items.empty()) {
        logLine("⚠️ Failed to get file list from open documents event");
        return;
    }
    // A bad item is logged and skipped, and the ones after it are still opened. Logged positions
    // count from one, so `items[0]` appears as index 1.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto url = urlFromOpenItem(items[i]);
        if (!url && items[i].size() > kMaxIncomingLinkBytes) {
            logLine("⚠️ Ignoring an item from outside longer than " + std::to_string(kMaxIncomingLinkBytes) +
                    " bytes at index " + std::to_string(i + 1));
            continue;
        }
        if (!url) {
            logLine("⚠️ Could not extract file URL from descriptor at index " + std::to_string(i + 1) +
                    " (type: text)");
            continue;
        }
        logLine("📂 Received file to open: " + url->redactedForLog());
        platform_.activateIgnoringOtherApps();
        focusPrimaryWindow();
        routeIncoming(*url, true);
    }
}

void AppDelegate::handleURLEvent(const std::optional<std::string>& text) {
    // Tested before parsing, so an overlong text never reaches `Url::parse`. A text of exactly the
    // limit still passes.
    if (text && text->size() > kMaxIncomingLinkBytes) {
        logLine("⚠️ Ignoring a link from outside longer than " + std::to_string(kMaxIncomingLinkBytes) + " bytes");
        return;
    }
    // A missing text and one that does not parse both end as no value and share one log line.
    const auto url = text ? Url::parse(*text) : std::nullopt;
    if (!url) {
        logLine("⚠️ Failed to parse URL from event");
        return;
    }
    logLine("🔗 Received URL to open: " + url->redactedForLog());
    // The page starts loading before the window comes forward: at launch, showing the
    // window the first time sets up its renderer, and the load runs meanwhile.
    routeIncoming(*url, false);
    platform_.activateIgnoringOtherApps();
    focusPrimaryWindow();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows) {
        // `primaryWindow` is weak and may have expired; the first content window then stands in,
        // and with none at all nothing is shown.
        std::shared_ptr<AppWindow> window = primaryWindow.lock();
        if (!window) {
            const auto windows = contentWindows();
            if (!windows.empty()) window = windows.front();
        }
        if (window) {
            window->makeKeyAndOrderFront();
            configureWindow(*window);
        }
    }
    return true;
}

void AppDelegate::applicationDidBecomeActive() {
    // When the version test failed, the launch stopped at its alert with the windows hidden, so
    // they are not styled here.
    if (!osVersionOK) return;
    after(0.05, [](AppDelegate& self) {
        for (const auto& window : self.contentWindows()) self.configureWindow(*window);
    });
}

bool AppDelegate::isDefaultBrowser() {
    // Only the https handler is asked, so http plays no part in the answer. No registered handler
    // counts as not being the default.
    const auto handler = platform::DefaultBrowserRegistry::standard().defaultHandlerForScheme("https");
    return handler && *handler == ombrelDesktopId();
}

bool AppDelegate::shouldShowDefaultBrowserPrompt() {
    if (isDefaultBrowser()) {
        logLine("✅ Ombrel is already the default browser");
        return false;
    }
    // Read only after the role test, so a browser that already is the default logs that, even with
    // the prompt suppressed.
    if (platform::DefaultsStore::standard().boolValue("SuppressDefaultBrowserPrompt")) {
        logLine("🔇 Default browser prompt suppressed by user");
        return false;
    }
    return true;
}

DefaultBrowserOutcome AppDelegate::setAsDefaultBrowser() {
    // The desktop may refuse without a word: the outcome says what it did.
    return makeDefaultBrowser(platform::DefaultBrowserRegistry::standard(), ombrelDesktopId());
}

}  // namespace ombrel::app
