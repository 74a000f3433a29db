/*
 * Keeps two bounded lists, one of warm views and one of stashed images, each ordered from oldest
 * to newest and trimmed by the same helper. Views are keyed by address and paired with weak
 * handles, so an address is used as a view only after its handle locks. Parking moves a view into
 * the host and warms it, which may push the oldest warm view into hiding; `willDisplay` takes a
 * view out of that cycle before it is shown.
 */
#include "Services/Webviews/WebViewParkingLot.h"

#include <algorithm>

namespace ombrel {

namespace {

using platform::WebView;

/// Puts `webView` last (the newest) in `order`, with its weak handle in `handles`, then
/// drops the oldest beyond `cap` from both, handing each dropped one still alive to `dropped`.
template <typename Dropped>
void keepNewest(std::vector<const WebView*>& order, std::unordered_map<const WebView*, std::weak_ptr<WebView>>& handles,
                WebView& webView, std::size_t cap, Dropped dropped) {
    // Erasing first moves a known view to the end instead of listing it twice. With cap 3, adding
    // A to [A, B, C] gives [B, C, A] and drops nothing, while adding D gives [B, C, D] and drops
    // A.
    std::erase(order, &webView);
    order.push_back(&webView);
    handles[&webView] = webView.weak_from_this();
    while (order.size() > cap) {
        const WebView* oldest = order.front();
        order.erase(order.begin());
        const auto handle = handles.find(oldest);
        if (handle == handles.end()) continue;
        // The view may have been freed since it was listed; then it is only forgotten, without
        // calling `dropped`.
        const auto view = handle->second.lock();
        handles.erase(handle);
        if (view) dropped(*view);
    }
}

}  // namespace

WebViewParkingLot& WebViewParkingLot::shared() {
    static WebViewParkingLot* instance = new WebViewParkingLot();  // kept for the run
    return *instance;
}

WebViewParkingLot::WebViewHost* WebViewParkingLot::parkView() const {
    // The raw pointer is handed out only while the host's lifetime token exists, so a destroyed
    // host reads as null.
    return parkViewAlive_.expired() ? nullptr : parkView_;
}

void WebViewParkingLot::removeIdentity(std::vector<const WebView*>& list, const WebView* identity) {
    std::erase(list, identity);
}

void WebViewParkingLot::install(const void* window, const std::function<WebViewHost*()>& makeHost) {
    // A host that has left its window, or sits in another one, fails this test and is replaced. If
    // no new host can be made, the present one stays installed.
    if (WebViewHost* host = parkView(); host && host->window() && host->window() == window) return;
    if (!window || !makeHost) return;
    WebViewHost* host = makeHost();
    if (!host) return;
    // An earlier host is only forgotten; it stays where it was.
    parkView_ = host;
    parkViewAlive_ = host->lifetime();
}

void WebViewParkingLot::park(WebView& webView) {
    WebViewHost* host = parkView();
    if (!host || !host->window()) {
        webView.removeFromHost();
        return;
    }
    if (webView.host() == host) return;
    host->addWebView(webView);
    if (!webView.isCursorTrackingSuppressed()) webView.setCursorTrackingSuppressed(true);
    markWarm(webView);
}

void WebViewParkingLot::markWarm(WebView& webView) {
    webView.setHidden(false);
    keepNewest(warmOrder_, warmLookup_, webView, warmCap, [this](WebView& dropped) {
        WebViewHost* host = parkView();
        // A dropped view may have moved to another host since it was warmed. Hiding it there would
        // blank a view that is on screen.
        if (host && dropped.host() == host) dropped.setHidden(true);
    });
}

void WebViewParkingLot::willDisplay(WebView& webView) {
    // Once off the warm list, the view no longer takes up one of the warm places, and later
    // parking cannot push it out and hide it.
    removeIdentity(warmOrder_, &webView);
    warmLookup_.erase(&webView);
    webView.setHidden(false);
    if (webView.isCursorTrackingSuppressed()) webView.setCursorTrackingSuppressed(false);
}

void WebViewParkingLot::stashSnapshot(std::shared_ptr<WebViewImage> image, WebView& webView) {
    // Images of freed views are dropped here (their identity may stay listed).
    for (auto it = snapshots_.begin(); it != snapshots_.end();)
        it = it->second.owner.expired() ? snapshots_.erase(it) : std::next(it);

    // A second image for the same view replaces the first.
    snapshots_[&webView] = Stashed{webView.weak_from_this(), std::move(image)};
    // Images of freed views were removed above, so the callback has to deal only with views that
    // are still alive.
    keepNewest(snapshotLRU_, snapshotOwners_, webView, snapshotCap,
               [this](WebView& dropped) { snapshots_.erase(&dropped); });
}

std::shared_ptr<WebViewParkingLot::WebViewImage> WebViewParkingLot::takeStashedSnapshot(WebView& webView) {
    auto it = snapshots_.find(&webView);
    if (it == snapshots_.end()) return nullptr;
    auto owner = it->second.owner.lock();
    if (!owner || owner.get() != &webView) {
        // A freed view's image, under a reused address.
        snapshots_.erase(it);
        return nullptr;
    }
    auto image = std::move(it->second.image);
    snapshots_.erase(it);
    removeIdentity(snapshotLRU_, &webView);
    snapshotOwners_.erase(&webView);
    return image;
}

bool WebViewParkingLot::hasSnapshot(const WebView& webView) const {
    auto it = snapshots_.find(&webView);
    // The owner test keeps a new view at a reused address from claiming the image of a freed one.
    return it != snapshots_.end() && !it->second.owner.expired();
}

}  // namespace ombrel
