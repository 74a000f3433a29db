#pragma once

#include "App/Autofill/AutofillPrompts.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include <functional>
#include <string>
#include <vector>

namespace ombrel::views {

/// The banner that offers to fill a whole address or card form in one action: it
/// loads the saved records when it is made, then offers them in a list that drops down
/// from "Fill with saved address" (or card); a pick hands the record to the host, the
/// close button sends the banner away. At most 500 pixels wide.
class AutofillFormBanner : public Gtk::Box {
public:
    using Load = std::function<platform::Task<std::vector<AutofillChoice>>()>;
    using Select = std::function<void(const AutofillChoice&)>;
    static std::unique_ptr<AutofillFormBanner> addresses(Load load, Select onSelect, std::function<void()> onDismiss);
    /// `load` gives the cards that have not run out.
    static std::unique_ptr<AutofillFormBanner> cards(Load load, Select onSelect, std::function<void()> onDismiss);

    struct Entry {
        std::string text;
        std::function<void()> select;
    };
    struct Words {
        const char* icon;
        const char* loading;
        const char* empty;
        const char* menu;
    };
    AutofillFormBanner(Words words, std::function<void()> onDismiss);
    ~AutofillFormBanner() override;

    bool isLoading() const { return loading_; }
    platform::LifetimeGuard::Token lifetime() const { return alive_.token(); }
    /// Shows the loaded entries (none: the empty text).
    void showEntries(std::vector<Entry> entries);

private:
    Words words_;
    std::function<void()> onDismiss_;
    bool loading_ = true;
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Box state_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Box list_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Button close_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::views
