#pragma once

#include "App/PageTroughModel.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <vector>

namespace ombrel::app {

/// The narrow column beside the page: the site header (a click goes to the site's
/// front page; its menu copies or edits the site's link) over the trough of the site
/// node's pages (a click opens one). While a navigation is still being probed the
/// header says so and the trough makes way.
class PageTroughColumn : public Gtk::Box {
public:
    static constexpr int kWidth = 110;
    PageTroughColumn();

    void show(const std::optional<SiteNode>& node, const std::vector<TroughEntry>& entries, bool probing);

    std::function<void()> onNavigateToRoot;
    std::function<void()> onCopyLink;
    std::function<void()> onEditLink;
    /// Every live page of the site node in the page picker.
    std::function<void()> onShowAllPages;
    std::function<void(const Page&)> onSelectPage;

    Gtk::Button& header() { return header_; }
    /// The page buttons on show, in trough order.
    const std::vector<Gtk::Button*>& pageButtons() const { return pageButtons_; }

private:
    Gtk::Button header_;
    Gtk::Label headerLabel_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box pages_{Gtk::Orientation::VERTICAL, 4};
    std::unique_ptr<Gtk::PopoverMenu> menu_;
    std::vector<Gtk::Button*> pageButtons_;
    std::vector<TroughEntry> shown_;
    bool shownProbing_ = false;
    std::optional<Uuid> shownNode_;
};

}  // namespace ombrel::app
