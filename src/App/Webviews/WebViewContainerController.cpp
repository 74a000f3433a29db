/*
 * Decides which web view a container shows and tells the surface how to show it. setWebView cuts
 * the old view's signals, attaches the new view, then parks the old one or stashes a picture of
 * it. Leaving a window sends the hosted views to the parking lot, and joining one brings the shown
 * view back through attach. observe turns fullscreen changes into raising or restoring the window.
 * Snapshots arrive later through callbacks, so these check that their view, and where needed the
 * controller and the request, still count.
 */
#include "App/Webviews/WebViewContainerController.h"

#include "Platform/Log.h"
#include "Services/Webviews/WebViewParkingLot.h"

namespace ombrel {

using platform::FullscreenState;
using platform::logLine;

WebViewContainerController::WebViewContainerController(WebViewContainerSurface& surface, WebViewParkingLot* parkingLot,
                                                       platform::Scheduler* scheduler)
    : surface_(surface), parkingLot_(parkingLot), scheduler_(scheduler) {}

WebViewContainerController::~WebViewContainerController() {
    // Both slots capture this, and the web view may have other owners and live on, so they must be
    // cut here.
    propertyConnection_.disconnect();
    terminatedConnection_.disconnect();
}

platform::Scheduler& WebViewContainerController::scheduler() const {
    // The fallback is looked up at each use, so constructing a controller without a scheduler does
    // not touch the main one.
    return scheduler_ ? *scheduler_ : platform::Scheduler::main();
}

WebViewParkingLot& WebViewContainerController::parkingLot() const {
    return parkingLot_ ? *parkingLot_ : WebViewParkingLot::shared();
}

void WebViewContainerController::setup(const platform::WebViewPtr& webView) {
    // setWebView clears the still image too, but not when it returns early for a null view; this
    // call covers that case.
    surface_.showBlockedImage(nullptr);
    setWebView(webView);
}

void WebViewContainerController::setWebView(const platform::WebViewPtr& next) {
    if (!next || next == webView_) return;
    // The overlay pictures the view being replaced, so it goes at once, without a fade. This must
    // come before attach, which may put up a picture for the new view.
    removeBridgeOverlay(false);
    platform::WebViewPtr old = webView_;
    // Cut before webView_ changes, so that a late fullscreen change of the old view cannot raise
    // or restore the window on behalf of the new one.
    propertyConnection_.disconnect();
    terminatedConnection_.disconnect();
    surface_.showBlockedImage(nullptr);

    webView_ = next;
    attach(*next);

    if (old) {
        // An old view that has already left this container's host is handed to the parking lot.
        if (old->host() != &surface_.viewHost()) {
            parkingLot().park(*old);
        } else {
            // It stays here, hidden; an image of it covers its return elsewhere.
            std::weak_ptr<platform::WebView> weakOld = old;
            // The callback may run after this controller is gone, so it captures the lot and a
            // weak view instead of this. The lot must outlive the pending snapshot.
            WebViewParkingLot* lot = &parkingLot();
            old->takeSnapshot([weakOld, lot](std::shared_ptr<platform::WebViewImage> image) {
                auto view = weakOld.lock();
                if (view && image) lot->stashSnapshot(std::move(image), *view);
            });
        }
    }
    observe(next);
    next->setHidden(false);
    // A new view starts unblocked, and a caller wanting it blocked must call setBlocked(true)
    // again. Clearing the flag also turns away a block snapshot still pending for the old view.
    isBlocked_ = false;
}

void WebViewContainerController::attach(platform::WebView& webView) {
    parkingLot().willDisplay(webView);
    // A view already in this host needs no move and no bridge image, only the visibility changes
    // below.
    if (webView.host() != &surface_.viewHost()) {
        surface_.viewHost().addWebView(webView);
        if (auto image = parkingLot().takeStashedSnapshot(webView)) {
            surface_.showBridgeOverlay(std::move(image));
            hasBridgeOverlay_ = true;
            // The picture stays for 0.25 s and then fades over 0.12 s, so the page is uncovered
            // after about 0.37 s.
            bridgeRemoval_ = platform::ScopedTimer(
                scheduler(), scheduler().postDelayed(kBridgeHoldSeconds, [this] { removeBridgeOverlay(true); }));
        }
    }
    webView.setHidden(false);
    // The replaced view may still sit in this host, so the others are hidden to leave just this
    // one visible.
    for (platform::WebView* other : surface_.viewHost().webViews())
        if (other != &webView) other->setHidden(true);
}

void WebViewContainerController::removeBridgeOverlay(bool fade) {
    // Cancelling first keeps the timer from firing after an early removal, when it could fade an
    // overlay put up later.
    bridgeRemoval_.cancel();
    if (!hasBridgeOverlay_) return;
    hasBridgeOverlay_ = false;
    if (fade) {
        surface_.fadeOutBridgeOverlay(kBridgeFadeSeconds);
    } else {
        surface_.removeBridgeOverlay();
    }
}

// Blocking finishes later: the live page stays visible until its snapshot arrives, then the still
// image goes up before the page is hidden, leaving no gap. Unblocking works in the reverse order.
void WebViewContainerController::setBlocked(bool blocked) {
    if (blocked == isBlocked_) return;
    isBlocked_ = blocked;
    if (blocked) {
        if (webView_) {
            const auto generation = ++blockGeneration_;
            std::weak_ptr<const int> alive = lifetime_;
            std::weak_ptr<platform::WebView> weakView = webView_;
            webView_->takeSnapshot([this, alive, generation, weakView](std::shared_ptr<platform::WebViewImage> image) {
                // The lifetime token is tested first because the other tests read members. Block,
                // unblock and block again gives generations 1, 2 and 3: the first snapshot carries
                // 1 and is dropped, although isBlocked_ is true again.
                if (alive.expired() || !isBlocked_ || generation != blockGeneration_) return;
                // A snapshot that yields no image still hides the page, so blocking does not
                // depend on having a picture.
                if (image) surface_.showBlockedImage(std::move(image));
                if (auto view = weakView.lock()) view->setHidden(true);
            });
        }
        surface_.setArrowCursor();
    } else {
        ++blockGeneration_;
        if (webView_) webView_->setHidden(false);
        surface_.showBlockedImage(nullptr);
    }
}

// Keeps pages from being laid out at almost no width. Going from 800 to 1 wide freezes them at
// 800; going on to 0 keeps that size, and widening to 300 lifts the freeze. A container already
// narrower than 2 is not frozen, since its size is not worth keeping.
void WebViewContainerController::willSetSize(Size size) {
    const Size current = surface_.boundsSize();
    if (size.width < kCollapsedWidth) {
        if (!isCollapsedFrozen_ && current.width >= kCollapsedWidth) {
            isCollapsedFrozen_ = true;
            lastExpandedSize_ = current;
            surface_.setFrozenSize(current);
        }
    } else if (isCollapsedFrozen_) {
        isCollapsedFrozen_ = false;
        surface_.setFrozenSize(std::nullopt);
    }
}

void WebViewContainerController::viewWillMoveToWindow(const void* window) {
    if (window) return;
    // A copy of the list, so that parking a view cannot disturb the loop. webView_ is left set,
    // which lets viewDidMoveToWindow fetch that view back.
    const auto views = surface_.viewHost().webViews();
    if (views.empty()) return;
    logLine("🪟 WebViewContainer: evacuating " + std::to_string(views.size()) +
            " webview(s) to parking lot (window detach)");
    for (platform::WebView* view : views) parkingLot().park(*view);
}

void WebViewContainerController::viewDidMoveToWindow() {
    // Nothing to do without a window or a shown view, or when the view never left this host.
    if (!surface_.viewHost().window() || !webView_ || webView_->host() == &surface_.viewHost()) return;
    attach(*webView_);
    logLine("🪟 WebViewContainer: re-adopted webview after window re-attach");
}

void WebViewContainerController::observe(const platform::WebViewPtr& webView) {
    observedFullscreen_ = webView->fullscreenState();
    // A raw pointer, because a shared one held in the view's own signal would keep the view alive.
    // webView_ owns the view while this connection stands.
    platform::WebView* view = webView.get();
    propertyConnection_ = webView->propertyChanged().connect([this, view](platform::WebViewProperty property) {
        if (property != platform::WebViewProperty::fullscreenState) return;
        // The signal names only the property, so the previous state has to be remembered here.
        const FullscreenState previous = observedFullscreen_;
        observedFullscreen_ = view->fullscreenState();
        fullscreenStateChanged(previous, observedFullscreen_);
    });
    terminatedConnection_ = webView->webProcessTerminated().connect([this] {
        // The page is gone and will not say it left fullscreen: give the window back.
        observedFullscreen_ = FullscreenState::notInFullscreen;
        if (!isWindowRaised_) return;
        logLine("📺 Web content process ended in fullscreen - restoring window");
        // With the process gone there is no page to run the style removal script in.
        restoreWindow(false);
    });
}

void WebViewContainerController::fullscreenStateChanged(FullscreenState from, FullscreenState to) {
    logLine("📺 Fullscreen state: " + std::to_string(static_cast<int>(from)) + " -> " +
            std::to_string(static_cast<int>(to)));
    // States other than the two handled below are logged and otherwise ignored.
    if (!surface_.viewHost().window() || !webView_) return;
    if (to == FullscreenState::inFullscreen) {
        logLine("📺 WebKit entered fullscreen - raising our window above it");
        auto placement = surface_.coverScreenWithWindow();
        // With no screen to cover, nothing is saved, the window does not count as raised and the
        // page keeps its style.
        if (!placement) return;
        savedPlacement_ = placement;
        isWindowRaised_ = true;
        webView_->evaluateJavaScript(kFullscreenStyleScript);
        logLine("📺 Window raised to level fullscreen, frame: " + std::to_string(static_cast<int>(placement->width)) +
                "x" + std::to_string(static_cast<int>(placement->height)) + " restored on exit");
    } else if (to == FullscreenState::notInFullscreen && from != FullscreenState::notInFullscreen) {
        logLine("📺 WebKit exited fullscreen - restoring window");
        restoreWindow(true);
    }
}

void WebViewContainerController::restoreWindow(bool pageAlive) {
    if (pageAlive && webView_) webView_->evaluateJavaScript(kFullscreenStyleRemovalScript);
    surface_.restoreWindow(savedPlacement_);
    // Cleared so that a later restore cannot reuse this placement.
    savedPlacement_.reset();
    isWindowRaised_ = false;
    logLine("📺 Window restored");
}

}  // namespace ombrel
