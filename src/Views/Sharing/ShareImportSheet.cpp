/*
 * Fills the import card once from the model's description of the bundle, then runs at most one
 * import from it. Pressing Import starts a coroutine that waits for the model's task and then
 * closes the card, while Cancel and the window's close request go straight to the same dismiss().
 * The flags importing_ and dismissed_ keep the import and the dismiss callback from running twice.
 */
#include "Views/Sharing/ShareImportSheet.h"

namespace ombrel::views {

namespace {

// Takes both arguments by value so that they live in the coroutine's frame while it is suspended.
// The task's result is dropped: `then` runs after a true and a false alike.
platform::Task<void> importThen(platform::Task<bool> task, std::function<void()> then) {
    co_await task;
    then();
}

}  // namespace

ShareImportSheet::ShareImportSheet(Gtk::Window& parent, app::ShareSheetsModel& sharing,
                                   std::shared_ptr<const sharing::ShareBundle> bundle, std::function<void()> onDismiss)
    : sharing_(sharing), bundle_(std::move(bundle)), onDismiss_(std::move(onDismiss)) {
    const app::ShareImportCard shown = sharing_.importCard(*bundle_);
    topic_ = shown.topic;
    set_title("Import Share");
    set_transient_for(parent);
    set_modal(true);
    set_resizable(false);
    set_default_size(480, -1);
    set_hide_on_close(true);

    card_.set_margin(24);
    card_.set_size_request(480, -1);
    title_.set_text(shown.title);
    title_.set_halign(Gtk::Align::START);
    title_.set_wrap(true);
    title_.set_max_width_chars(48);
    // A long name takes three lines at most.
    title_.set_lines(3);
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    title_.add_css_class("title-4");
    subtitle_.set_text(shown.subtitle);
    subtitle_.set_halign(Gtk::Align::START);
    subtitle_.set_wrap(true);
    subtitle_.add_css_class("dim-label");
    card_.append(title_);
    card_.append(subtitle_);

    if (topic_) {
        placementLabel_.set_halign(Gtk::Align::START);
        currentMapChoice_.set_label(shown.currentMapChoice);
        newMapChoice_.set_label(shown.newMapChoice);
        // Grouping makes the two check buttons exclude each other, like radio buttons.
        newMapChoice_.set_group(currentMapChoice_);
        currentMapChoice_.set_active(true);
        for (auto* choice : {&currentMapChoice_, &newMapChoice_})
            if (auto* label = dynamic_cast<Gtk::Label*>(choice->get_child())) {
                label->set_ellipsize(Pango::EllipsizeMode::END);
                label->set_max_width_chars(48);
            }
        placement_.append(placementLabel_);
        placement_.append(currentMapChoice_);
        placement_.append(newMapChoice_);
        card_.append(placement_);
    } else {
        mapNote_.set_text(shown.mapNote);
        mapNote_.set_halign(Gtk::Align::START);
        mapNote_.add_css_class("dim-label");
        card_.append(mapNote_);
    }

    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    import_.add_css_class("suggested-action");
    spinner_.set_visible(false);
    buttons_.append(*spacer);
    buttons_.append(spinner_);
    buttons_.append(cancel_);
    buttons_.append(import_);
    card_.append(buttons_);
    set_child(card_);
    set_default_widget(import_);

    import_.signal_clicked().connect([this] { runImport(); });
    cancel_.signal_clicked().connect([this] { dismiss(); });
    // Connected ahead of the default handler. Returning false lets that handler run next, and it
    // hides the window because of set_hide_on_close().
    signal_close_request().connect(
        [this] {
            dismiss();
            return false;
        },
        false);
}

ShareImportSheet::~ShareImportSheet() = default;

void ShareImportSheet::runImport() {
    // A second press while the import runs does nothing.
    if (importing_ || dismissed_) return;
    importing_ = true;
    import_.set_sensitive(false);
    spinner_.set_visible(true);
    spinner_.set_spinning(true);
    // A shared map offers no placement, so topic_ keeps this false for it.
    const bool newMap = topic_ && newMapChoice_.get_active();
    // The import may outlast the card, so the callback that captures `this` goes through alive_.
    platform::spawn(importThen(sharing_.runImport(bundle_, newMap), alive_.guard([this] { dismiss(); })));
}

// The flag is set before hiding and before the callback, so a call that comes back here from
// either returns at once.
void ShareImportSheet::dismiss() {
    if (dismissed_) return;
    dismissed_ = true;
    set_visible(false);
    if (onDismiss_) onDismiss_();
}

}  // namespace ombrel::views
