#include "App/Gtk/RootView.h"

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
    timeline_ = std::make_unique<TimelineStrip>(*content_);
    mapColumn_.append(*timeline_);
    mapControls_ = std::make_unique<MapOnlyControlStrip>(*content_);
    mapPane_.add_overlay(*mapControls_);
}

void RootView::renderFollowUpViews() {
    const auto& s = content_->state();
    if (translateNotice_) translateNotice_->set_visible(s.showTranslateUnsupportedNotice);
    if (timeline_) timeline_->refresh();
    if (!mapControls_) return;
    // Once a site node is current the split layout's own map controls take over.
    const bool mapOnly = !viewModel_.currentSiteNode.get().has_value();
    mapControls_->set_visible(mapOnly);
    if (mapOnly) mapControls_->refresh();
}

}  // namespace ombrel::app
