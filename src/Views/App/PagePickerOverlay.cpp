/*
 * Lays a dimmed backdrop over the window, with a centred panel holding a header, a search field
 * and a scrolling grid of page cards. show() stores a fresh listing and rebuildGrid() turns it,
 * filtered by the search text, into cards; typing runs rebuildGrid() again on the stored listing.
 * Pictures arrive later: the loader's ready callback leads to refreshPictures(), which updates the
 * cards in place through the raw pointers in pictures_, so those and the widgets in grid_ must be
 * dropped together. Presses end in the owner's callbacks.
 */
#include "Views/App/PagePickerOverlay.h"

#include "Views/AccessibleName.h"

#include "Views/Nodes/TileImageLoader.h"
#include "Views/ViewStyle.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/overlay.h>

namespace ombrel::app {

namespace {
constexpr const char* kPagePickerCss = R"CSS(
.ombrel-picker-backdrop { background: rgba(0, 0, 0, 0.4); }
.ombrel-picker-panel { background: @theme_bg_color; border-radius: 16px; padding: 20px 12px;
    box-shadow: 0 10px 20px rgba(0, 0, 0, 0.3); }
.ombrel-picker-search { background: alpha(gray, 0.1); border-radius: 8px; padding: 8px; }
.ombrel-picker-search entry { background: none; border: none; box-shadow: none; font-size: 13px; }
.ombrel-picker-card { background: white; border-radius: 10px; border: 1px solid alpha(gray, 0.2); padding: 0;
    box-shadow: 0 2px 4px rgba(0, 0, 0, 0.1); }
.ombrel-picker-card:hover { box-shadow: 0 4px 8px rgba(0, 0, 0, 0.2); }
.ombrel-picker-picture { background: alpha(gray, 0.1); border-radius: 10px 10px 0 0; }
.ombrel-picker-title { font-size: 11px; font-weight: 500; color: black; }
.ombrel-picker-card-button { background: white; border-radius: 999px; padding: 0; min-width: 20px; min-height: 20px; }
)CSS";

// The button shows an icon alone, so `name` gives assistive tools a text that includes the page's
// title, while the tooltip stays short. It is managed: the container it is appended to owns it.
Gtk::Button* roundButton(const char* icon, const char* tooltip, const std::string& name) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_icon_name(icon);
    views::accessible::setName(*button, name);
    button->add_css_class("ombrel-picker-card-button");
    button->set_tooltip_text(tooltip);
    return button;
}
}  // namespace

