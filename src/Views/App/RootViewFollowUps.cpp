#include "Views/App/RootView.h"

#include "Views/ViewStyle.h"

namespace ombrel::app {

namespace {
constexpr const char* kNoticeCss = R"CSS(
.ombrel-capsule-notice { font-size: 12px; font-weight: 500; padding: 8px 14px; border-radius: 999px;
    background: alpha(@theme_bg_color, 0.92); border: 1px solid alpha(gray, 0.25); margin-top: 52px; }
)CSS";
}  // namespace

/// The window's pieces that follow the root view's state beside the panes: the strip
/// under the map that says when the map is shown as of, the floating controls in the
/// map's top trailing corner while only the map shows, and the notice of an
/// unsupported translation at the top of the window.
void RootView::installFollowUpViews() {
    views::installStyleSheet(kNoticeCss);
    translateNotice_ = std::make_unique<Gtk::Label>("💬  This language pair isn't supported yet");
    translateNotice_->add_css_class("ombrel-capsule-notice");
    translateNotice_->set_halign(Gtk::Align::CENTER);
    translateNotice_->set_valign(Gtk::Align::START);
    translateNotice_->set_can_target(false);
    translateNotice_->set_visible(false);
    overlay_.add_overlay(*translateNotice_);
    if (!canvas_) return;
    timeline_ = std::make_unique<TimelineStrip>(*model_);
    mapColumn_.append(*timeline_);
    // The banner of a past instant stands over the bottom of the map, above the strip.
    mapPane_.add_overlay(timeline_->banner());
    timeline_->topicsOnView = [this] {
        showTimelineDateOnCanvas();
        return canvas_->state().visibleTopics().size();
    };
    mapControls_ = std::make_unique<MapOnlyControlStrip>(*model_);
    mapPane_.add_overlay(*mapControls_);
}

void RootView::renderFollowUpViews() {
    const auto& s = model_->state();
    if (translateNotice_) {
        translateNotice_->set_text("💬  " + (s.translateNoticeText.empty() ? std::string("This language pair isn't supported yet")
                                                                            : s.translateNoticeText));
        translateNotice_->set_visible(s.showTranslateUnsupportedNotice);
    }
    if (timeline_) timeline_->refresh();
    showTimelineDateOnCanvas();
    if (!mapControls_) return;
    // Once a site node is current the split layout's own map controls take over.
    const bool mapOnly = !viewModel_.currentSiteNode.get().has_value();
    mapControls_->set_visible(mapOnly);
    if (mapOnly) mapControls_->refresh();
}

void RootView::showTimelineDateOnCanvas() {
    if (!canvas_ || !timeline_) return;
    const auto& s = model_->state();
    // The map as it stood at a past instant (and the mini clock on Begin); the present
    // shows the live map.
    const std::optional<Date> wanted = s.isViewingPresent ? std::nullopt : std::optional<Date>(s.timelineDate);
    if (canvas_->state().viewingDate() != wanted) canvas_->state().setViewingDate(wanted);
    // Above the timeline, and the stack bar under it when that shows.
    int below = TimelineStrip::kHeight;
    if (stackBar_ && stackBar_->get_visible()) below += stackBar_->get_height();
    if (timeline_->banner().get_margin_bottom() != below) timeline_->banner().set_margin_bottom(below);
}

}  // namespace ombrel::app
