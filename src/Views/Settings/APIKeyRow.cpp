/*
 * Presents the key in two alternating views, a status line and an editor, of which exactly one is
 * visible. The button handlers change `model_` first and then call `refresh()`, which rereads the
 * model, picks the view and sets the labels and button states. A typed key lives only in the entry
 * until the model takes it, and `clearDraft()` wipes it whenever the editor is opened, saved,
 * cancelled or its saved key removed.
 */
#include "Views/Settings/APIKeyRow.h"

#include "Views/Settings/SettingsRowWidgets.h"
#include "Views/ViewStyle.h"

#include <gtk/gtk.h>

namespace ombrel::views {

APIKeyRow::APIKeyRow(const std::string& title, const std::string& description, APIKeyRowModel model,
                     PickFile pickFile)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), model_(std::move(model)), pickFile_(std::move(pickFile)) {
    append(*settings_rows::textColumnFor(title, description, entry_));

    status_.add_css_class("settings-mono");
    source_.add_css_class("settings-row-description");
    statusBox_.add_css_class("settings-key-box");
    statusBox_.set_hexpand(true);
    statusBox_.append(status_);
    statusBox_.append(source_);
    statusLine_.append(statusBox_);
    statusLine_.append(action_);
    append(statusLine_);

    entry_.property_placeholder_text() = "sk-...";
    entry_.set_hexpand(true);
    entry_.add_css_class("settings-mono");
    editor_.append(entry_);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    save_.add_css_class("suggested-action");
    buttons->append(save_);
    buttons->append(cancel_);
    buttons->append(envFile_);
    buttons->append(remove_);
    editor_.append(*buttons);
    append(editor_);
    envMessage_.set_xalign(0);
    envMessage_.add_css_class("settings-row-description");
    append(envMessage_);

    action_.signal_clicked().connect([this] {
        clearDraft();
        model_.beginEditing();
        refresh();
        // Comes after `refresh()`, since the editor that holds the entry stays hidden until then.
        entry_.grab_focus();
    });
    entry_.signal_changed().connect([this] { save_.set_sensitive(APIKeyRowModel::canSave(entry_.get_text().raw())); });
    save_.signal_clicked().connect([this] {
        // The model reads the entry before `clearDraft()` empties it; in the other order it would
        // be handed an empty key.
        model_.save(entry_.get_text().raw());
        clearDraft();
        refresh();
    });
    cancel_.signal_clicked().connect([this] {
        model_.cancel();
        clearDraft();
        refresh();
    });
    remove_.signal_clicked().connect([this] {
        model_.removeSavedKey();
        clearDraft();
        refresh();
    });
    envFile_.signal_clicked().connect([this] {
        // The row may be built without a picker (`nullptr`); the click then does nothing.
        if (!pickFile_) return;
        pickFile_([this](std::optional<std::filesystem::path> picked) {
            if (!picked) return;
            // Only a saved key clears the draft. The other two outcomes leave the typed text
            // alone, so the user can go on with it after reading the message.
            switch (model_.useEnvFile(*picked)) {
                case APIKeyRowModel::EnvFileOutcome::saved:
                    envMessage_.set_text("Saved the key of " + picked->filename().string() + ".");
                    clearDraft();
                    break;
                case APIKeyRowModel::EnvFileOutcome::noKey:
                    envMessage_.set_text("That file has no CLAUDE_API_KEY line.");
                    break;
                case APIKeyRowModel::EnvFileOutcome::unreadable:
                    envMessage_.set_text("That file could not be read as text.");
                    break;
            }
            refresh();
        });
    });
    refresh();
}

void APIKeyRow::clearDraft() {
    // The key must not stay behind in the entry's undo history either: the text goes
    // with undo off, which also drops what the history held.
    auto* text = GTK_EDITABLE(entry_.gobj());
    // The former setting is put back afterwards, so typing a new draft can be undone just as
    // before.
    const bool undo = gtk_editable_get_enable_undo(text);
    gtk_editable_set_enable_undo(text, FALSE);
    entry_.set_text("");
    gtk_editable_set_enable_undo(text, undo);
}

void APIKeyRow::refresh() {
    const bool editing = model_.isEditing();
    statusLine_.set_visible(!editing);
    editor_.set_visible(editing);
    status_.set_text(model_.statusText());
    source_.set_text(model_.sourceSuffix());
    // A label keeps its classes between calls, so the opposite one has to go before the right one
    // is added.
    status_.remove_css_class(model_.isConfigured() ? "settings-warning" : "settings-good");
    status_.add_css_class(model_.isConfigured() ? "settings-good" : "settings-warning");
    action_.set_label(model_.actionLabel());
    // Needed besides the entry's own change handler: on the first call, from the constructor, no
    // change has been signalled yet.
    save_.set_sensitive(APIKeyRowModel::canSave(entry_.get_text().raw()));
    remove_.set_visible(model_.canRemoveSavedKey());
}

}  // namespace ombrel::views