PagePickerOverlay::PagePickerOverlay() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    views::installStyleSheet(kPagePickerCss);
    add_css_class("ombrel-picker-backdrop");
    set_halign(Gtk::Align::FILL);
    set_valign(Gtk::Align::FILL);
    set_cursor("default");
    auto backdropClick = Gtk::GestureClick::create();
    backdropClick->signal_released().connect([this](int, double x, double y) {
        // Only the backdrop itself: a click inside the panel does nothing.
        if (gtk_widget_pick(GTK_WIDGET(gobj()), x, y, GTK_PICK_DEFAULT) != GTK_WIDGET(gobj())) return;
        if (onDismiss) onDismiss();
    });
    add_controller(backdropClick);

    panel_.add_css_class("ombrel-picker-panel");
    panel_.set_halign(Gtk::Align::CENTER);
    panel_.set_valign(Gtk::Align::CENTER);
    panel_.set_hexpand(true);
    panel_.set_vexpand(true);
    panel_.set_margin(40);
    panel_.set_size_request(720, -1);

    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    host_.add_css_class("heading");
    host_.set_xalign(0);
    host_.set_hexpand(true);
    count_.add_css_class("caption");
    count_.add_css_class("dim-label");
    auto* close = Gtk::make_managed<Gtk::Button>();
    views::makeCloseButton(*close, "Close (Esc)", [this] {
        if (onDismiss) onDismiss();
    });
    header->append(host_);
    header->append(count_);
    header->append(*close);
    panel_.append(*header);

    searchRow_.add_css_class("ombrel-picker-search");
    searchRow_.append(*views::themeIcon("system-search-symbolic"));
    search_.set_placeholder_text("Search pages...");
    views::accessible::setName(search_, "Search pages");
    views::accessible::setName(clear_, "Clear");
    search_.set_hexpand(true);
    // Setting the text from code fires this too, so setSearchText() and the clear button filter
    // the grid by the same route as typing.
    search_.signal_changed().connect([this] {
        clear_.set_visible(!search_.get_text().empty());
        rebuildGrid();
    });
    clear_.set_icon_name("edit-clear-symbolic");
    clear_.add_css_class("flat");
    clear_.set_visible(false);
    clear_.signal_clicked().connect([this] { search_.set_text(""); });
    searchRow_.append(search_);
    searchRow_.append(clear_);
    panel_.append(searchRow_);

    grid_.set_max_children_per_line(4);
    grid_.set_min_children_per_line(1);
    grid_.set_column_spacing(16);
    grid_.set_row_spacing(16);
    grid_.set_homogeneous(true);
    grid_.set_selection_mode(Gtk::SelectionMode::NONE);
    grid_.set_margin(8);
    views::scrollVertically(scroller_, grid_, 400);
    panel_.append(scroller_);
    append(panel_);

    // Escape closes the picker, from the search field too.
    auto keys = Gtk::EventControllerKey::create();
    // In the capture phase Escape reaches this controller before the focused search field can
    // handle it; other keys return false below and travel on.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
            if (key != GDK_KEY_Escape) return false;
            if (onDismiss) onDismiss();
            return true;
        },
        false);
    add_controller(keys);

    // The cards' pictures, 150 by 100 points, sharp on a screen of scale 2.
    images_ = std::make_unique<views::TileImageLoader>(PagePictures::ofSharedStore());
    images_->setTargetSize({300, 200});
    images_->onReady = [this] { refreshPictures(); };
}

// Members are destroyed in reverse order of declaration, so left alone images_ would go while
// grid_ still held the cards. The callback is cleared first so that no refresh runs during the
// teardown.
PagePickerOverlay::~PagePickerOverlay() {
    // The cards go before the loader they ask for pictures.
    images_->onReady = nullptr;
    pictures_.clear();
    views::removeChildren(grid_);
}

// Where the loader has no texture, the picture stays hidden and the placeholder icon shows. The
// serial tells whether a picture has changed: a card starts at 0, takes a picture of serial 3 and
// stores 3, and the next refresh with 3 leaves the paintable alone.
void PagePickerOverlay::refreshPictures() {
    for (auto& card : pictures_) {
        const auto image = images_->tileImage(card.url, std::nullopt);
        const bool shown = image && image->texture;
        if (shown && image->serial != card.serial) {
            card.serial = image->serial;
            gtk_picture_set_paintable(card.picture->gobj(), GDK_PAINTABLE(image->texture));
        }
        card.picture->set_visible(shown);
    }
}

// The listing must be stored before rebuildGrid(), which does nothing without one. The search text
// is left as it is, so the new listing is filtered by the query already typed.
void PagePickerOverlay::show(const SiteNode& node) {
    listing_ = page_picker::listing(node);
    host_.set_text(listing_->host);
    host_.set_visible(!listing_->host.empty());
    count_.set_text(listing_->countText);
    searchRow_.set_visible(listing_->showsSearch);
    rebuildGrid();
}

