#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Scheduler.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <functional>
#include <optional>
#include <string>

namespace ombrel::views {

/// The panel at the top of the window that offers to store what a page just submitted:
/// a login, a card or an address. It shows the values it was given, a Save button and a
/// way to decline ("Never for this site" and "Not now" behind the "…" button, or "Not
/// now" alone); it stores nothing itself. A Save shows a spinner for a moment, then
/// calls `onSave`; until the host closes the prompt a second Save does nothing.
class SavePromptView : public Gtk::Box {
public:
    struct Content {
        const char* icon = "dialog-password-symbolic";
        std::string title;
        std::optional<std::string> detail;
        /// The detail stays on one line.
        bool detailOneLine = false;
        std::string saveLabel = "Save";
        std::function<void()> onSave;
        /// None: "Not now" stands as a plain button beside Save.
        std::function<void()> onNeverForSite;
        std::function<void()> onDismiss;
    };
    static constexpr double kSavingSeconds = 0.3;

    explicit SavePromptView(Content content);
    ~SavePromptView() override;

    /// The host's word on a failed store: the prompt stays, says so, and Save works again.
    void showError(const std::optional<std::string>& error);
    bool isSaving() const { return saving_; }

private:
    void save();

    Content content_;
    bool saving_ = false;
    bool saved_ = false;
    Gtk::Box controls_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Box choices_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Spinner spinner_;
    Gtk::Label error_;
    std::optional<std::string> shownError_;
    platform::ScopedTimer timer_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::views
