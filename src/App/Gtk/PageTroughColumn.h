#pragma once

#include "App/PageTroughModel.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/popovermenu.h>

#include <functional>
#include <memory>
#include <string>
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

    /// The site node's tiles: its pins, then the recent pages of its topic (`activePageId`:
    /// the page the viewer shows).
    void show(const std::optional<SiteNode>& node, const std::vector<trough::Item>& items,
              const std::optional<Uuid>& activePageId, bool probing);

    std::function<void()> onNavigateToRoot;
    std::function<void()> onCopyLink;
    std::function<void()> onEditLink;
    /// Every live page of the site node in the page picker.
    std::function<void()> onShowAllPages;
    std::function<void(const Page&)> onSelectPage;
    /// A recent page of another site node of the topic.
    std::function<void(const Page&, const SiteNode&)> onSelectRecentPage;

    Gtk::Button& header() { return header_; }
    /// The page buttons on show, in trough order.
    const std::vector<Gtk::Button*>& pageButtons() const { return pageButtons_; }
    /// The texts of the bands, chevrons and empty state on show, top to bottom.
    std::vector<std::string> shownTexts() const { return shownTexts_; }
    /// The chevrons' presses.
    void pageDown();
    void pageUp();

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    Gtk::Button header_;
    Gtk::Label headerLabel_;
    void render();

    Gtk::Box pages_{Gtk::Orientation::VERTICAL, 8};
    std::unique_ptr<Gtk::PopoverMenu> menu_;
    std::vector<Gtk::Button*> pageButtons_;
    std::vector<trough::Item> items_;
    std::optional<Uuid> activePageId_;
    bool probing_ = false;
    std::size_t scrollOffset_ = 0;
    int renderedHeight_ = -1;
    std::vector<std::string> shownTexts_;
};

}  // namespace ombrel::app
