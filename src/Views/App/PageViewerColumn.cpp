/*
 * Stacks the title bar, the row of exit grip, trough and page, and a flat width probe, and keeps
 * them in step with the window model. The constructor wires everything once; after that render
 * copies the model's state into the widgets, while clicks and measured sizes go back to the model.
 * The trough is refreshed separately, by its own column model's changed signal. The settings pane
 * exists only while the state asks for it, and render creates or drops it.
 */
#include "Views/App/PageViewerColumn.h"

#include "Views/AccessibleName.h"
#include "Views/Settings/SettingsPane.h"

#include "App/PageViewerColumnLayout.h"
#include "App/PageViewerFrame.h"
#include "App/TroughColumnModel.h"
#include "App/SettingsStore.h"

#include <gdkmm/clipboard.h>
#include <glibmm/main.h>

namespace ombrel::app {

PageViewerColumn::PageViewerColumn(BrowserWindowModel& model, Gtk::Widget& viewer, bool besideMap,
                                   std::function<double()> layoutWidth)
    : Gtk::Box(Gtk::Orientation::VERTICAL), model_(model), besideMap_(besideMap) {
    pageOverlay_.set_child(viewer);
    pageOverlay_.set_vexpand(true);
    buildTitleBar();
    titleBarFrame_.set_child(titleBar_);
    // Laid over the title bar, the probe is given the bar's size without adding to it.
    titleBarFrame_.add_overlay(titleBarProbe_);
    append(titleBarFrame_);
    pageOverlay_.set_hexpand(true);
    pageRow_.append(pageOverlay_);  // the trough column goes before it
    append(pageRow_);
    // Both installers prepend to pageRow_, so the later one ends up first: grip, trough, page.
    installTrough();
    installFrame();  // the exit grip goes before the trough column
    // The width is asked for when the grip fires, not now, so it reflects the window's size at
    // that moment.
    exitGrip_.onOpenToStackView = [this, layoutWidth = std::move(layoutWidth)] {
        model_.openToStackView(layoutWidth());
    };
}

PageViewerColumn::~PageViewerColumn() {
    // Expiring the token comes first, so a handler that still runs during teardown returns early.
    // The probes' resize handlers are not in connections_ and rely on the token alone.
    alive_.reset();
    for (auto& connection : connections_) connection.disconnect();
}

void PageViewerColumn::buildTitleBar() {
    titleStrip_.set_content_height(6);
    titleStrip_.set_hexpand(true);
    // The colour is read at each drawing, so render only has to store a new one and queue a
    // redraw.
    titleStrip_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        cr->set_source_rgba(stripColor_.red, stripColor_.green, stripColor_.blue, stripColor_.alpha);
        cr->rectangle(0, 0, width, height);
        cr->fill();
    });
    close_.set_icon_name("window-close-symbolic");
    close_.add_css_class("circular");
    close_.add_css_class("flat");
    close_.set_tooltip_text("Hide Page View (Ctrl+/)");
    views::accessible::setName(close_, "Hide Page View");
    close_.set_valign(Gtk::Align::CENTER);
    close_.set_margin_start(8);
    close_.signal_clicked().connect([this] { model_.togglePageViewer(); });
    pageTitle_.set_ellipsize(Pango::EllipsizeMode::END);
    pageTitle_.set_single_line_mode(true);
    pageTitle_.set_hexpand(true);
    pageTitle_.set_margin_end(90);
    // The close button stands before the title in the row, so this margin is smaller than the one
    // at the end: 56 against 90.
    pageTitle_.set_margin_start(90 - 34);
    pageTitle_.add_css_class("ombrel-page-title");
    // With the strip's 6 the bar asks for at least 34, but the height used elsewhere is the one
    // the probe measures.
    titleRow_.set_size_request(-1, 28);
    titleRow_.append(close_);
    titleRow_.append(pageTitle_);
    titleBar_.add_css_class("ombrel-title-bar");
    titleBar_.append(titleStrip_);
    titleBar_.append(titleRow_);
}

void PageViewerColumn::installTrough() {
    trough_.set_visible(false);
    pageRow_.prepend(trough_);
    // The handlers below capture the model's object through this reference, not the local name, so
    // they stay valid after the method returns for as long as the model lives.
    auto& column = model_.troughColumn();
    trough_.onNavigateToRoot = [&column] { column.navigateToSiteRoot(); };
    trough_.onCopyLink = [this, &column] {
        // Without a link to copy, the clipboard keeps what it had.
        if (const auto link = column.linkToCopy()) get_clipboard()->set_text(*link);
    };
    trough_.onEditLink = [&column] { column.editLink(); };
    trough_.onShowAllPages = [&column] { column.showAllPages(); };
    trough_.onSelectPage = [&column](const Page& page) { column.selectPage(page); };
    trough_.onSelectRecentPage = [&column](const Page& page, const SiteNode& site) { column.selectRecentPage(page, site); };
    trough_.onToggleHeaderPin = [&column] { column.toggleHeaderPin(); };
    trough_.onTogglePin = [&column](Uuid pageId) { column.togglePin(pageId); };
    trough_.onUnpinOthers = [&column](Uuid pageId) { column.unpinOthers(pageId); };
    trough_.onLoadPinnedPage = [&column](const Page& page) { column.loadPinnedPage(page); };
    trough_.onToggleLoadOnStartup = [&column](const Page& page) { column.toggleLoadOnStartup(page); };
    trough_.onReorderPins = [&column](const std::vector<Uuid>& order) { column.reorderPins(order); };
    connections_.emplace_back(column.changed().connect([weak = alive_.token(), this] {
        if (!weak.expired()) renderTrough();
    }));
    // The signal reports later changes only, so the first contents are drawn here.
    renderTrough();
}

