/*
 * Draws a capsule label whose text and visibility both come from the root state passed to
 * render().
 */
#include "Views/App/TranslateNotice.h"

#include "Views/ViewStyle.h"

#include <string>

namespace ombrel::app {

namespace {
constexpr const char* kNoticeCss = R"CSS(
.ombrel-capsule-notice { font-size: 12px; font-weight: 500; padding: 8px 14px; border-radius: 999px;
    background: alpha(@theme_bg_color, 0.92); border: 1px solid alpha(gray, 0.25); margin-top: 52px; }
)CSS";
constexpr const char* kDefaultText = "This language pair isn't supported yet";
}  // namespace

TranslateNotice::TranslateNotice() : Gtk::Label(std::string("💬  ") + kDefaultText) {
    views::installStyleSheet(kNoticeCss);
    add_css_class("ombrel-capsule-notice");
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::START);
    // Pointer events pass through the capsule to whatever lies under it.
    set_can_target(false);
    set_visible(false);
}

void TranslateNotice::render(const RootState& state) {
    // A translation that failed is told over the download that came before it.
    if (!state.showTranslateUnsupportedNotice && state.translateDownloadText) {
        set_text("⬇  " + *state.translateDownloadText);
        set_visible(true);
        return;
    }
    // Also reached when there is nothing to tell: with the flag false and no download text, the
    // label gets its text and is then hidden. With the flag true and an empty notice text, it
    // shows the default sentence.
    set_text("💬  " + (state.translateNoticeText.empty() ? std::string(kDefaultText) : state.translateNoticeText));
    set_visible(state.showTranslateUnsupportedNotice);
}

}  // namespace ombrel::app
