#include "Views/App/MapPane.h"

#include "App/BrowserWindowModel.h"
#include "App/FirstPaintGate.h"
#include "App/MapPaneContent.h"
#include "App/MapPaneLayout.h"
#include "App/MapPaneModel.h"
#include "App/RootActions.h"
#include "App/SettingsStore.h"
#include "Views/App/MapOnlyControlStrip.h"
#include "Views/App/SplitLayoutPaned.h"
#include "Views/App/StackModeColumn.h"
#include "Views/App/TimelineStrip.h"
#include "Views/Chrome/StackBottomBar.h"
#include "Views/Nodes/MindmapNodeLayer.h"
#include "Views/Search/SearchOverlayHost.h"

#include <glibmm/main.h>
#include <gtkmm/gestureclick.h>

namespace ombrel::app {

MapPane::MapPane(BrowserWindowModel& model, SplitLayoutPaned& panes, Gtk::Window& window)
    : model_(model),
      panes_(panes),
      window_(window),
      canvas_(*model.mapPane().map(), &settingsStore(), positionStore_.store()),
      timeline_(std::make_unique<TimelineStrip>(model)),
      mapControls_(std::make_unique<MapOnlyControlStrip>(model)) {
    canvas_.set_hexpand(true);
    canvas_.set_vexpand(true);
    column_.append(canvas_);
    set_child(column_);
    panes_.set_start_child(*this);
    model_.mapPane().bindCanvas(canvas_.state(), canvas_.nodes().actions());
    installSearchDismissLayer();
    add_overlay(toolbar_);
    toolbar_.onActivate = [this](MapPaneControl control) { model_.mapPaneToolbarAction(control, layoutWidth()); };
    auto& pane = model_.mapPane();
    stackColumn_ = std::make_unique<StackModeColumn>(model_, *pane.map(), column_, [this] { return layoutWidth(); });
    const auto redraw = [weak = alive_.token(), this] {
        if (!weak.expired()) renderToolbar();
    };
    connections_.emplace_back(pane.currentSiteNodeChanged().connect([redraw](const auto&) { redraw(); }));
    connections_.emplace_back(model_.changed().connect(redraw));
    connections_.emplace_back(model_.siteNodeStepsChanged().connect(redraw));
    // The selected row of the site list shows the live page's title.
    connections_.emplace_back(pane.liveTitleChanged().connect(redraw));
    // The room the map pane has decides whether the full set shows.
    connections_.emplace_back(window_.property_default_width().signal_changed().connect(redraw));
    renderToolbar();

    column_.append(*timeline_);
    // The banner of a past instant stands over the bottom of the map, above the strip.
    add_overlay(timeline_->banner());
    timeline_->topicsOnView = [this] {
        showTimelineDateOnCanvas();
        return canvas_.state().visibleTopicCount();
    };
    add_overlay(*mapControls_);
    installStackBottomBar();
}

MapPane::~MapPane() {
    narrowSearchClose_.disconnect();
    alive_.reset();
    for (auto& connection : connections_) connection.disconnect();
}

void MapPane::installSearchDismissLayer() {
    // Over the map and under the toolbar: while the in-map search is open a click on the
    // map closes it instead of reaching the canvas.
    searchDismiss_.set_visible(false);
    auto dismissClick = Gtk::GestureClick::create();
    dismissClick->set_button(0);  // every button's press stays off the canvas; the primary one closes
    auto* click = dismissClick.get();
    dismissClick->signal_pressed().connect(
        [click](int, double, double) { click->set_state(Gtk::EventSequenceState::CLAIMED); });
    dismissClick->signal_released().connect([this, click](int, double, double) {
        if (click->get_current_button() == GDK_BUTTON_PRIMARY) model_.setMindmapSearching(false);
    });
    searchDismiss_.add_controller(dismissClick);
    add_overlay(searchDismiss_);
}

void MapPane::installStackBottomBar() {
    auto& pane = model_.mapPane();
    StackBottomBar::Hooks hooks;
    // Sound is not yet traced to the pages that play it: the speaker turn never comes.
    hooks.playingSiteNodeIds = [] { return std::vector<Uuid>{}; };
    hooks.onScrollToTop = [this] { model_.bumpStackScrollToTop(); };
    hooks.currentSiteNodeId = [&pane] { return pane.currentSiteNodeId(); };
    stackBar_ = std::make_unique<StackBottomBar>(*pane.map(), std::move(hooks));
    // The bar sits under the map (or the stack list in its place).
    column_.append(*stackBar_);
    const auto follow = [this](const std::optional<Uuid>& id) { stackBar_->setCurrentSiteNodeId(id); };
    follow(pane.currentSiteNodeId());
    connections_.push_back(pane.currentSiteNodeChanged().connect(follow));
    stackBar_->set_visible(layout().stackBarShown);
}

StackListPane& MapPane::stackList() { return stackColumn_->list(); }

PreloadedPinsDock& MapPane::pinsDock() { return stackColumn_->dock(); }

double MapPane::layoutWidth() const { return panes_.get_width() > 0 ? panes_.get_width() : window_.get_width(); }

bool MapPane::showsFullControls() const {
    const double width = layoutWidth();
    return width <= 0 || split_layout::widths(model_.state(), width).showsFullControls;
}

void MapPane::renderToolbar() {
    const auto items = model_.mapPaneToolbar(showsFullControls());
    toolbar_.show(items);
    // The hint taught when the viewer is first hidden points at the control that brings
    // it back (absent while the viewer shows).
    if (onReopenPageViewerControl) onReopenPageViewerControl(toolbar_.button(MapPaneControl::showPageView));
    const auto shown = layout(!items.empty());
    toolbar_.set_visible(shown.toolbarShown);
    stackColumn_->render(shown.stackMode);
    canvas_.set_visible(!shown.stackMode);
}

MapPaneLayout MapPane::layout(bool toolbarHasControls) const { return model_.mapPane().layout(toolbarHasControls); }

void MapPane::renderCanvas() { model_.mapPane().renderCanvas(canvas_.state()); }

void MapPane::render(SearchOverlayHost& search) {
    renderSearchLayers(search);
    timeline_->refresh();
    showTimelineDateOnCanvas();
    // Once a site node is current the split layout's own map controls take over.
    const auto shown = layout();
    mapControls_->set_visible(shown.mapOnlyControlsShown);
    if (shown.mapOnlyControlsShown) mapControls_->refresh();
    if (stackBar_->get_visible() != shown.stackBarShown) stackBar_->set_visible(shown.stackBarShown);
}

void MapPane::showMindmapSearch(SearchOverlayHost& search, bool shown) {
    if (shown && !search.mindmapSearch()) search.openMindmapSearch();
    if (!shown && search.mindmapSearch()) search.closeMindmapSearch();
}

void MapPane::renderSearchLayers(SearchOverlayHost& search) {
    const auto layers = map_pane_content::searchLayers(model_.state(), showsFullControls());
    searchDismiss_.set_visible(layers.dismissLayer);
    showMindmapSearch(search, layers.searchView);
    // A pane too narrow for the search closes it as soon as it opens.
    if (layers.narrowCloser && !narrowSearchClose_.connected())
        narrowSearchClose_ = Glib::signal_idle().connect([weak = alive_.token(), this] {
            if (!weak.expired()) model_.setMindmapSearching(false);
            return false;
        });
}

void MapPane::showTimelineDateOnCanvas() {
    const auto wanted = layout().viewingDate;
    if (canvas_.state().viewingDate() != wanted) canvas_.state().setViewingDate(wanted);
    // Above the timeline, and the stack bar under it when that shows.
    int below = TimelineStrip::kHeight;
    if (stackBar_ && stackBar_->get_visible()) below += stackBar_->get_height();
    if (timeline_->banner().get_margin_bottom() != below) timeline_->banner().set_margin_bottom(below);
}

void MapPane::holdUntil(FirstPaintGate& gate) {
    if (gate.isOpen()) return;
    // The map's drawing is the costly part of the first frames on a software renderer
    // (each kind of drawing it uses is compiled on first use); the page comes first.
    standIn_ = std::make_unique<Gtk::Box>();
    standIn_->set_hexpand(true);
    standIn_->set_vexpand(true);
    panes_.set_start_child(*standIn_);
    gate.whenOpen(alive_.guard([this] {
        if (!standIn_) return;
        panes_.set_start_child(*this);
        standIn_.reset();
        panes_.applyWidths();
    }));
}

}  // namespace ombrel::app
