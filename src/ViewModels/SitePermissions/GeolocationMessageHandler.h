#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Scheduler.h"
#include "Platform/WebView.h"
#include "Services/GeolocationBridge.h"
#include "Services/GeolocationService.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ombrel {

class SitePermissionQueue;
class SitePermissionStore;

/// The browser's side of the pages' geolocation interface: whether a page may have a
/// position (the page on show only; the site's stored decision or the user's answer
/// to the banner), the location work that serves it, and every answer written back.
///
/// Answers reach only the web view, page and site that asked: each request is kept
/// under its web view, its site and the page's own id, so one page's ids never touch
/// another's; a page's requests end when it navigates or its web view closes; and an
/// answer is run only while the view still shows that site (the script checks the
/// page's own location before it calls the shim). Main thread only.
class GeolocationMessageHandler {
public:
    static constexpr double kOneShotBackstopSeconds = 30;

    struct Host {
        /// The web view on show: the probe while one runs, else the active web view.
        std::function<platform::WebViewPtr()> foregroundWebView;
    };

    GeolocationMessageHandler(Host host, SitePermissionStore& store, SitePermissionQueue& queue,
                              GeolocationService& service);
    ~GeolocationMessageHandler();

    /// One message of a page's shim; `host` is the asking view's own site.
    void handle(const nlohmann::json& body, const std::string& host, platform::WebView& view);
    /// The view starts another page, or closes: its watches and waiting requests end.
    void pageLeft(const platform::WebView& view);
    /// The view is gone: as `pageLeft`, and the view is forgotten.
    void webViewClosed(const platform::WebView& view);

    std::size_t activeWatchCount() const { return watches_.size(); }
    std::size_t pendingOneShotCount() const { return oneShots_.size(); }

    /// The reply `call` run only while the page is on `host` (its own location says so).
    static std::string forHost(const std::string& host, const std::string& call);

private:
    struct Asker {
        std::weak_ptr<platform::WebView> view;
        const platform::WebView* address = nullptr;
        std::uint64_t page = 0;  // the view's page generation when it asked
        std::string domain;
        std::string host;
        std::string requestId;
    };
    struct OneShot {
        Asker asker;
        platform::Scheduler::TimerId backstop = 0;
    };

    std::string keyOf(const platform::WebView& view, const std::string& domain, const std::string& requestId) const;
    std::uint64_t pageOf(const platform::WebView& view) const;
    GeolocationBridge::PermissionState permissionState(const std::string& domain) const;
    void begin(const Asker& asker, bool highAccuracy, bool isWatch);
    void emit(const GeolocationService::Result& result, const Asker& asker);
    void fail(const Asker& asker, int code, const std::string& message);
    void reply(const Asker& asker, const std::string& call);
    bool stillShows(const Asker& asker, platform::WebView& view) const;

    Host host_;
    SitePermissionStore& store_;
    SitePermissionQueue& queue_;
    GeolocationService& service_;
    std::map<std::string, OneShot> oneShots_;
    std::map<std::string, Asker> watches_;
    /// Each view's page generation: it moves on when the view leaves its page.
    std::map<const platform::WebView*, std::uint64_t> pages_;
    std::uint64_t nextPage_ = 1;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
