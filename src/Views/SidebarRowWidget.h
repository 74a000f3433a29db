#pragma once

#include "App/Sidebar/SidebarListModel.h"

#include <gdkmm/drop.h>
#include <gdkmm/contentprovider.h>
#include <gtkmm/dragsource.h>
#include <gtkmm/droptargetasync.h>
#include <gtkmm/widget.h>

#include "Views/FixedSizeWidget.h"
#include <pangomm/layout.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::views {

class SiteNodeListView;

/// One recycled row of the sidebar's list: draws the row bound to it (its background,
/// chevron, title, badge and buttons, all in one widget, so that binding it to another
/// row never changes its size) and carries its drag source, its drop target, its clicks,
/// its tooltips and its context menu. It keeps the bound row's identity only; every
/// action looks the row up in the list's current model.
class SidebarRowWidget : public FixedSizeWidget {
public:
    explicit SidebarRowWidget(SiteNodeListView& list);

    /// Shows row `position` of the list's model; redraws only when what it shows changed.
    void bind(std::size_t position);
    void unbind();
    const std::string& rowId() const { return rowId_; }
    /// Draws the row again (the selection, the live title or a drop mark changed).
    void redraw();

    /// The buttons a row may show, each drawn as its icon.
    enum class Control { none, chevron, pin, trailing };
    /// Where a row of `width` draws its parts (empty rectangles for parts not shown).
    struct Parts {
        Gdk::Rectangle chevron, title, badge, pin, trailing;
    };
    Parts parts(const sidebar::SidebarRow& row, int width, int height) const;
    /// The button under (x, y), if any is shown there.
    Control controlAt(double x, double y) const;

protected:
    int fixedSize(Gtk::Orientation orientation) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    const sidebar::SidebarRow* row() const;
    /// What the row shows, from the row and the list's state; the row redraws only when
    /// this changes.
    struct Look {
        sidebar::SidebarRow row;
        std::string title;
        bool selected = false;
        /// Where it stands among its neighbours decides where drop marks are drawn.
        bool firstOfItem = false;
        bool lastOfSection = false;
        bool operator==(const Look&) const = default;
    };
    Look lookOf(const sidebar::SidebarRow& row) const;
    void showTitle(const Look& look);
    std::string badgeText(const sidebar::SidebarRow& row) const;
    bool showsBadge(const sidebar::SidebarRow& row) const;

    void drawBackground(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const sidebar::SidebarRow& r, int width,
                        int height);
    void drawIcon(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const std::string& name, const Gdk::Rectangle& box,
                  const Gdk::RGBA& color, bool hovered);

    void setHovered(bool hovered);
    void setHoveredControl(Control control);
    void toggleCollapsed();
    void trailingClicked();
    void pinClicked();
    void clicked(unsigned button, int presses, double x, double y);
    bool tooltip(int x, int y, const Glib::RefPtr<Gtk::Tooltip>& tooltip);
    void setDragPreview(Gtk::DragSource& source);
    Glib::RefPtr<Gdk::ContentProvider> dragContent(double x, double y);
    std::string offeredType(const Glib::RefPtr<Gdk::Drop>& drop) const;
    Gdk::DragAction hover(const Glib::RefPtr<Gdk::Drop>& drop, double y);
    bool dropped(const Glib::RefPtr<Gdk::Drop>& drop, double y);

    SiteNodeListView& list_;
    Glib::RefPtr<Gtk::DropTargetAsync> drop_;
    std::string rowId_;
    /// Where the bound row was last found in the model (a hint: rows move).
    mutable std::size_t position_ = SIZE_MAX;
    std::optional<Look> look_;
    std::optional<std::vector<std::string>> dropFormats_;
    Glib::RefPtr<Pango::Layout> title_;
    Glib::RefPtr<Pango::Layout> badge_;
    /// The kind of row the title's font was set for.
    std::optional<sidebar::SidebarRow::Kind> titleFontKind_;
    std::string titleShown_;
    int titleWidth_ = -1;
    std::string badgeShown_;
    bool hovered_ = false;
    Control hoveredControl_ = Control::none;
    bool firstOfItem_ = false;
    bool lastOfSection_ = false;
    int itemIndex_ = -1;
};

}  // namespace ombrel::views
