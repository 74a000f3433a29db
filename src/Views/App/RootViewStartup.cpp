#include "Views/App/RootView.h"

#include "App/FirstPaintGate.h"
#include "ViewModels/BrowserViewModel.h"
#include "App/PageViewerModel.h"

#include <utility>

namespace ombrel::app {

void RootView::holdMapPaneUntil(FirstPaintGate& gate) {
    firstPagePaint_->onFirstFrame = [this, &gate] {
        // A link given at launch is being probed, or the last page of the history is
        // coming back; else nothing will paint a page soon.
        const bool loading = webView_ && webView_->isLoading() && webView_->url() &&
                             webView_->url()->scheme() != "about";
        const bool pageOnItsWay = loading || model_->pageViewer().isProbingOutsideAddress() ||
                                  viewModel_.currentSiteNode.get().has_value();
        gate.windowShowedFirstFrame(pageOnItsWay);
    };
    firstPagePaint_->onPagePainted = [&gate] { gate.firstPagePainted(); };
    holdMapPane(gate);
    // What the AI set-up starts at the first showing (a request to the provider, pinned
    // pages loading in their own web processes, the engine asked for every map's data)
    // would run beside the first page's load: it comes once that page has painted.
    if (!gate.isOpen()) {
        aiSetupHeldForFirstPage_ = true;
        gate.whenOpen(alive_.guard([this] {
            aiSetupHeldForFirstPage_ = false;
            if (std::exchange(aiSetupDueAtGate_, false)) model_->decideAISetupAtFirstShow();
        }));
    }
    // The start page is for coming back to: the page given at launch comes first, and
    // the map, which is on screen, before it.
    if (startPageWaiting_)
        gate.whenOpen(alive_.guard([this] {
            if (startPageWaiting_) loadStartPage();
        }));
}

void RootView::holdMapPane(FirstPaintGate& gate) {
    if (!canvas_ || gate.isOpen()) return;
    // The map's drawing is the costly part of the first frames on a software renderer
    // (each kind of drawing it uses is compiled on first use); the page comes first.
    mapPaneStandIn_ = std::make_unique<Gtk::Box>();
    mapPaneStandIn_->set_hexpand(true);
    mapPaneStandIn_->set_vexpand(true);
    panes_.set_start_child(*mapPaneStandIn_);
    gate.whenOpen(alive_.guard([this] {
        if (!mapPaneStandIn_) return;
        panes_.set_start_child(mapPane_);
        mapPaneStandIn_.reset();
        panes_.applyWidths();
    }));
}

}  // namespace ombrel::app
