#pragma once

#include <gtkmm/gesturedrag.h>
#include <gtkmm/paned.h>

namespace ombrel::app {

class RootActions;

/// The split layout: the map pane beside the page column. The divider's position is
/// never the paned's own: the layout asks `RootActions` for the map pane's width on
/// every change of the root view's state and of the window's width, and a drag of
/// the divider goes to the actions, which clamp, throttle and remember it.
class SplitLayoutPaned : public Gtk::Paned {
public:
    SplitLayoutPaned();
    ~SplitLayoutPaned() override;

    /// The actions the layout asks (none until the root view exists).
    void setActions(RootActions* actions);
    /// Listens for divider drags on `ancestor` (a widget holding this layout).
    void attachDividerDrag(Gtk::Widget& ancestor);
    /// Puts the divider where the actions say, for the current width.
    void applyWidths();
    bool isDraggingDivider() const { return dragging_; }

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void on_realize() override;
    void on_unrealize() override;

private:
    /// After the layout pass that gave the layout a new width.
    void widthChanged();
    static void onLayoutPassOver(GdkFrameClock* clock, gpointer self);

    RootActions* actions_ = nullptr;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    bool dragging_ = false;
    int lastWidth_ = 0;
    sigc::connection pendingApply_;
    bool widthChangePending_ = false;
    GdkFrameClock* clock_ = nullptr;
    gulong layoutHandler_ = 0;
};

}  // namespace ombrel::app
