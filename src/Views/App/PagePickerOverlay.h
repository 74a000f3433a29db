#pragma once

#include "App/PagePickerModel.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/label.h>
#include <gtkmm/picture.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::views {
class TileImageLoader;
}

namespace ombrel::app {

/// The page picker over the whole window: every live page of one site node as a grid of
/// cards under the site's host and the page count, with a search field from five pages
/// on. A card shows the page's picture (from the thumbnail cache, through an image
/// loader of its own) and opens its page; its hover buttons close the page or start a
/// new topic from it. A click on the backdrop, the close button or Escape closes the picker.
/// Main thread only.
class PagePickerOverlay : public Gtk::Box {
public:
    PagePickerOverlay();
    ~PagePickerOverlay() override;

    /// The site node on show (a fresher copy keeps the query). The node is only handed
    /// on: what the picker shows of it comes from its listing.
    void show(const SiteNode& node);

    std::function<void(const Url&)> onSelectURL;
    std::function<void(const Uuid&)> onRemovePage;
    std::function<void(const Url&)> onNewTopicFromPage;
    std::function<void()> onDismiss;

    std::string hostText() const { return host_.get_text(); }
    std::string countText() const { return count_.get_text(); }
    bool showsSearch() const { return searchRow_.get_visible(); }
    void setSearchText(const std::string& text) { search_.set_text(text); }
    /// The titles of the cards on show, in order.
    std::vector<std::string> cardTitles() const;
    /// Presses a card's own action (0: open, 1: close the page, 2: new topic).
    void pressCard(std::size_t index, int action);

private:
    void rebuildGrid();
    /// Looks the cards' pictures up again (the loader has new ones).
    void refreshPictures();

    struct CardPicture {
        Url url;
        Gtk::Picture* picture = nullptr;
        std::uint64_t serial = 0;
    };

    std::optional<PagePickerListing> listing_;
    std::vector<PagePickerEntry> shown_;
    Gtk::Box panel_{Gtk::Orientation::VERTICAL, 16};
    Gtk::Label host_;
    Gtk::Label count_;
    Gtk::Box searchRow_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Entry search_;
    Gtk::Button clear_;
    Gtk::ScrolledWindow scroller_;
    Gtk::FlowBox grid_;
    std::unique_ptr<views::TileImageLoader> images_;
    std::vector<CardPicture> pictures_;
};

}  // namespace ombrel::app
