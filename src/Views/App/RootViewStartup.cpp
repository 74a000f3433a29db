#include "Views/App/RootView.h"

#include "App/FirstPaintGate.h"
#include "App/MapPaneModel.h"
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
                                  model_->mapPane().currentSiteNodeId().has_value();
        gate.windowShowedFirstFrame(pageOnItsWay);
    };
    firstPagePaint_->onPagePainted = [&gate] { gate.firstPagePainted(); };
    if (map_) map_->holdUntil(gate);
    // What the AI set-up starts at the first showing (a request to the provider, pinned
    // pages loading in their own web processes, the engine asked for every map's data)
    // would run beside the first page's load: it comes once that page has painted.
    firstShowOffers_->holdAISetupUntil(gate);
    // The start page is for coming back to: the page given at launch comes first, and
    // the map, which is on screen, before it.
    if (startPageWaiting_)
        gate.whenOpen(alive_.guard([this] {
            if (startPageWaiting_) loadStartPage();
        }));
}

void RootView::buildMapPane() {
    if (!mapPaneWaits_) return;
    mapPaneWaits_ = false;
    // The pane takes the stand-in's place in the split layout as it is made.
    map_ = std::make_unique<MapPane>(*model_, panes_, *this);
    mapStandIn_.reset();
    wireMapPane();
    panes_.applyWidths();
    render();
}

void RootView::buildDeferredPartsWhenOpen(FirstPaintGate& gate) {
    // One part a job: the map pane first (it is on screen once the gate opens), then
    // the menus' items and the chat.
    if (mapPaneWaits_) gate.whenOpen(alive_.guard([this] { buildMapPane(); }));
    if (menuBar_ && !menuBar_->showsItems()) gate.whenOpen(alive_.guard([this] { menuBar_->showItems(); }));
    gate.whenOpen(alive_.guard([this] { chat(); }));
}

}  // namespace ombrel::app
