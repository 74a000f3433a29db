/*
 * Joins the permission queue to the geolocation and notification handlers and routes web-view
 * events to them. Page messages arrive through the callbacks of sitePages(); navigation, closing
 * and a change of the page on show withdraw the questions left without their page. The store and
 * each service come from the environment, or from the shared instance where it names none.
 */
#include "ViewModels/SitePermissions/SitePermissionHub.h"

#include "Services/AudioPlaybackService.h"
#include "Services/SitePermissionStore.h"
#include "Services/WebNotificationService.h"
#include "Platform/Scheduler.h"
#include "Services/Webviews/WebViewRegistry.h"

namespace ombrel {

namespace {

SitePermissionStore& storeOf(SitePermissionStore* store) { return store ? *store : SitePermissionStore::shared(); }
WebNotificationService& notificationsOf(WebNotificationService* service) {
    return service ? *service : WebNotificationService::shared();
}

}  // namespace

// env_ has to be set before queue_, whose initializer reads the store from it. The handlers are
// made in the body because they are handed references to the finished queue.
SitePermissionHub::SitePermissionHub(Environment environment)
    : env_(std::move(environment)),
      queue_(storeOf(env_.store), [service = env_.notifications](const SitePermissionCapability& capability) {
          if (capability == SitePermissionCapability::notifications()) notificationsOf(service).ensureAuthorization();
      }) {
    geolocation_ = std::make_unique<GeolocationMessageHandler>(
        GeolocationMessageHandler::Host{env_.foregroundWebView}, store(), queue_,
        env_.geolocation ? *env_.geolocation : GeolocationService::shared());
    WebNotificationMessageHandler::Host notificationHost;
    notificationHost.foregroundWebView = env_.foregroundWebView;
    // Captures the address of the registry itself, not of the hub's member, so the registry has to
    // outlive the handler.
    notificationHost.webViewId = [registry = &env_.registry](const platform::WebView& view) {
        return registry->getWebViewId(view);
    };
    notifications_ = std::make_unique<WebNotificationMessageHandler>(std::move(notificationHost), store(), queue_,
                                                                     notificationsOf(env_.notifications));
    // A site already allowed to notify may do so from the first page on.
    for (const auto& entry : store().all(SitePermissionCapability::notifications()))
        if (entry.decision == SitePermissionDecision::granted) {
            // One granted site is enough: the call names no site, so the loop stops at the first.
            notificationsOf(env_.notifications).ensureAuthorization();
            break;
        }
}

SitePermissionStore& SitePermissionHub::store() const { return storeOf(env_.store); }

AudioPlaybackService& SitePermissionHub::audio() const {
    return env_.audio ? *env_.audio : AudioPlaybackService::shared();
}

// The callbacks capture the hub by raw pointer and are handed to the delegate, so each one goes
// through alive_.guard().
BrowserWebViewDelegate::SitePages SitePermissionHub::sitePages() {
    BrowserWebViewDelegate::SitePages pages;
    pages.webGeolocation = alive_.guard([this](const nlohmann::json& body, const std::string& host, platform::WebView& view) {
        geolocation_->handle(body, host, view);
    });
    pages.webNotification = alive_.guard([this](const nlohmann::json& body, const std::string& host,
                                                platform::WebView& view) { notifications_->handle(body, host, view); });
    pages.audioState = alive_.guard([this](bool playing, const std::string& frameKey, platform::WebView& view) {
        // A view outside the pool belongs to no site node.
        if (const auto id = env_.registry.getWebViewId(view)) audio().applyScriptReport(*id, frameKey, playing);
    });
    pages.navigationStarted = alive_.guard([this](platform::WebView& view) { navigationStarted(view); });
    return pages;
}

// The queue comes first: its resolvers run at once with "default", while the page's generation can
// still match. After pageLeft(), stillShows() would drop their answer to the page.
void SitePermissionHub::navigationStarted(platform::WebView& view) {
    queue_.withdraw(&view);
    geolocation_->pageLeft(view);
    if (const auto id = env_.registry.getWebViewId(view)) audio().clearFrames(*id);
}

void SitePermissionHub::webViewClosed(platform::WebView& view) {
    queue_.withdraw(&view);
    geolocation_->webViewClosed(view);
}

void SitePermissionHub::foregroundMayHaveChanged() {
    if (foregroundCheckPosted_ || !platform::Scheduler::hasMain()) return;
    // Several calls within one turn share a single check. The flag is cleared as the check begins,
    // so a change made during it posts another.
    foregroundCheckPosted_ = true;
    // On the next turn: the page on show changes in steps (the probe, the active entry).
    platform::Scheduler::main().post(alive_.guard([this] {
        foregroundCheckPosted_ = false;
        const auto shown = env_.foregroundWebView ? env_.foregroundWebView() : nullptr;
        // With nothing on show the questions stay and lastShown_ keeps its value, so coming back
        // to the same view does not count as opening its site.
        if (!shown) return;
        queue_.withdrawAllBut(shown.get());
        // Another page on show: the user opened its site.
        if (shown.get() == lastShown_) return;
        lastShown_ = shown.get();
        const auto url = shown->url();
        notifications_->siteOpened(SitePermissionStore::normalizedDomain(url ? url->host().value_or("") : ""));
    }));
}

}  // namespace ombrel
