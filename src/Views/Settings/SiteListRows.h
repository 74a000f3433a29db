#pragma once

#include "App/Settings/SitePermissionList.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::views {

/// The sites that asked for one capability and what the user answered, each with a
/// Remove button (the site is asked again next time). Read when the row is shown;
/// `reload` reads the list again.
class SitePermissionsRow : public Gtk::Box {
public:
    SitePermissionsRow(std::string title, std::string emptyMessage, app::SitePermissionList list);

    void reload();
    /// The listed sites ("example.com Allowed"), in order.
    std::vector<std::string> shownSites() const;
    /// The Remove button of a listed domain, or nullptr.
    Gtk::Button* removeButtonFor(const std::string& domain);
    bool showsEmptyMessage() const { return empty_.get_visible(); }

private:
    app::SitePermissionList list_;
    Gtk::Label title_;
    Gtk::Label empty_;
    Gtk::Box lines_{Gtk::Orientation::VERTICAL, 6};
    std::vector<std::pair<std::string, Gtk::Button*>> removeButtons_;
    std::vector<std::string> shown_;
};

/// The count of sites excluded from the save prompts of autofill, with "Clear".
class NeverSaveSitesRow : public Gtk::Box {
public:
    struct List {
        std::function<std::size_t()> count;
        std::function<void()> clear;
    };
    explicit NeverSaveSitesRow(List list);

    void reload();
    std::string summaryText() const { return summary_.get_text(); }
    Gtk::Button& clearButton() { return clear_; }

private:
    List list_;
    Gtk::Label summary_;
    Gtk::Button clear_{"Clear"};
};

}  // namespace ombrel::views
