#pragma once

#include "App/BrowserWindowModel.h"
#include "Platform/WebView.h"
#include "Views/Chrome/FindBarView.h"
#include "Views/Chrome/PreviewScreenshotOverlay.h"
#include "Views/Chrome/TLDROverlayView.h"
#include "Views/WebViewContainer.h"

#include <gtkmm/overlay.h>

#include <memory>
#include <vector>

namespace ombrel::app {

/// What lies over the page in the page viewer: the saved picture of a restored page
/// while it draws itself, the page's TL;DR card along the bottom edge, the veil over a
/// link's load, and the find bar over the page's top while the model says so (the bar
/// takes its own room above the page, so a match at the top of a short page is not
/// under it).
class PageOverlays {
public:
    PageOverlays(BrowserWindowModel& model, Gtk::Overlay& pageOverlay, WebViewContainer& pageViewer);
    ~PageOverlays();
    PageOverlays(const PageOverlays&) = delete;
    PageOverlays& operator=(const PageOverlays&) = delete;

    /// Opens the find bar over `webView` (or focuses the one open).
    void showFindBar(const platform::WebViewPtr& webView);
    void hideFindBar();
    /// Opens or closes the find bar as the model's state says (closing on a later turn:
    /// the bar's own handler may be running).
    void renderFindBar(const platform::WebViewPtr& webView);
    FindBarView* findBar() { return findBar_.get(); }
    PreviewScreenshotOverlay& preview() { return preview_; }
    TLDROverlayView& tldr() { return tldr_; }

private:
    BrowserWindowModel& model_;
    Gtk::Overlay& pageOverlay_;
    WebViewContainer& pageViewer_;
    PreviewScreenshotOverlay preview_;
    TLDROverlayView tldr_;
    std::unique_ptr<FindBarView> findBar_;
    sigc::connection findBarHide_;
    std::vector<sigc::connection> connections_;
};

}  // namespace ombrel::app
