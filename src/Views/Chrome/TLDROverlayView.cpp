/*
 * Shows a summary card with a header of controls above one of three sections: progress, setup
 * prompt or summary text. The setters and the font and copy actions change the state and then call
 * render, which asks card::look for the resulting look and applies it to the widgets. The font
 * size is not held here but read from the defaults store at each render. Refreshing and dismissing
 * are left to the owner through callbacks.
 */
#include "Views/Chrome/TLDROverlayView.h"

#include "Views/AccessibleName.h"

#include "App/AISetupRequest.h"
#include "App/SettingsStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Scheduler.h"
#include "Views/ViewStyle.h"

#include <nlohmann/json.hpp>

namespace ombrel {

namespace card = chrome::tldr_card;

namespace {

constexpr const char* kTLDRCss = R"CSS(
.ombrel-tldr { margin: 0 16px 8px 16px; padding: 16px; border-radius: 12px; background-color: @theme_base_color;
    box-shadow: 0 -2px 8px rgba(0, 0, 0, 0.15); }
.ombrel-tldr .ombrel-tldr-title { font-size: 14px; font-weight: 600; }
.ombrel-tldr button.flat { min-width: 0; min-height: 0; padding: 2px 4px; background: none; box-shadow: none; }
.ombrel-tldr button.flat { color: alpha(@theme_fg_color, 0.55); }
.ombrel-tldr button.flat:disabled { color: alpha(@theme_fg_color, 0.3); }
.ombrel-tldr .ombrel-tldr-decrease { font-size: 11px; font-weight: 500; }
.ombrel-tldr .ombrel-tldr-increase { font-size: 13px; font-weight: 500; }
.ombrel-tldr .ombrel-tldr-copied { color: #28a745; }
.ombrel-tldr .ombrel-tldr-secondary { color: alpha(@theme_fg_color, 0.55); font-size: 13px; }
.ombrel-tldr .ombrel-tldr-setup-text { color: alpha(@theme_fg_color, 0.55); font-size: 14px; }
.ombrel-tldr button.ombrel-tldr-setup { background-color: rgb(76, 140, 43); color: white; font-size: 13px;
    font-weight: 600; padding: 6px 16px; border-radius: 6px; border: none; box-shadow: none; }
)CSS";

}  // namespace

TLDROverlayView::TLDROverlayView() : Gtk::Box(Gtk::Orientation::VERTICAL, 8) {
    views::installStyleSheet(kTLDRCss);
    add_css_class("ombrel-tldr");
    set_valign(Gtk::Align::END);
    title_.add_css_class("ombrel-tldr-title");
    title_.set_hexpand(true);
    title_.set_xalign(0);
    header_.append(title_);
    for (auto* button : {&decrease_, &increase_}) {
        button->add_css_class("flat");
        button->set_focus_on_click(false);
        sizes_.append(*button);
    }
    decrease_.add_css_class("ombrel-tldr-decrease");
    increase_.add_css_class("ombrel-tldr-increase");
    tooltips_.push_back(std::make_unique<HoverTooltip>(decrease_, "Decrease font size"));
    tooltips_.push_back(std::make_unique<HoverTooltip>(increase_, "Increase font size"));
    views::accessible::setName(decrease_, "Decrease font size");
    views::accessible::setName(increase_, "Increase font size");
    // Each click steps from the stored size, not from the one last drawn, so a change made
    // elsewhere is taken into account.
    decrease_.signal_clicked().connect([this] { setFontSize(card::decreased(fontSize())); });
    increase_.signal_clicked().connect([this] { setFontSize(card::increased(fontSize())); });
    header_.append(sizes_);
    copyIcon_.set_from_icon_name("edit-copy-symbolic");
    copy_.set_child(copyIcon_);
    // No icon name is passed because copy_ already has copyIcon_ as its child; setting a name on
    // the button would replace that image, and render could no longer swap it for the check mark.
    header_.append(iconButton(copy_, nullptr, "Copy to clipboard"));
    header_.append(iconButton(refresh_, "view-refresh-symbolic", "Regenerate summary"));
    header_.append(iconButton(close_, "window-close-symbolic", "Close"));
    copy_.signal_clicked().connect([this] { copy(); });
    refresh_.signal_clicked().connect([this] {
        // The callback is looked up at the click, so it may be assigned after construction; while
        // it is empty the click does nothing.
        if (onRefresh) onRefresh();
    });
    close_.signal_clicked().connect([this] {
        if (onDismiss) onDismiss();
    });
    append(header_);

    spinner_.set_size_request(13, 13);
    progressText_.add_css_class("ombrel-tldr-secondary");
    progress_.append(spinner_);
    progress_.append(progressText_);
    append(progress_);

    setupText_.add_css_class("ombrel-tldr-setup-text");
    setupText_.set_wrap(true);
    setupText_.set_xalign(0);
    setUp_.add_css_class("ombrel-tldr-setup");
    setUp_.set_halign(Gtk::Align::START);
    setUp_.signal_clicked().connect([this] { setUpAI(); });
    setup_.append(setupText_);
    setup_.append(setUp_);
    append(setup_);

    summaryText_.set_wrap(true);
    summaryText_.set_xalign(0);
    summaryText_.set_selectable(true);
    // The summary is plain text: characters such as < and & must appear as they are and not be
    // parsed as Pango markup.
    summaryText_.set_use_markup(false);
    append(summaryText_);
    // Gives the sections their first visibility; until then all three would show at once.
    render();
}

TLDROverlayView::~TLDROverlayView() {
    // A pending "copied" timer finds its token expired after this. The tooltips go next, while the
    // buttons they were built on still exist.
    alive_.reset();
    tooltips_.clear();
}

// Applies the shared header button style and returns the same button, so the call can be nested in
// append. The tip serves as tooltip and accessible name alike.
Gtk::Button& TLDROverlayView::iconButton(Gtk::Button& button, const char* icon, const char* tip) {
    if (icon) button.set_icon_name(icon);
    button.add_css_class("flat");
    button.set_has_frame(false);
    button.set_focus_on_click(false);
    tooltips_.push_back(std::make_unique<HoverTooltip>(button, tip));
    views::accessible::setName(button, tip);
    return button;
}

void TLDROverlayView::setSummary(std::optional<std::string> summary) {
    summary_ = std::move(summary);
    render();
}

void TLDROverlayView::setLoading(bool loading) {
    isLoading_ = loading;
    render();
}

double TLDROverlayView::fontSize() const {
    auto& defaults = platform::DefaultsStore::standard();
    const auto stored = defaults.value(card::kFontSizeKey);
    // A missing value or one that is not a number gives the default. Whole numbers are accepted
    // too: a stored 15 is read as 15.0.
    return stored && stored->is_number() ? stored->get<double>() : card::kDefaultFontSize;
}

void TLDROverlayView::setFontSize(double size) {
    // Must come before render, which reads the size back from the store.
    platform::DefaultsStore::standard().set(card::kFontSizeKey, size);
    render();
}

void TLDROverlayView::copy() {
    // Without a summary there is nothing to copy, and dereferencing the empty optional would be
    // undefined.
    if (!summary_) return;
    get_clipboard()->set_text(*summary_);  // the whole string, as held
    showCopied_ = true;
    render();
    // The check mark goes back to the copy icon after kCopiedSeconds; the token covers a card that
    // is destroyed before then.
    platform::Scheduler::main().postDelayed(card::kCopiedSeconds, [this, alive = alive_.token()] {
        if (alive.expired()) return;
        showCopied_ = false;
        render();
    });
}

void TLDROverlayView::setUpAI() {
    app::requestAISetupWizard(app::settingsStore());
    // Dismissal comes last because the owner may destroy the card in this callback, so no member
    // is used after it.
    if (onDismiss) onDismiss();
}

void TLDROverlayView::render() {
    // Read once, so the enabled state of the size buttons and the size of the text below agree
    // within one pass.
    const double size = fontSize();
    look_ = card::look(summary_, isLoading_, size);
    decrease_.set_sensitive(look_.decreaseEnabled);
    increase_.set_sensitive(look_.increaseEnabled);
    copy_.set_sensitive(look_.copyEnabled);
    refresh_.set_sensitive(look_.refreshEnabled);
    copyIcon_.set_from_icon_name(showCopied_ ? "object-select-symbolic" : "edit-copy-symbolic");
    if (showCopied_) copy_.add_css_class("ombrel-tldr-copied");
    else copy_.remove_css_class("ombrel-tldr-copied");
    // The three sections are compared with the same content value, so at most one of them is
    // visible. The spinner runs only along with its section.
    progress_.set_visible(look_.content == chrome::TLDRContent::progress);
    spinner_.set_spinning(look_.content == chrome::TLDRContent::progress);
    setup_.set_visible(look_.content == chrome::TLDRContent::setup);
    summaryText_.set_visible(look_.content == chrome::TLDRContent::summary);
    // Only the section on show gets new text; a hidden label keeps its old one until it is needed
    // again.
    if (look_.content == chrome::TLDRContent::setup) setupText_.set_text(look_.text);
    if (look_.content == chrome::TLDRContent::summary) {
        summaryText_.set_text(look_.text);
        auto attributes = Pango::AttrList();
        // Pango counts sizes in units of 1/PANGO_SCALE, which is 1024, so 14 becomes 14336 and
        // 14.5 becomes 14848. An absolute size is in device units, not points, and does not grow
        // with the font resolution.
        auto font = Pango::Attribute::create_attr_size_absolute(static_cast<int>(size * PANGO_SCALE));
        attributes.insert(font);
        // Replaces the former list, so sizes do not pile up; an attribute without a set range
        // covers the whole text.
        summaryText_.set_attributes(attributes);
    }
}

}  // namespace ombrel
