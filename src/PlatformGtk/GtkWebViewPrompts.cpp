/*
 * Asks the user about what a page wants to do, through GTK dialogs, and passes the choice to the
 * caller's callback; it also hands links, files and folders to other applications. The message
 * prompts share one path: makeDialog builds and stores a dialog, the caller connects the response
 * and presents it, and the response handler calls finish before the callback. The calls return
 * while the dialog is still open, so the answer comes later from the main loop. File choosing
 * keeps its own single chooser instead. Callbacks that may outlive the object check lifetime_
 * before touching its members.
 */
#include "PlatformGtk/GtkWebViewPrompts.h"

#include "Platform/FileLauncher.h"

#include "PlatformGtk/AppLaunch.h"

#include <giomm/dbusproxy.h>
#include <giomm/file.h>
#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/messagedialog.h>

namespace ombrel::platform::gtk {

namespace {

// Null when the default application is missing or not a GTK one, or when none of its windows is
// active; the dialogs then open without a parent.
Gtk::Window* activeWindow() {
    auto app = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
    return app ? app->get_active_window() : nullptr;
}

}  // namespace

GtkWebViewPrompts::GtkWebViewPrompts() = default;
GtkWebViewPrompts::~GtkWebViewPrompts() = default;

// The newest dialog still held. One just answered stays in the list, hidden, until the idle
// callback of finish runs, so it can still be returned here.
Gtk::MessageDialog* GtkWebViewPrompts::currentDialog() const { return dialogs_.empty() ? nullptr : dialogs_.back().get(); }

// The returned reference survives later prompts: the list owns pointers, so adding another dialog
// does not move this one.
Gtk::MessageDialog& GtkWebViewPrompts::makeDialog(const std::string& message, const std::string& detail,
                                                  bool withCancel, const std::string& okLabel) {
    // The false turns markup off, so a "<b>" in a page's text is shown as typed; the last true
    // makes the dialog modal.
    auto dialog = std::make_unique<Gtk::MessageDialog>(message, false, Gtk::MessageType::QUESTION,
                                                       Gtk::ButtonsType::NONE, true);
    if (auto* parent = activeWindow()) dialog->set_transient_for(*parent);
    if (!detail.empty()) dialog->set_secondary_text(detail);
    if (withCancel) dialog->add_button("Cancel", Gtk::ResponseType::CANCEL);
    dialog->add_button(okLabel, Gtk::ResponseType::OK);
    dialog->set_default_response(Gtk::ResponseType::OK);
    dialogs_.push_back(std::move(dialog));
    return *dialogs_.back();
}

void GtkWebViewPrompts::finish(Gtk::MessageDialog* dialog) {
    dialog->set_visible(false);
    std::weak_ptr<const int> alive = lifetime_;
    // Freed on the next turn: the dialog is still inside its own response signal.
    Glib::signal_idle().connect_once([this, alive, dialog] {
        if (alive.expired()) return;
        // Matched by address, not taken from the end: the callback that ran after finish may
        // already have added a newer dialog.
        std::erase_if(dialogs_, [&](const auto& d) { return d.get() == dialog; });
    });
}

void GtkWebViewPrompts::confirmOpenExternal(const Url& url, std::function<void(bool)> decide) {
    auto& dialog = makeDialog("Open this link in another application?",
                              "The page wants to open “" + url.scheme() + ":” with the application that handles it.",
                              true, "Open");
    // Replaces the OK default from makeDialog, so pressing Enter at once refuses.
    dialog.set_default_response(Gtk::ResponseType::CANCEL);
    dialog.signal_response().connect([this, d = &dialog, decide = std::move(decide)](int response) {
        finish(d);
        // Closing the dialog by other means gives a response that is not OK either, and so counts
        // as a refusal.
        decide(response == Gtk::ResponseType::OK);
    });
    dialog.present();
}

// Opens at once without asking; confirmOpenExternal only reports the choice and opens nothing
// itself.
void GtkWebViewPrompts::openExternal(const Url& url) { openInDefaultApp(url.absoluteString()); }

void GtkWebViewPrompts::runJavaScriptDialog(const JavaScriptDialog& request, const std::string& host,
                                            std::function<void(JavaScriptDialogAnswer)> answer) {
    using Kind = JavaScriptDialog::Kind;
    const std::string title = request.kind == Kind::beforeUnload ? "Leave this page?" : "The page at " + host + " says:";
    const bool withCancel = request.kind != Kind::alert;
    auto& dialog = makeDialog(title, request.message, withCancel, request.kind == Kind::beforeUnload ? "Leave" : "OK");
    Gtk::Entry* entry = nullptr;
    if (request.kind == Kind::prompt) {
        entry = Gtk::make_managed<Gtk::Entry>();
        entry->set_text(request.defaultText);
        // Enter in the field triggers the default response, which makeDialog set to OK.
        entry->set_activates_default(true);
        dialog.get_message_area()->append(*entry);
    }
    Gtk::CheckButton* stop = nullptr;
    if (request.offersToStop) {
        stop = Gtk::make_managed<Gtk::CheckButton>("Don't let this page show more dialogs");
        dialog.get_message_area()->append(*stop);
    }
    // The raw entry and stop pointers stay valid here because the dialog owns both widgets and is
    // not freed before the next idle turn.
    dialog.signal_response().connect([this, d = &dialog, entry, stop, answer = std::move(answer)](int response) {
        JavaScriptDialogAnswer result;
        result.confirmed = response == Gtk::ResponseType::OK;
        // Set only on OK, so a cancelled prompt leaves the text untouched, while OK on an empty
        // field assigns an empty string.
        if (entry && result.confirmed) result.text = entry->get_text();
        // Counts with either button: ticking the box and then cancelling still stops further
        // dialogs.
        result.stopDialogs = stop && stop->get_active();
        finish(d);
        answer(result);
    });
    dialog.present();
}

void GtkWebViewPrompts::askMediaCapture(const MediaCaptureRequest& request, const std::string& host,
                                        std::function<void(bool)> decide) {
    const char* what = request.kind == MediaCaptureRequest::Kind::camera       ? "your camera"
                       : request.kind == MediaCaptureRequest::Kind::microphone ? "your microphone"
                                                                               : "your camera and microphone";
    auto& dialog = makeDialog("Allow “" + host + "” to use " + what + "?", "", true, "Allow");
    dialog.set_default_response(Gtk::ResponseType::CANCEL);
    dialog.signal_response().connect([this, d = &dialog, decide = std::move(decide)](int response) {
        finish(d);
        decide(response == Gtk::ResponseType::OK);
    });
    dialog.present();
}

void GtkWebViewPrompts::chooseFiles(const OpenPanelRequest& request,
                                    std::function<void(std::optional<std::vector<std::filesystem::path>>)> choose) {
    // One chooser at a time: a page asking again while one is open is answered "none".
    if (fileChooser_) return choose(std::nullopt);
    // Held in the member because a native chooser is not kept alive by its parent window.
    fileChooser_ = Gtk::FileChooserNative::create(request.allowsMultipleSelection ? "Choose Files" : "Choose a File",
                                                  Gtk::FileChooser::Action::OPEN, "Choose", "Cancel");
    if (auto* parent = activeWindow()) fileChooser_->set_transient_for(*parent);
    fileChooser_->set_modal(true);
    fileChooser_->set_select_multiple(request.allowsMultipleSelection);
    if (!request.mimeTypes.empty()) {
        auto filter = Gtk::FileFilter::create();
        filter->set_name("Files the page accepts");
        for (const auto& type : request.mimeTypes) filter->add_mime_type(type);
        fileChooser_->add_filter(filter);
        // The user can switch to this filter, so the chosen files need not match the page's MIME
        // types.
        auto all = Gtk::FileFilter::create();
        all->set_name("All files");
        all->add_pattern("*");
        fileChooser_->add_filter(all);
    }
    std::weak_ptr<const int> alive = lifetime_;
    fileChooser_->signal_response().connect([this, alive, choose = std::move(choose)](int response) {
        if (alive.expired()) return choose(std::nullopt);
        // Emptying the member first lets the callback open another chooser straight away.
        auto chooser = std::move(fileChooser_);
        std::optional<std::vector<std::filesystem::path>> chosen;
        if (response == Gtk::ResponseType::ACCEPT && chooser) {
            std::vector<std::filesystem::path> files;
            auto list = chooser->get_files();
            for (guint i = 0; i < list->get_n_items(); ++i)
                if (auto file = std::dynamic_pointer_cast<Gio::File>(list->get_object(i));
                    file && !file->get_path().empty())
                    files.emplace_back(file->get_path());
            // Files without a local path were skipped above. Two picks with one remote give one
            // path; a single remote pick gives no value, the same as cancelling.
            if (!files.empty()) chosen = std::move(files);
        }
        choose(std::move(chosen));
        // The chooser is let go on the next turn: it is still inside its own signal.
        if (chooser) Glib::signal_idle().connect_once([chooser] {});
    });
    fileChooser_->show();
}

void GtkWebViewPrompts::openFile(const std::filesystem::path& file) {
    FileLauncher::shared().openWithoutRunning(file);
}

void GtkWebViewPrompts::revealFile(const std::filesystem::path& file) { FileLauncher::shared().reveal(file); }

void GtkWebViewPrompts::openFolder(const std::filesystem::path& folder) {
    openInDefaultApp(Gio::File::create_for_path(folder)->get_uri());
}

}  // namespace ombrel::platform::gtk
