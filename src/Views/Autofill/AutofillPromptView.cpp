/*
 * Fills the popover with one of three states: a spinner, an empty message, or a header over a list
 * of rows. A request that differs from the last makes show() put up the spinner and spawn a load;
 * its result goes to showList, which turns to showEmpty when there are no choices. Each state
 * clears the box before building its own content. `generation_` numbers the requests so that a
 * late answer to an earlier one is dropped. Picks and the close button leave through `callbacks_`,
 * and the view never removes itself.
 */
#include "Views/Autofill/AutofillPromptView.h"

#include "Views/AccessibleName.h"
#include "Platform/Log.h"
#include "Views/ViewStyle.h"

#include <gtkmm/button.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>

namespace ombrel::views {

namespace {

namespace texts = AutofillPromptTexts;

// The hover look hangs on the `hovered` class that row() adds and removes. Rows have square
// corners, so the rounding comes from the popover clipping its children.
constexpr const char* kAutofillPromptCss = R"(
.ombrel-autofill-popover { background: @theme_base_color; border-radius: 8px;
                           box-shadow: 0 4px 8px rgba(0, 0, 0, 0.2); }
.ombrel-autofill-header { padding: 8px 12px; }
.ombrel-autofill-header-title { font-size: 12px; font-weight: 500; }
.ombrel-autofill-row { padding: 8px 12px; border-radius: 0; background: none; min-height: 0; }
.ombrel-autofill-row.hovered { background: alpha(gray, 0.1); }
.ombrel-autofill-row-title { font-size: 13px; font-weight: 500; }
.ombrel-autofill-row-detail { font-size: 11px; }
.ombrel-autofill-initial { background: alpha(@theme_selected_bg_color, 0.2); color: @theme_selected_bg_color; border-radius: 16px;
                           min-width: 32px; min-height: 32px; font-size: 14px; font-weight: 500; }
.ombrel-autofill-accent { color: @theme_selected_bg_color; }
.ombrel-autofill-small { font-size: 12px; }
.ombrel-autofill-hint { font-size: 11px; opacity: 0.7; }
.ombrel-autofill-mono { font-family: monospace; font-size: 11px; }
.ombrel-autofill-close { padding: 0; min-height: 0; min-width: 0; background: none; }
)";

// With `oneLine` a long value ends in an ellipsis instead of widening the popover; without it the
// caller decides about wrapping. The label is managed, so it belongs to the box it is appended to.
Gtk::Label* text(const std::string& value, std::initializer_list<const char*> classes, bool oneLine = true) {
    auto* label = Gtk::make_managed<Gtk::Label>(value);
    label->set_xalign(0);
    for (const auto* c : classes) label->add_css_class(c);
    if (oneLine) {
        label->set_single_line_mode(true);
        label->set_ellipsize(Pango::EllipsizeMode::END);
    }
    return label;
}

Gtk::Image* icon(const char* name, int size, bool accent) {
    auto* image = themeIcon(name);
    image->set_pixel_size(size);
    if (accent) image->add_css_class("ombrel-autofill-accent");
    return image;
}

/// One row: its leading element, a title over a detail, and an arrow that shows on hover.
Gtk::Button* row(Gtk::Widget& leading, const std::string& title, Gtk::Widget& detail, std::function<void()> onSelect) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("flat");
    button->add_css_class("ombrel-autofill-row");
    // A click keeps the keyboard in the page's field (its blur would take the panel down).
    button->set_focus_on_click(false);
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    content->append(leading);
    auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    lines->set_hexpand(true);
    lines->set_valign(Gtk::Align::CENTER);
    auto* titleText = text(title, {"ombrel-autofill-row-title"});
    lines->append(*titleText);
    // The button's child is a box rather than a label, so the button is labelled from the title
    // and detail inside it.
    accessible::labelWith(*button, *titleText, &detail);
    lines->append(detail);
    content->append(*lines);
    auto* arrow = icon("go-next-symbolic", 14, true);
    // Made transparent rather than hidden, so the arrow keeps its space and the title does not
    // shift or shorten when the pointer enters.
    arrow->set_opacity(0);
    content->append(*arrow);
    button->set_child(*content);
    auto motion = Gtk::EventControllerMotion::create();
    // The bare pointers hold because the button owns this controller and the arrow sits inside the
    // button.
    motion->signal_enter().connect([button, arrow](double, double) {
        button->add_css_class("hovered");
        arrow->set_opacity(1);
    });
    motion->signal_leave().connect([button, arrow] {
        button->remove_css_class("hovered");
        arrow->set_opacity(0);
    });
    button->add_controller(motion);
    button->signal_clicked().connect(std::move(onSelect));
    return button;
}