void PagePickerOverlay::rebuildGrid() {
    if (!listing_) return;
    auto entries = page_picker::filtered(*listing_, search_.get_text());
    // Equal entries keep their cards, so a keystroke that filters nothing out does not destroy the
    // button under the pointer or reset the scrolled grid. With no entries and an empty grid the
    // code goes on, but the loop adds nothing.
    if (entries == shown_ && grid_.get_first_child()) return;
    shown_ = std::move(entries);
    // These are raw pointers to widgets the grid owns, so they are forgotten before the widgets
    // are removed.
    pictures_.clear();
    views::removeChildren(grid_);
    for (const auto& entry : shown_) {
        auto* card = Gtk::make_managed<Gtk::Overlay>();
        auto* face = Gtk::make_managed<Gtk::Button>();
        face->add_css_class("ombrel-picker-card");
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        auto* picture = Gtk::make_managed<Gtk::Overlay>();
        picture->add_css_class("ombrel-picker-picture");
        picture->set_size_request(150, 100);
        // Clips the picture to the rounded top corners of its style; a square picture would
        // otherwise stick out of the card's corners.
        picture->set_overflow(Gtk::Overflow::HIDDEN);
        const bool file = entry.url.scheme() == "file";
        auto* icon = views::themeIcon(file ? "text-x-generic-symbolic" : "web-browser-symbolic");
        icon->set_pixel_size(24);
        icon->set_hexpand(true);
        icon->set_vexpand(true);
        icon->add_css_class("dim-label");
        picture->set_child(*icon);
        // The page's picture over the placeholder, once the loader has it.
        auto* shot = Gtk::make_managed<Gtk::Picture>();
        shot->set_content_fit(Gtk::ContentFit::COVER);
        shot->set_can_shrink(true);
        shot->set_visible(false);
        picture->add_overlay(*shot);
        pictures_.push_back({entry.url, shot, 0});
        auto* title = Gtk::make_managed<Gtk::Label>(entry.title);
        title->add_css_class("ombrel-picker-title");
        title->set_lines(2);
        title->set_wrap(true);
        title->set_ellipsize(Pango::EllipsizeMode::END);
        title->set_max_width_chars(18);
        title->set_xalign(0);
        title->set_margin(8);
        column->append(*picture);
        column->append(*title);
        face->set_child(*column);
        views::accessible::labelWith(*face, *title);
        // The handlers get copies because `entry` refers into shown_, which a later rebuild
        // replaces.
        const Url url = entry.url;
        face->signal_clicked().connect([this, url] {
            if (onSelectURL) onSelectURL(url);
        });
        // The face button is the overlay's child and the hover buttons lie beside it, not inside
        // it, so pressing Close does not open the page as well.
        card->set_child(*face);
        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        buttons->set_halign(Gtk::Align::END);
        buttons->set_valign(Gtk::Align::START);
        auto* remove = roundButton("window-close-symbolic", "Close", "Close " + entry.title);
        const Uuid pageId = entry.pageId;
        remove->signal_clicked().connect([this, pageId] {
            if (onRemovePage) onRemovePage(pageId);
        });
        auto* newTopic = roundButton("go-up-symbolic", "Start New Topic", "Start New Topic from " + entry.title);
        newTopic->signal_clicked().connect([this, url] {
            if (onNewTopicFromPage) onNewTopicFromPage(url);
        });
        buttons->append(*remove);
        buttons->append(*newTopic);
        buttons->set_opacity(0);
        card->add_overlay(*buttons);
        // The controller sits on the whole card, so moving from the face onto the small buttons
        // does not count as leaving and they stay visible.
        auto hover = Gtk::EventControllerMotion::create();
        hover->signal_enter().connect([buttons](double, double) { buttons->set_opacity(1); });
        hover->signal_leave().connect([buttons] { buttons->set_opacity(0); });
        card->add_controller(hover);
        grid_.append(*card);
    }
    // Pictures the loader already holds appear at once, without waiting for its next ready
    // callback.
    refreshPictures();
}

std::vector<std::string> PagePickerOverlay::cardTitles() const {
    std::vector<std::string> titles;
    for (const auto& entry : shown_) titles.push_back(entry.title);
    return titles;
}

// `index` counts the filtered cards, not the whole listing: with three cards on show, index 3 is
// ignored. The callbacks are called directly, not through the buttons, and an action other than 0,
// 1 or 2 does nothing.
void PagePickerOverlay::pressCard(std::size_t index, int action) {
    if (index >= shown_.size()) return;
    const auto& entry = shown_[index];
    if (action == 0 && onSelectURL) onSelectURL(entry.url);
    if (action == 1 && onRemovePage) onRemovePage(entry.pageId);
    if (action == 2 && onNewTopicFromPage) onNewTopicFromPage(entry.url);
}

}  // namespace ombrel::app
