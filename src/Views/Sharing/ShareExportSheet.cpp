/*
 * Shows a modal sheet that shares something either as a link or as a saved file, driven by a
 * `ShareExportModel`. Handlers pass the user's choices to the model and start its asynchronous
 * work; the model's change signals lead back to `render`, which sets every changing widget from
 * the model's current values. A published URL swaps the form for the success page. A saved file
 * instead closes the sheet once the model reports success. All ways out go through `dismiss`,
 * which tells the owner once.
 */
#include "Views/Sharing/ShareExportSheet.h"

#include "Views/Sharing/ShareFileChooser.h"

#include <glibmm/main.h>
#include <gtkmm/dialog.h>

#include <cstdio>

namespace ombrel::views {

namespace {

using Kind = app::ShareExportShown::Stage;

// Runs `then` after `task` has finished. Both are taken by value so that they live in the
// coroutine's frame while it is suspended; references could outlive the caller's temporaries.
platform::Task<void> runThen(platform::Task<void> task, std::function<void()> then) {
    co_await task;
    then();
}

}  // namespace

ShareExportSheet::ShareExportSheet(Gtk::Window& parent, app::ShareExportModel& model, std::function<void()> onDismiss)
    : model_(model), onDismiss_(std::move(onDismiss)) {
    set_title("Share");
    set_transient_for(parent);
    set_modal(true);
    set_resizable(false);
    set_default_size(520, -1);
    // Closing the window hides it instead of destroying it, so the object stays valid until its
    // owner lets go of it.
    set_hide_on_close(true);
    chooseFile = [this](const std::string& name, std::function<void(std::optional<std::filesystem::path>)> chosen) {
        defaultChooseFile(name, std::move(chosen));
    };

    card_.set_margin(24);
    card_.set_size_request(520, -1);
    title_.set_halign(Gtk::Align::START);
    title_.add_css_class("title-4");
    title_.set_wrap(true);
    subtitle_.set_halign(Gtk::Align::START);
    subtitle_.add_css_class("dim-label");
    card_.append(title_);
    card_.append(subtitle_);

    modeLabel_.set_halign(Gtk::Align::START);
    // Grouping makes the two choices exclusive, like radio buttons: turning one on turns the other
    // off.
    fileChoice_.set_group(linkChoice_);
    serviceNote_.set_text(app::ShareExportModel::noServiceText());
    serviceNote_.set_halign(Gtk::Align::START);
    serviceNote_.set_wrap(true);
    serviceNote_.set_margin_start(24);
    serviceNote_.add_css_class("dim-label");
    serviceNote_.add_css_class("caption");
    imagesToggle_.set_margin_start(16);
    sizeHint_.set_margin_start(16);
    sizeHint_.set_halign(Gtk::Align::START);
    sizeHint_.add_css_class("dim-label");
    sizeHint_.add_css_class("caption");
    form_.append(modeLabel_);
    form_.append(linkChoice_);
    form_.append(serviceNote_);
    form_.append(fileChoice_);
    leftOut_.set_halign(Gtk::Align::START);
    leftOut_.set_wrap(true);
    leftOut_.set_xalign(0);
    leftOut_.add_css_class("caption");
    form_.append(imagesToggle_);
    form_.append(sizeHint_);
    form_.append(leftOut_);

    auto* errorColumn = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    errorTitle_.set_halign(Gtk::Align::START);
    errorTitle_.add_css_class("heading");
    errorMessage_.set_halign(Gtk::Align::START);
    errorMessage_.set_wrap(true);
    errorMessage_.set_selectable(true);
    errorMessage_.add_css_class("caption");
    errorColumn->append(errorTitle_);
    errorColumn->append(errorMessage_);
    errorColumn->set_hexpand(true);
    errorIcon_.add_css_class("error");
    errorIcon_.set_valign(Gtk::Align::START);
    dismissError_.set_valign(Gtk::Align::START);
    errorBanner_.append(errorIcon_);
    errorBanner_.append(*errorColumn);
    errorBanner_.append(dismissError_);
    errorBanner_.add_css_class("card");
    errorBanner_.set_margin_top(4);
    form_.append(errorBanner_);

    // The spinner runs all the time; `render` shows or hides the row around it.
    spinner_.set_spinning(true);
    workingText_.add_css_class("dim-label");
    workingText_.add_css_class("caption");
    // The question a link share with local pages asks first, and what it would publish.
    confirmQuestion_.set_halign(Gtk::Align::START);
    confirmQuestion_.set_wrap(true);
    confirmList_.set_halign(Gtk::Align::START);
    confirmList_.set_wrap(true);
    confirmList_.add_css_class("dim-label");
    auto* confirmSpacer = Gtk::make_managed<Gtk::Box>();
    confirmSpacer->set_hexpand(true);
    confirmButtons_.append(*confirmSpacer);
    confirmButtons_.append(confirmSkip_);
    confirmButtons_.append(confirmPublish_);
    confirmPublish_.add_css_class("suggested-action");
    confirm_.append(confirmQuestion_);
    confirm_.append(confirmList_);
    confirm_.append(confirmButtons_);
    confirm_.add_css_class("card");
    form_.append(confirm_);
    working_.append(spinner_);
    working_.append(workingText_);
    form_.append(working_);
    card_.append(form_);

    shared_.set_halign(Gtk::Align::START);
    shared_.add_css_class("title-3");
    shared_.add_css_class("success");
    link_.set_selectable(true);
    link_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    link_.set_hexpand(true);
    link_.set_halign(Gtk::Align::START);
    auto* linkRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    linkRow->append(link_);
    linkRow->append(copy_);
    validity_.set_halign(Gtk::Align::START);
    validity_.add_css_class("dim-label");
    validity_.add_css_class("caption");
    auto* successButtons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    successButtons->append(preview_);
    successButtons->append(*spacer);
    successButtons->append(done_);
    success_.append(shared_);
    successNote_.set_halign(Gtk::Align::START);
    successNote_.set_wrap(true);
    success_.append(successNote_);
    success_.append(*linkRow);
    success_.append(validity_);
    success_.append(*successButtons);
    card_.append(success_);

    auto* buttonSpacer = Gtk::make_managed<Gtk::Box>();
    buttonSpacer->set_hexpand(true);
    action_.add_css_class("suggested-action");
    buttons_.append(*buttonSpacer);
    buttons_.append(cancel_);
    buttons_.append(action_);
    card_.append(buttons_);
    set_child(card_);

    // A switch between grouped choices emits toggled on both, once for the one turned off and once
    // for the one turned on. Acting only on the active one passes a single mode to the model.
    linkChoice_.signal_toggled().connect([this] {
        if (linkChoice_.get_active()) model_.chooseFileMode(false);
    });
    fileChoice_.signal_toggled().connect([this] {
        if (fileChoice_.get_active()) model_.chooseFileMode(true);
    });
    imagesToggle_.signal_toggled().connect([this] { model_.includeImages.setIfChanged(imagesToggle_.get_active()); });
    dismissError_.signal_clicked().connect([this] { model_.dismissError(); });
    action_.signal_clicked().connect([this] { runAction(); });
    // Both buttons answer the same pending question: true publishes the local pages along with the
    // share, false shares without them.
    confirmPublish_.signal_clicked().connect([this] { platform::spawn(model_.answerLocalPages(true)); });
    confirmSkip_.signal_clicked().connect([this] { platform::spawn(model_.answerLocalPages(false)); });
    cancel_.signal_clicked().connect([this] { dismiss(); });
    done_.signal_clicked().connect([this] { dismiss(); });
    preview_.signal_clicked().connect([this] {
        if (const auto& url = model_.publicURL.get(); url && onPreview) onPreview(*url);
        dismiss();
    });
    copy_.signal_clicked().connect([this] {
        const auto& url = model_.publicURL.get();
        if (!url) return;
        if (model_.copyToClipboard) model_.copyToClipboard(url->absoluteString());
        copied_ = true;
        render();
        // Stops an earlier timer so it cannot cut the new "Copied" text short. If the first copy
        // is at 0 s, the URL changes at 1 s and the user copies again at 1.5 s, the old timer
        // would reset the label at about 2 s; restarted, it lasts until about 3.5 s.
        copiedReset_.disconnect();
        copiedReset_ = Glib::signal_timeout().connect_seconds(
            [this] {
                copied_ = false;
                render();
                // Returning false ends the timeout after one run.
                return false;
            },
            2);
    });
    // The last argument, false, connects the handler ahead of the default one, so `dismiss` runs
    // first. Returning false then lets the normal close handling continue.
    signal_close_request().connect(
        [this] {
            dismiss();
            return false;
        },
        false);

    // The assignment has to come before the `push_back`, as it replaces the whole vector. The URL
    // gets a connection of its own because a new link must also reset the "Copied" text, which
    // belongs to the previous one.
    connections_ = model_.followShown([this] { render(); });
    connections_.push_back(model_.publicURL.changed().connect([this](const std::optional<Url>&) {
        copied_ = false;
        render();
    }));
    render();
}

// The timer and the model's signals call lambdas that hold `this`. The model is only referenced,
// not owned, and may live on, so the connections are cut before the sheet is gone.
ShareExportSheet::~ShareExportSheet() {
    copiedReset_.disconnect();
    for (auto& c : connections_) c.disconnect();
}

// Derives the whole display from the model and `copied_`, so it can run at any time and in any
// order with other updates. It changes nothing in the model except through the toggles it sets,
// and those only repeat values the model already has.
void ShareExportSheet::render() {
    const auto shown = model_.shown();
    const bool file = shown.fileMode;
    const bool hasService = model_.shareServiceAddress().has_value();
    title_.set_text(shown.title);
    subtitle_.set_text(shown.subtitle);
    subtitle_.set_visible(!shown.subtitle.empty());
    // The presence of a URL selects the page, not the stage. A success stage without a URL, as
    // after saving a file, leaves the form in place.
    const bool succeeded = model_.publicURL.get().has_value();
    form_.set_visible(!succeeded);
    success_.set_visible(succeeded);
    buttons_.set_visible(!succeeded);
    // Each toggle is touched only when it disagrees with the model. In file mode the link choice
    // goes off and the file choice on; the resulting signal hands the model the mode it is already
    // in.
    if (linkChoice_.get_active() != !file) linkChoice_.set_active(!file);
    if (fileChoice_.get_active() != file) fileChoice_.set_active(file);
    linkChoice_.set_sensitive(hasService);
    serviceNote_.set_visible(!hasService);
    imagesToggle_.set_visible(file);
    if (imagesToggle_.get_active() != model_.includeImages.get()) imagesToggle_.set_active(model_.includeImages.get());
    sizeHint_.set_visible(file);
    sizeHint_.set_text(shown.sizeText);
    leftOut_.set_text(shown.leftOutNote);
    leftOut_.set_visible(!shown.leftOutNote.empty());
    errorBanner_.set_visible(shown.stage == Kind::error);
    errorMessage_.set_text(shown.message);
    working_.set_visible(shown.stage == Kind::working);
    const bool asking = shown.stage == Kind::confirm;
    confirm_.set_visible(asking);
    if (asking) {
        confirmQuestion_.set_text(shown.message);
        std::string list;
        // Puts a line break before every name but the first: "Notes" and "Plan" become "• Notes",
        // a line break and "• Plan", with none at the end.
        for (const auto& name : model_.localPagesToPublish.get()) list += (list.empty() ? "" : "\n") + ("\u2022 " + name);
        confirmList_.set_text(list);
        confirmSkip_.set_label(model_.localPagesToPublish.get().size() == 1 ? "Share without it"
                                                                            : "Share without them");
    }
    action_.set_label(file ? "Save..." : "Share");
    // The button is off during work and while the question about local pages is open, so a second
    // share cannot be started over an unanswered one.
    action_.set_sensitive(shown.stage != Kind::working && !asking);
    // A link the service has not confirmed is not told as shared.
    const bool noted = shown.stage == Kind::success && !shown.message.empty();
    shared_.set_text(noted ? "Link created" : "Shared!");
    successNote_.set_text(noted ? shown.message : std::string());
    successNote_.set_visible(noted);
    if (succeeded) {
        link_.set_text(model_.publicURL.get()->absoluteString());
        copy_.set_label(copied_ ? "Copied" : "Copy");
        copy_.set_sensitive(!copied_);
        // Enter follows the visible page: it finishes the sheet once there is a link, and starts
        // the action before that.
        set_default_widget(done_);
    } else {
        set_default_widget(action_);
    }
}

// Reads the model again instead of relying on the button's state, so a call without a subject or
// during running work does nothing. A link share needs no follow-up here, since its outcome
// arrives through the followed signals and `render`.
void ShareExportSheet::runAction() {
    const auto shown = model_.shown();
    if (!shown.hasSubject || shown.stage == Kind::working) return;
    if (!shown.fileMode) {
        platform::spawn(model_.shareViaLink());
        return;
    }
    chooseFile(model_.proposedFileName(),
               alive_.guard([this](std::optional<std::filesystem::path> file) {
                   // No path means no file was chosen; the sheet stays open as it was.
                   if (!file) return;
                   platform::spawn(runThen(model_.saveAsFile(*file), alive_.guard([this] {
                                               // Closes only after a successful save. With any
                                               // other stage the sheet stays, so an error can be
                                               // read in the banner.
                                               if (model_.shown().stage == Kind::success) dismiss();
                                           })));
               }));
}

// Several paths can lead here for one closing, for example a button and then the close request.
// The flag is set before hiding the window and calling out, so a nested call returns at once. The
// owner's callback comes last, and nothing in this method touches the sheet after it.
void ShareExportSheet::dismiss() {
    if (dismissed_) return;
    dismissed_ = true;
    set_visible(false);
    if (onDismiss_) onDismiss_();
}

void ShareExportSheet::defaultChooseFile(const std::string& proposedName,
                                         std::function<void(std::optional<std::filesystem::path>)> chosen) {
    chooseShareFile(*this, proposedName, std::move(chosen));
}

}  // namespace ombrel::views
