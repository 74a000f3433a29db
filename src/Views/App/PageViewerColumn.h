#pragma once

#include "App/BrowserWindowModel.h"
#include "Platform/LifetimeGuard.h"
#include "Views/App/PageTroughColumn.h"
#include "Views/Chrome/FullscreenExitGrip.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ombrel::views {
class SettingsPane;
}

namespace ombrel::app {

/// The page viewer's column, beside the map pane: the title bar (a strip in the
/// topic's colour, the control that hides the viewer, the page's title) over a row of
/// the grip that leaves a full-width viewer, the trough column and the page viewer
/// with what lies over it. The settings pane takes the row's and the title bar's place
/// while the model shows it. Two probes tell the model how high the title bar is and
/// how wide the viewer is. It shows the model's state and sends it its clicks. Main
/// thread only.
class PageViewerColumn final : public Gtk::Box {
public:
    /// `viewer`: the page viewer, laid in the page overlay. `besideMap`: the window has a
    /// map pane (only then the close control and the exit grip show, and the column
    /// hides with the viewer). `layoutWidth`: the width the split layout lays out in.
    PageViewerColumn(BrowserWindowModel& model, Gtk::Widget& viewer, bool besideMap, std::function<double()> layoutWidth);
    ~PageViewerColumn() override;
    PageViewerColumn(const PageViewerColumn&) = delete;
    PageViewerColumn& operator=(const PageViewerColumn&) = delete;

    /// Shows the model's state.
    void render();

    /// The page viewer with the find bar, the page's overlays and the chat's layers over it.
    Gtk::Overlay& pageOverlay() { return pageOverlay_; }
    /// Whether the viewer shows (the window's column is visible), and its title.
    bool isShowingPageViewer() const { return get_visible(); }
    std::string title() const { return pageTitle_.get_text(); }
    Gtk::Button& closeButton() { return close_; }
    /// The site header and trough beside the page (shown with the trough).
    PageTroughColumn& trough() { return trough_; }
    /// The grip at the leading edge of a page viewer that fills the window (shown only then).
    FullscreenExitGrip& exitGrip() { return exitGrip_; }
    /// The settings pane while it is shown, in the place of the page viewer.
    views::SettingsPane* settingsPane() const { return settingsPane_.get(); }

private:
    void buildTitleBar();
    void installTrough();
    void renderTrough();
    void installFrame();
    /// Shows the settings pane (a fresh one) or takes it away, as the state says.
    void renderSettings();

    BrowserWindowModel& model_;
    const bool besideMap_;
    Gtk::Overlay titleBarFrame_;  // the title bar with its height probe over it
    Gtk::Box titleBar_{Gtk::Orientation::VERTICAL};
    Gtk::DrawingArea titleStrip_;
    Gtk::Box titleRow_{Gtk::Orientation::HORIZONTAL};
    Gtk::Button close_;
    Gtk::Label pageTitle_;
    RgbaColor stripColor_ = BrowserWindowModel::ombrelBrand;
    Gtk::DrawingArea titleBarProbe_;
    Gtk::Box pageRow_{Gtk::Orientation::HORIZONTAL};  // the exit grip and the trough column beside the page
    Gtk::Overlay pageOverlay_;
    PageTroughColumn trough_;
    FullscreenExitGrip exitGrip_;
    Gtk::DrawingArea viewerWidthProbe_;
    std::unique_ptr<views::SettingsPane> settingsPane_;
    int settingsTick_ = 0;
    std::vector<sigc::connection> connections_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::app
