/*
 * Builds a floating card that puts one site's permission request to the user and hands the answer
 * to a callback. The wording and the symbol come from the copy made for the domain and capability.
 * Everything is laid out and wired in the constructor, and each button carries its own fixed
 * answer to `onDecision`.
 */
#include "Views/App/SitePermissionPromptView.h"

#include "Views/AfterClick.h"
#include "Views/AccessibleName.h"
#include "App/SitePermissionPromptCopy.h"
#include "App/Chrome/SymbolIcons.h"
#include "Views/ViewStyle.h"

#include <glibmm/main.h>

namespace ombrel::views {

SitePermissionPromptView::SitePermissionPromptView(
    const std::string& domain, const std::string& capability,
    std::function<void(std::optional<app::SitePermissionAnswer>)> onDecision)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 16) {
    const auto copy = app::SitePermissionPromptCopy::forRequest(domain, capability);
    set_name("site-permission-prompt");
    add_css_class("ombrel-card");
    floatAtTop(*this, 8, 400);
    symbol_.set_from_icon_name(chrome::iconNameForSymbol(copy.symbol));
    symbol_.set_pixel_size(20);
    symbol_.add_css_class("accent");
    append(symbol_);
    title_.set_text(copy.title);
    title_.add_css_class("heading");
    title_.set_xalign(0);
    title_.set_wrap(true);
    subtitle_.set_text(copy.subtitle);
    subtitle_.add_css_class("dim-label");
    subtitle_.add_css_class("caption");
    subtitle_.set_xalign(0);
    subtitle_.set_wrap(true);
    texts_.append(title_);
    texts_.append(subtitle_);
    // The texts take the spare width, which keeps the buttons at the far end of the card.
    texts_.set_hexpand(true);
    texts_.set_valign(Gtk::Align::CENTER);
    append(texts_);
    allow_.add_css_class("suggested-action");
    close_.set_icon_name(chrome::iconNameForSymbol("xmark"));
    close_.add_css_class("flat");
    close_.set_tooltip_text(app::kSitePermissionDismissTooltip);
    // The button shows only an icon, so assistive technology needs a name set here.
    views::accessible::setName(close_, views::accessible::actionName(app::kSitePermissionDismissTooltip));
    buttons_.set_valign(Gtk::Align::CENTER);
    buttons_.append(deny_);
    buttons_.append(allow_);
    buttons_.append(close_);
    append(buttons_);
    // The banner goes with its own answer: act on the next turn.
    auto answer = [onDecision](std::optional<app::SitePermissionAnswer> decision) {
        return [onDecision, decision] { views::afterClick([onDecision, decision] { onDecision(decision); }); };
    };
    // `answer` runs here, once per button, and returns the click handler. Callback and decision
    // are copied into it, so the deferred call reads nothing from the banner.
    deny_.signal_clicked().connect(answer(app::SitePermissionAnswer::denied));
    allow_.signal_clicked().connect(answer(app::SitePermissionAnswer::granted));
    // An empty optional lets the callback tell closing the banner from `denied`.
    close_.signal_clicked().connect(answer(std::nullopt));
}

}  // namespace ombrel::views
