/*
 * Opens a small popover near the resting pointer and takes it away again. The motion controller
 * and the view's unmap signal feed `state_`, which decides when to act and calls back into `show`
 * and `hide`. The last pointer position is kept on every movement, so the tooltip opens where the
 * pointer came to rest, not where it entered. `show` builds a new popover each time and `hide`
 * destroys it, so `panel_` is set only while a tooltip is open.
 */
#include "Views/Chrome/HoverTooltip.h"

#include <gtkmm/label.h>
#include <gtkmm/root.h>

#include "App/Chrome/ChromeGeometry.h"
#include "Views/AccessibleName.h"
#include "Views/ViewStyle.h"

namespace ombrel {

namespace {

constexpr const char* kHoverTooltipCss = R"CSS(
popover.ombrel-tooltip { padding: 0; margin: 0; }
popover.ombrel-tooltip > contents { padding: 4px 8px; border-radius: 4px; min-width: 0; min-height: 0;
    background-color: @theme_bg_color; box-shadow: 0 1px 2px rgba(0, 0, 0, 0.2); border: none; }
popover.ombrel-tooltip label { font-size: 11px; }
)CSS";

}  // namespace

HoverTooltip::HoverTooltip(Gtk::Widget& view, std::string text)
    : view_(view), text_(std::move(text)), state_(platform::Scheduler::main()) {
    views::installStyleSheet(kHoverTooltipCss);
    state_.show = [this] { show(); };
    state_.hide = [this] { hide(); };
    motion_ = Gtk::EventControllerMotion::create();
    motion_->signal_enter().connect([this](double x, double y) { pointerEntered(x, y); });
    motion_->signal_motion().connect([this](double x, double y) {
        pointerX_ = x;
        pointerY_ = y;
    });
    motion_->signal_leave().connect([this] { state_.pointerLeft(); });
    view_.add_controller(motion_);
    unmapped_ = view_.signal_unmap().connect([this] { state_.disappeared(); });
    // What the tooltip says, a screen reader reads as the view's description.
    views::accessible::setDescription(view_, text_);
}

// The view must still be alive here, since the popover is unparented and the controller removed
// from it. The state's callbacks are cleared first so that it cannot open another panel during
// teardown.
HoverTooltip::~HoverTooltip() {
    unmapped_.disconnect();
    state_.show = nullptr;
    state_.hide = nullptr;
    hide();
    view_.remove_controller(motion_);
}

void HoverTooltip::pointerEntered(double x, double y) {
    pointerX_ = x;
    pointerY_ = y;
    state_.pointerEntered();
}

void HoverTooltip::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    views::accessible::setDescription(view_, text_);
    // An open tooltip gets the new words in place, but its position is not worked out again until
    // the next `show`.
    if (panel_)
        if (auto* label = dynamic_cast<Gtk::Label*>(panel_->get_child())) label->set_text(text_);
}

void HoverTooltip::show() {
    // Closing any earlier panel first keeps at most one popover parented to the view, even when
    // this call then returns early.
    hide();
    auto* root = dynamic_cast<Gtk::Widget*>(view_.get_root());
    if (!root || !view_.get_mapped() || text_.empty()) return;
    auto panel = std::make_unique<Gtk::Popover>();
    panel->add_css_class("ombrel-tooltip");
    panel->set_autohide(false);
    panel->set_has_arrow(false);
    panel->set_can_focus(false);
    panel->set_can_target(false);
    auto* label = Gtk::make_managed<Gtk::Label>(text_);
    label->set_wrap(false);
    label->set_single_line_mode(true);
    panel->set_child(*label);
    int minimum = 0, width = 0, height = 0, baseline = 0;
    // The height is measured for the natural width just found, because a label's height can depend
    // on its width. The minimum and baseline results are discarded.
    label->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, width, baseline, baseline);
    label->measure(Gtk::Orientation::VERTICAL, width, minimum, height, baseline, baseline);
    const auto size = chrome::chrome_geometry::tooltipSize({double(width), double(height)});

    // The window's area in the view's coordinates is where the tooltip must stay.
    double left = 0, top = 0;
    // Maps the window's corner into view coordinates: for a view at 300, 10 in the window, this
    // gives -300, -10.
    if (!root->translate_coordinates(view_, 0, 0, left, top)) return;
    const chrome::ChromeRect visible{left, top, double(root->get_width()), double(root->get_height())};
    const auto origin = chrome::chrome_geometry::tooltipOrigin({pointerX_, pointerY_}, size, visible);
    // With the pointer at y 10 and the tooltip's top at 30, the tooltip is below. The 1 px target
    // then lies at y 29, so its lower edge meets the tooltip at 30.
    const bool below = origin.y > pointerY_;
    // The popover opens centred beside the rectangle it points to: a rectangle as wide
    // as the tooltip, touching the tooltip's top edge (below) or its bottom edge (above).
    const Gdk::Rectangle target(int(origin.x), int(below ? origin.y - 1 : origin.y + size.height), int(size.width), 1);
    panel->set_parent(view_);
    panel->set_position(below ? Gtk::PositionType::BOTTOM : Gtk::PositionType::TOP);
    panel->set_pointing_to(target);
    panel_ = std::move(panel);
    panel_->popup();
}

void HoverTooltip::hide() {
    if (!panel_) return;
    panel_->popdown();
    // `set_parent` ties the popover to the view outside normal child management, so it must be
    // unparented before it is destroyed.
    panel_->unparent();
    panel_.reset();
}

}  // namespace ombrel
