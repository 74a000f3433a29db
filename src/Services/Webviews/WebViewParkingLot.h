#pragma once

#include "Platform/WebView.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ombrel {

/// Keeps the web views that are not on screen inside the content window, in an
/// invisible host, so their pages stay loaded and rendering: the three most recently
/// parked stay visible there (warm), the others are hidden (cold). Also keeps still
/// images of the last four pages replaced in the page viewer, to cover their return.
/// Holds no web view alive. Main thread only.
class WebViewParkingLot {
public:
    using WebView = platform::WebView;
    using WebViewHost = platform::WebViewHost;
    using WebViewImage = platform::WebViewImage;

    static WebViewParkingLot& shared();
    WebViewParkingLot() = default;
    WebViewParkingLot(const WebViewParkingLot&) = delete;
    WebViewParkingLot& operator=(const WebViewParkingLot&) = delete;

    static constexpr std::size_t warmCap = 3;
    static constexpr std::size_t snapshotCap = 4;

    /// Installs the host in `window` (a window identity). `makeHost` builds a host in
    /// that window when one is needed; a host already in this window is kept.
    void install(const void* window, const std::function<WebViewHost*()>& makeHost);
    /// Moves a web view into the host and marks it warm; without a host in a window
    /// the view is only detached.
    void park(WebView& webView);
    /// The view is about to be shown: it stops counting as warm and is made visible.
    void willDisplay(WebView& webView);
    void stashSnapshot(std::shared_ptr<WebViewImage> image, WebView& webView);
    /// Hands out the stashed image of the view once, and forgets it.
    std::shared_ptr<WebViewImage> takeStashedSnapshot(WebView& webView);

    /// The host, when it still exists.
    WebViewHost* parkView() const;
    /// Warm views, least recently warmed first (identities).
    const std::vector<const WebView*>& warmOrder() const { return warmOrder_; }
    /// Identities with a stashed image, least recently stashed first.
    const std::vector<const WebView*>& snapshotOrder() const { return snapshotLRU_; }
    bool hasSnapshot(const WebView& webView) const;

private:
    void markWarm(WebView& webView);
    static void removeIdentity(std::vector<const WebView*>& list, const WebView* identity);

    struct Stashed {
        std::weak_ptr<WebView> owner;
        std::shared_ptr<WebViewImage> image;
    };

    WebViewHost* parkView_ = nullptr;
    std::weak_ptr<const void> parkViewAlive_;
    std::unordered_map<const WebView*, Stashed> snapshots_;
    std::vector<const WebView*> snapshotLRU_;
    std::unordered_map<const WebView*, std::weak_ptr<WebView>> snapshotOwners_;
    std::vector<const WebView*> warmOrder_;
    std::unordered_map<const WebView*, std::weak_ptr<WebView>> warmLookup_;
};

}  // namespace ombrel