void PageViewerColumn::renderTrough() {
    auto& column = model_.troughColumn();
    const auto shown = column.contents();
    trough_.set_visible(shown.column != page_viewer_frame::SideColumn::none);
    // There are three cases: none only hides the trough and leaves its old contents, placeholder
    // shows it empty in the probing state, and trough goes on to fill it.
    if (shown.column != page_viewer_frame::SideColumn::trough) {
        if (shown.column == page_viewer_frame::SideColumn::placeholder) trough_.show(std::nullopt, {}, std::nullopt, true);
        return;
    }
    // Set before show, so the look and the items come from the same contents. The reference is
    // copied into the callback because `shown` ends with this method.
    trough_.pinnedLook = [&column, reference = shown.reference](const Page& page) {
        const auto look = column.pinLook(page, reference);
        // canUnpinOthers and canToggleStartup are not filled in here and leave this callback as
        // false.
        PageTroughTile::Pinned pinned;
        pinned.isActivePage = look.isActivePage;
        pinned.isLive = look.isLive;
        pinned.isPendingPin = look.isPendingPin;
        pinned.isPlayingAudio = look.isPlayingAudio;
        pinned.isLoadOnStartup = look.isLoadOnStartup;
        pinned.canLoad = look.canLoad;
        return pinned;
    };
    // Without a topic colour the trough keeps the one it had.
    if (shown.topicColor) trough_.setTopicColor(*shown.topicColor);
    trough_.setHeaderPinned(shown.headerPinned);
    trough_.show(shown.siteNode, shown.items, shown.activePageId, shown.probing);
}

void PageViewerColumn::installFrame() {
    // The title bar's height: the exit grip's dots are centred above a band that tall.
    titleBarProbe_.set_can_target(false);
    titleBarProbe_.signal_resize().connect([weak = alive_.token(), this](int, int height) {
        if (weak.expired()) return;
        // The grip moves at once only if the model's call returns true; render sets the inset from
        // the state anyway.
        if (model_.recordTitleBarHeight(height)) exitGrip_.setTopInset(height);
    });
    // The viewer's width, remembered while it shows so the page keeps it while hidden.
    viewerWidthProbe_.set_can_target(false);
    // With no height the probe takes no room. As a child of the outer box it measures the whole
    // column's width, grip and trough included, which matches the row that render later holds at a
    // width.
    viewerWidthProbe_.set_content_height(0);
    viewerWidthProbe_.set_hexpand(true);
    viewerWidthProbe_.signal_resize().connect([weak = alive_.token(), this](int width, int) {
        if (!weak.expired()) model_.recordViewerWidth(width);
    });
    append(viewerWidthProbe_);

    exitGrip_.set_visible(false);
    exitGrip_.setPageViewerFullscreen = [this](bool fullscreen) { model_.setPageViewerFullscreen(fullscreen); };
    exitGrip_.onExitFullscreen = [this] { model_.exitFullscreenFromGrip(); };
    pageRow_.prepend(exitGrip_);
}

void PageViewerColumn::render() {
    const auto& s = model_.state();
    const auto layout = pageViewerColumnLayout(s, besideMap_);
    set_visible(layout.columnShown);
    titleBarFrame_.set_visible(layout.titleBarShown);
    close_.set_visible(layout.closeShown);
    const auto title = model_.currentPageBarTitle();
    // Setting the text only when it differs spares the label a new layout on each render.
    if (pageTitle_.get_text().raw() != title) pageTitle_.set_text(title);
    const auto color = model_.titleStripColor();
    if (!(color == stripColor_)) {
        stripColor_ = color;
        titleStrip_.queue_draw();
    }
    renderSettings();
    // The settings stand in the place of the page viewer and its title bar.
    pageRow_.set_visible(layout.pageRowShown);
    // This must come before set_visible: the old visibility is what shows that the grip is just
    // appearing, so it restarts once and not on every render.
    if (layout.exitGripShown && !exitGrip_.get_visible()) exitGrip_.restart(s.showFullscreenArrowTutorial);
    exitGrip_.set_visible(layout.exitGripShown);
    exitGrip_.setTopInset(s.titleBarMeasuredHeight);
    exitGrip_.setShowTutorial(s.showFullscreenArrowTutorial);
    // The page keeps the width it had while the viewer is hidden.
    pageRow_.set_size_request(layout.heldPageWidth.value_or(-1), -1);
}

void PageViewerColumn::renderSettings() {
    const auto& s = model_.state();
    // The pointer itself records whether the pane is up, so rendering the same state twice neither
    // builds a second pane nor removes one twice.
    if (s.isShowingSettings && !settingsPane_) {
        settingsPane_ = std::make_unique<views::SettingsPane>(app::settingsStore(),
                                                              views::SettingsPane::programEnvironment(*this));
        settingsPane_->signalClose().connect([this] { model_.closeSettings(); });
        append(*settingsPane_);
    } else if (!s.isShowingSettings && settingsPane_) {
        remove(*settingsPane_);
        // A row's own button may have closed the pane: it goes once that click is over.
        std::shared_ptr<views::SettingsPane> gone(std::move(settingsPane_));
        Glib::signal_idle().connect_once([gone] {});
    }
    // Each new tick is handled once: with 2 stored and 3 in the state the pane scrolls, and later
    // renders with 3 leave the user's position alone. It runs after the pane is built, so a
    // request that opens the settings can scroll too. The tick is used up even when there is no
    // pane or section.
    if (s.settingsRequestTick != settingsTick_) {
        settingsTick_ = s.settingsRequestTick;
        if (settingsPane_ && s.scrollSettingsToSection) settingsPane_->scrollToSection(*s.scrollSettingsToSection);
    }
}

}  // namespace ombrel::app