// Gives the icon the 32 pixel column that the initial's circle has in password rows, so a 16 or 20
// pixel icon leaves the titles at the same indent.
Gtk::Widget* leadingIcon(const char* name, int size) {
    auto* image = icon(name, size, true);
    image->set_size_request(32, -1);
    return image;
}

}  // namespace

AutofillPromptView::AutofillPromptView(Load load, Callbacks callbacks)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), load_(std::move(load)), callbacks_(std::move(callbacks)) {
    installStyleSheet(kAutofillPromptCss);
    set_name("autofill-popover");
    add_css_class("ombrel-autofill-popover");
    set_size_request(kWidth, -1);
    // Clips the children to the rounded corners; otherwise the hover background of the last row
    // would stick out square.
    set_overflow(Gtk::Overflow::HIDDEN);
    set_focusable(false);
}

AutofillPromptView::~AutofillPromptView() = default;

// Leaves `shown_` and `loading_` alone; the caller sets the state that goes with the new content.
void AutofillPromptView::clear() {
    views::removeChildren(*this);
}

void AutofillPromptView::show(const AutofillListRequest& request) {
    // A new kind of field or a new site makes a fresh list.
    if (shown_ == request) return;
    // Set before the load starts, so refreshes that repeat the request return above instead of
    // loading again. A failed load is covered too: the same request does not retry until another
    // has come between. showList and showEmpty read the kind from here.
    shown_ = request;
    // If passwords load as generation 1 and the focus moves to an address field, that request
    // becomes 2. When the first load ends, 1 no longer equals 2 and its list is dropped.
    const int generation = ++generation_;
    showLoading();
    // The token is tested first because `generation_` is a member, which must not be read once the
    // view is gone.
    auto fresh = [this, generation, alive = alive_.token()] { return !alive.expired() && generation == generation_; };
    // Kind and domain are copied, as `request` is a reference that may not last until the load
    // ends.
    platform::spawn([this, fresh, kind = request.kind, domain = request.domain]() -> platform::Task<void> {
        // A failed load shows the kind's empty message.
        try {
            // Inside the try, so an exception from starting the load is handled like one from
            // awaiting it.
            auto load = load_(kind, domain);
            const auto choices = co_await load;
            // Asked after the co_await, because the view can be destroyed or given a new request
            // while the load is suspended.
            if (fresh()) showList(choices);
        } catch (const std::exception& error) {
            // Logged for an outdated load as well; this line touches no member, so it can come
            // before the check.
            platform::logLine(std::string("🔑 AutofillPrompt: Error loading data: ") + error.what());
            if (fresh()) showEmpty();
        }
    });
}

void AutofillPromptView::showLoading() {
    clear();
    loading_ = true;
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    box->set_margin(10);
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_size_request(14, 14);
    spinner->start();
    box->append(*spinner);
    box->append(*text("Loading...", {"ombrel-autofill-small", "dim-label"}));
    append(*box);
}

// Reached both from an empty list and from a failed load, so the user sees the same message for
// either. Without a request it falls back to the passwords' wording and an empty domain.
void AutofillPromptView::showEmpty() {
    clear();
    loading_ = false;
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    box->set_margin(10);
    box->set_halign(Gtk::Align::FILL);
    const auto kind = shown_ ? shown_->kind : texts::ListKind::passwords;
    const std::string domain = shown_ ? shown_->domain : std::string();
    const char* symbol = kind == texts::ListKind::addresses ? "mark-location-symbolic"
                         : kind == texts::ListKind::cards   ? "dialog-warning-symbolic"
                                                            : "dialog-password-symbolic";
    auto* image = icon(symbol, 24, false);
    image->add_css_class("dim-label");
    box->append(*image);
    // The passwords' line is made from the domain; the other two are fixed.
    const std::string first = kind == texts::ListKind::addresses ? "No saved addresses"
                              : kind == texts::ListKind::cards   ? "No saved cards"
                                                                 : texts::emptyPasswords(domain);
    auto* line = text(first, {"ombrel-autofill-small", "dim-label"}, false);
    // text() aligns to the start, so the line is centred again here. The alignment places the text
    // as a block, while the justification centres its lines within that block once it wraps.
    line->set_xalign(0.5);
    line->set_justify(Gtk::Justification::CENTER);
    line->set_wrap(true);
    box->append(*line);
    if (kind == texts::ListKind::addresses) {
        auto* hint = text("Addresses you save will appear here", {"ombrel-autofill-hint", "dim-label"}, false);
        hint->set_xalign(0.5);
        box->append(*hint);
    }
    append(*box);
}

