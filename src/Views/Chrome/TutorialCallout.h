#pragma once

#include "App/Chrome/ChromeGeometry.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/widget.h>

#include "Views/FixedSizeWidget.h"

#include <functional>
#include <optional>
#include <string>

namespace ombrel {

/// The one-time hint bubble: a line of text and a "Got it" button on a brand-green
/// bubble with a pointer on one edge (none on `trailing`). It keeps no state: its
/// owner shows it, keeps the hint's seen flag, and removes it when `onDismiss` runs.
/// It is always at its natural size: the text is never wrapped or cut.
class TutorialCallout final : public views::FixedSizeWidget {
public:
    TutorialCallout(const std::string& text, std::function<void()> onDismiss, chrome::CalloutEdge arrowEdge);
    ~TutorialCallout() override;

    const std::string& text() const { return text_; }
    chrome::CalloutEdge arrowEdge() const { return edge_; }
    Gtk::Button& gotItButton() { return button_; }
    /// Where the bubble and the pointer lie in the callout, for its natural size.
    chrome::chrome_geometry::CalloutLayout layout() const;
    /// The same before the pointer was slid along the bubble (`setPointerAt`).
    chrome::chrome_geometry::CalloutLayout naturalLayout() const;
    /// Slides the pointer along the bubble's edge to `x` (none: back where it belongs),
    /// for a bubble moved sideways to keep clear of a control.
    void setPointerAt(std::optional<double> x);
    /// Mirrors the callout left to right (its pointer at the other end of the bubble),
    /// for a control too near the window's left edge for the usual side.
    void setMirrored(bool mirrored);
    bool isMirrored() const { return mirrored_; }

protected:
    /// Its ideal size in both directions, whatever its container offers.
    int fixedSize(Gtk::Orientation orientation) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    std::string text_;
    std::function<void()> onDismiss_;
    chrome::CalloutEdge edge_;
    bool mirrored_ = false;
    std::optional<double> pointerAt_;
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label label_;
    Gtk::Button button_;
};

/// A circle in the brand colour that draws itself once round a control, from the top
/// clockwise in 0.8 s, then stays still. It never takes clicks: the control under it
/// keeps working. It asks for frames only while it is drawing.
class CrayonCircleOverlay final : public Gtk::Widget {
public:
    explicit CrayonCircleOverlay(double circleSize = 48, double lineWidth = 4, double drawProgress = 0);
    ~CrayonCircleOverlay() override;

    double drawProgress() const { return progress_; }
    bool isDrawing() const { return tick_ != 0; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void startDrawing();
    double circleSize_, lineWidth_, start_, progress_;
    std::optional<gint64> startedAt_;
    guint tick_ = 0;
};

}  // namespace ombrel
