#pragma once

#include "App/Chrome/FullscreenExitGripState.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/widget.h>

#include "Views/FixedSizeWidget.h"

#include <functional>

namespace ombrel {

/// The 20-point grip at the leading edge of a page viewer that fills the window: a
/// drag of it leaves the full width (`setPageViewerFullscreen(false)`, then
/// `onExitFullscreen`, at every movement of the drag), a click calls
/// `onOpenToStackView`. Three dots sit in the middle of the height above a band
/// `topInset` + 50 points high. While the hint is on it is tinted in the brand colour
/// (breathing when the hint came after the grip). The grip itself changes nothing; its
/// owner acts on the callbacks. It asks for frames only while it breathes.
class FullscreenExitGrip final : public views::FixedSizeWidget {
public:
    static constexpr int kWidth = 20;
    static constexpr double kTimelineHeight = 50;

    explicit FullscreenExitGrip(bool showTutorial = false);
    ~FullscreenExitGrip() override;

    /// The grip comes on screen afresh: no hover, and the hint as given, held still.
    void restart(bool showTutorial);
    void setTopInset(double inset);
    double topInset() const { return topInset_; }
    void setShowTutorial(bool show);
    const chrome::FullscreenExitGripState& state() const { return state_; }
    /// The tint drawn now.
    chrome::FullscreenExitGripState::Tint currentTint() const;

    std::function<void(bool)> setPageViewerFullscreen;
    std::function<void()> onExitFullscreen;
    std::function<void()> onOpenToStackView;

protected:
    int fixedSize(Gtk::Orientation orientation) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    double now() const;
    void followPulse();
    void act(chrome::FullscreenExitGripState::Step step);

    chrome::FullscreenExitGripState state_;
    double topInset_ = 0.0;
    guint tick_ = 0;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    Glib::RefPtr<Gtk::EventControllerMotion> motion_;
};

}  // namespace ombrel