void AutofillPromptView::addHeader(const char* symbol, const char* title) {
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    header->add_css_class("ombrel-autofill-header");
    header->append(*icon(symbol, 12, true));
    auto* heading = text(title, {"ombrel-autofill-header-title", "dim-label"});
    // The heading takes the spare width and pushes the close button to the end of the header.
    heading->set_hexpand(true);
    header->append(*heading);
    auto* close = Gtk::make_managed<Gtk::Button>();
    makeCloseButton(*close, "Close", [this] {
        if (callbacks_.onDismiss) callbacks_.onDismiss();
    });
    close->add_css_class("ombrel-autofill-close");
    close->add_css_class("dim-label");
    // As with the rows, a click must not move the keyboard focus out of the page's field.
    close->set_focus_on_click(false);
    header->append(*close);
    append(*header);
    append(*Gtk::make_managed<Gtk::Separator>());
}

void AutofillPromptView::showList(const std::vector<AutofillChoice>& choices) {
    if (choices.empty()) return showEmpty();
    clear();
    loading_ = false;
    // The caller checked fresh() just before, so `shown_` is still the request these choices
    // answer and its kind fits them.
    switch (shown_ ? shown_->kind : texts::ListKind::passwords) {
        case texts::ListKind::passwords:
            addHeader("dialog-password-symbolic", "Saved Passwords");
            for (const auto& login : choices) {
                auto* initial = Gtk::make_managed<Gtk::Label>(login.initial);
                initial->add_css_class("ombrel-autofill-initial");
                initial->set_valign(Gtk::Align::CENTER);
                // The row captures the login by value, since `choices` belongs to the load's
                // coroutine and is gone by the time of a click.
                append(*row(*initial, login.title, *text(login.detail, {"ombrel-autofill-row-detail", "dim-label"}),
                            [this, login] {
                                // No onDismiss follows, unlike for cards and addresses: the
                                // credential callback that popover() installs dismisses the prompt
                                // itself.
                                if (callbacks_.onSelectCredential) callbacks_.onSelectCredential(login);
                            }));
            }
            break;
        case texts::ListKind::cards:
            addHeader("auth-smartcard-symbolic", "Saved Cards");
            for (const auto& card : choices) {
                // A card's detail is two labels side by side, the masked number in monospace and
                // then the card's detail text; row() accepts any widget in that place.
                auto* detail = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
                detail->append(*text(card.maskedNumber, {"ombrel-autofill-mono", "dim-label"}, false));
                detail->append(*text(card.detail, {"ombrel-autofill-row-detail", "dim-label"}, false));
                append(*row(*leadingIcon("auth-smartcard-symbolic", 20), card.title, *detail, [this, card] {
                    // `callbacks_` is read again after the pick, so this callback must not destroy
                    // the view on the spot. The ones popover() installs put both the fill and the
                    // dismissal off to the next turn.
                    if (callbacks_.onSelectCard) callbacks_.onSelectCard(card);
                    if (callbacks_.onDismiss) callbacks_.onDismiss();
                }));
            }
            break;
        case texts::ListKind::addresses:
            addHeader("mark-location-symbolic", "Saved Addresses");
            for (const auto& address : choices) {
                append(*row(*leadingIcon("mark-location-symbolic", 16), address.title,
                            *text(address.detail, {"ombrel-autofill-row-detail", "dim-label"}), [this, address] {
                                // The pick goes out before the dismissal, as for cards, and under
                                // the same condition that the view outlasts the first call.
                                if (callbacks_.onSelectAddress) callbacks_.onSelectAddress(address);
                                if (callbacks_.onDismiss) callbacks_.onDismiss();
                            }));
            }
            break;
    }
}

}  // namespace ombrel::views
