#pragma once

#include "App/Settings/APIKeyRowModel.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/passwordentry.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ombrel::views {

/// The settings row of an AI backend's API key (`APIKeyRowModel`): the masked key in
/// use and where it comes from, or an editor with an empty draft that stays masked, Save, Cancel,
/// "Use .env File…" (a file the user picks) and, while a key is saved, "Remove Key".
/// Saving leaves nothing of the key in the entry: its text and its undo history go.
class APIKeyRow : public Gtk::Box {
public:
    /// Asks the user for a ".env" file; `chosen` gets it, or none when cancelled.
    using PickFile = std::function<void(std::function<void(std::optional<std::filesystem::path>)> chosen)>;

    APIKeyRow(const std::string& title, const std::string& description, APIKeyRowModel model, PickFile pickFile);

    /// Shows the model's state again (after the saved key changed elsewhere).
    void refresh();

    std::string statusText() const { return status_.get_text(); }
    std::string sourceText() const { return source_.get_text(); }
    Gtk::Button& actionButton() { return action_; }
    Gtk::PasswordEntry& keyEntry() { return entry_; }
    Gtk::Button& saveButton() { return save_; }
    Gtk::Button& cancelButton() { return cancel_; }
    Gtk::Button& envFileButton() { return envFile_; }
    Gtk::Button& removeButton() { return remove_; }
    bool isEditing() const { return model_.isEditing(); }
    /// What the last ".env" pick came to ("" before one).
    std::string envFileMessage() const { return envMessage_.get_text(); }

private:
    void clearDraft();

    APIKeyRowModel model_;
    PickFile pickFile_;
    Gtk::Box statusLine_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Box statusBox_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label status_;
    Gtk::Label source_;
    Gtk::Button action_;
    Gtk::Box editor_{Gtk::Orientation::VERTICAL, 8};
    Gtk::PasswordEntry entry_;
    Gtk::Button save_{"Save"};
    Gtk::Button cancel_{"Cancel"};
    Gtk::Button envFile_{"Use .env File…"};
    Gtk::Button remove_{"Remove Key"};
    Gtk::Label envMessage_;
};

}  // namespace ombrel::views
