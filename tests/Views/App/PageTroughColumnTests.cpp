// The trough column in a real window under Xvfb: as many tiles as its height holds,
// paged by the chevrons by the number of tiles that were visible.

#include "Views/App/PageTroughColumn.h"
#include "Models/SiteNode.h"
#include "PlatformGtk/GtkDisplayTest.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <functional>

using namespace ombrel;

namespace {

class PageTroughColumnTest : public test::GtkDisplayTest {
protected:
    /// Puts `column` in `window`, 200 by 700 points, on screen; true once it has its height.
    bool present(Gtk::Window& window, app::PageTroughColumn& column) {
        window.set_default_size(200, 700);
        window.set_child(column);
        window.present();
        return runUntil([&] { return column.get_height() > 600; });
    }
};

bool shows(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

/// A site node of `count` pages under `site` ("Pin 0", …), each pinned, in page order.
SiteNode pinnedSite(int count, const std::string& site = "https://kites.example/") {
    std::vector<Page> pages;
    for (int i = 0; i < count; ++i) {
        pages.emplace_back(*Url::parse(site + std::to_string(i)), "Pin " + std::to_string(i));
        pages.back().pinnedAt = Date::fromUnixSeconds(1.7e9 + i);
    }
    return SiteNode(pages);
}

/// The trough's items for a site node's pins.
std::vector<app::trough::Item> pinItems(const SiteNode& node) {
    std::vector<app::trough::Item> items;
    for (const auto& page : node.pages) items.push_back(app::trough::pinnedItem(page));
    return items;
}

}  // namespace

TEST_F(PageTroughColumnTest, TwentyPinsArePagedByTheTilesTheHeightHolds) {
    const SiteNode node = pinnedSite(20);
    const auto items = pinItems(node);

    Gtk::Window window;
    app::PageTroughColumn column;
    ASSERT_TRUE(present(window, column));
    column.show(app::trough::siteOf(node), items, node.pages[0].id, false);
    ASSERT_TRUE(runUntil([&] { return shows(column.shownTexts(), "chevron.down"); }));
    const std::size_t visible = column.pageButtons().size();
    EXPECT_GE(visible, 1u);
    EXPECT_LT(visible, 10u) << "a 700-point column holds fewer than ten";
    EXPECT_FALSE(shows(column.shownTexts(), "chevron.up"));
    EXPECT_EQ(column.shownTexts().front(), "Pinned Pages");

    column.pageDown();
    EXPECT_TRUE(shows(column.shownTexts(), "chevron.up")) << "the window no longer starts at the first pin";
    ASSERT_FALSE(column.pageButtons().empty());
    EXPECT_EQ(column.pageButtons().front()->get_tooltip_text().raw(), "Pin " + std::to_string(visible))
        << "moved on by the tiles that were visible";
    column.pageUp();
    EXPECT_EQ(column.pageButtons().front()->get_tooltip_text().raw(), "Pin 0");
    window.unset_child();
}

TEST_F(PageTroughColumnTest, TheHeaderNamesTheSiteAndThePinButtonsActOnTheirPages) {
    const SiteNode node = pinnedSite(2, "https://WWW.Kites.example/");
    const SiteNode other({Page(*Url::parse("https://owls.example/a"), "Owls")});
    std::vector<app::trough::Item> items = pinItems(node);
    items.push_back(app::trough::recentItem(other.pages[0], other));

    Gtk::Window window;
    app::PageTroughColumn column;
    int headerPins = 0;
    std::vector<Uuid> toggled;
    column.onToggleHeaderPin = [&] { ++headerPins; };
    column.onTogglePin = [&](const Uuid& id) { toggled.push_back(id); };
    ASSERT_TRUE(present(window, column));
    column.show(app::trough::siteOf(node), items, node.pages[0].id, false);
    ASSERT_TRUE(runUntil([&] { return column.tiles().size() == 3; }));
    ASSERT_TRUE(waitForFrames());

    // The host, lower-cased and without "www."; the pin button shows for a pinned page.
    EXPECT_EQ(column.headerText(), "kites.example");
    EXPECT_EQ(column.headerPinButton().get_opacity(), 0.0) << "an unpinned page's button waits for the pointer";
    column.setHeaderPinned(true);
    EXPECT_EQ(column.headerPinButton().get_opacity(), 1.0);
    EXPECT_EQ(column.headerPinButton().get_tooltip_text().raw(), "Unpin page");
    column.headerPinButton().activate();
    EXPECT_TRUE(runUntil([&] { return headerPins == 1; }));

    // Each pin's own button unpins that page; a recent tile has none.
    EXPECT_EQ(column.tiles()[1]->pinButton().get_tooltip_text().raw(), "Unpin");
    column.tiles()[1]->pinButton().activate();
    EXPECT_TRUE(runUntil([&] { return toggled == std::vector<Uuid>{node.pages[1].id}; }));
    EXPECT_TRUE(column.tiles()[0]->isPinnedTile());
    EXPECT_FALSE(column.tiles()[2]->isPinnedTile());
    EXPECT_EQ(column.tiles()[2]->pinButton().get_parent(), nullptr);

    // While a page is probed the header says so and offers no pin.
    column.show(app::trough::siteOf(node), items, node.pages[0].id, true);
    EXPECT_EQ(column.headerText(), "Loading...");
    EXPECT_EQ(column.headerPinButton().get_opacity(), 0.0);
    window.unset_child();
}

// The pin mark sits inside the tile's own button: a mouse click on it (through the X
// server, as a user clicks) unpins that page and opens nothing, and a click on the
// tile's picture still opens the page.
TEST_F(PageTroughColumnTest, AMouseClickOnAPinsMarkUnpinsItAndOnItsPictureOpensIt) {
    const SiteNode node = pinnedSite(2);
    const auto items = pinItems(node);

    Gtk::Window window;
    app::PageTroughColumn column;
    std::vector<Uuid> toggled, opened;
    column.onTogglePin = [&](const Uuid& id) { toggled.push_back(id); };
    column.onSelectPage = [&](const Page& page) { opened.push_back(page.id); };
    ASSERT_TRUE(present(window, column));
    column.show(app::trough::siteOf(node), items, node.pages[0].id, false);
    // The column lays its tiles out afresh while the window settles at its size (new
    // tiles in place of the old): the mark is pointed at once the same tiles have stood
    // through a few frames.
    ASSERT_TRUE(runUntil([&] {
        auto* before = column.tiles().size() == 2 ? column.tiles()[1] : nullptr;
        if (!before || !before->get_mapped() || !waitForFrames(3)) return false;
        return column.tiles().size() == 2 && column.tiles()[1] == before;
    }));

    ASSERT_NO_FATAL_FAILURE(clickWidget(column.tiles()[1]->pinButton()));
    ASSERT_TRUE(runUntil([&] { return !toggled.empty() || !opened.empty(); }));
    ASSERT_TRUE(waitForFrames());
    EXPECT_EQ(toggled, std::vector<Uuid>{node.pages[1].id}) << "the pin mark unpins its page";
    EXPECT_TRUE(opened.empty()) << "the click on the mark does not open the page";

    // The tile's picture, away from the mark, opens the page.
    ASSERT_NO_FATAL_FAILURE(pointAt(*column.tiles()[1], "click 1", 10.0, 10.0));
    ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<Uuid>{node.pages[1].id});
    EXPECT_EQ(toggled.size(), 1u);
    xdotool("mousemove 1279 1023");
    window.unset_child();
}

// The menus' items reach what the column's owner set, each its own: the header's menu
// ("trough.…") and a pin's ("tile.…", for the pin it was opened on).
TEST_F(PageTroughColumnTest, EachMenuItemReachesItsOwnCallback) {
    const SiteNode node = pinnedSite(2);
    const auto items = pinItems(node);

    Gtk::Window window;
    app::PageTroughColumn column;
    std::vector<std::string> heard;
    column.onCopyLink = [&] { heard.push_back("copy link"); };
    column.onEditLink = [&] { heard.push_back("edit link"); };
    column.onShowAllPages = [&] { heard.push_back("all pages"); };
    column.onTogglePin = [&](const Uuid& id) { heard.push_back("pin " + id.toString()); };
    column.onUnpinOthers = [&](const Uuid& id) { heard.push_back("unpin others " + id.toString()); };
    column.onLoadPinnedPage = [&](const Page& page) { heard.push_back("load " + page.id.toString()); };
    column.onToggleLoadOnStartup = [&](const Page& page) { heard.push_back("startup " + page.id.toString()); };
    ASSERT_TRUE(present(window, column));
    column.show(app::trough::siteOf(node), items, node.pages[0].id, false);
    ASSERT_TRUE(runUntil([&] { return column.tiles().size() == 2; }));

    const std::string second = node.pages[1].id.toString();
    const struct {
        const char* action;
        bool onTile;
        std::string heard;
    } cases[] = {
        {"trough.copy-link", false, "copy link"},
        {"trough.edit-link", false, "edit link"},
        {"trough.all-pages", false, "all pages"},
        {"load", true, "load " + second},
        {"startup", true, "startup " + second},
        {"pin", true, "pin " + second},
        {"unpin-others", true, "unpin others " + second},
    };
    for (const auto& c : cases) {
        heard.clear();
        if (c.onTile)
            column.tiles()[1]->actions()->activate_action(c.action);
        else
            EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(column.gobj()), c.action, nullptr)) << c.action;
        EXPECT_EQ(heard, std::vector<std::string>{c.heard}) << c.action;
    }
    window.unset_child();
}

TEST_F(PageTroughColumnTest, TheBandsFitTheTroughsWidth) {
    const SiteNode node({Page(*Url::parse("https://kites.example/"), "Kites")});
    const SiteNode other({Page(*Url::parse("https://owls.example/a"), "Owls")});
    const std::vector<app::trough::Item> items{app::trough::recentItem(other.pages[0], other)};

    // Beside the page viewer, as in the window: the column takes its own width.
    Gtk::Window window;
    Gtk::Box row(Gtk::Orientation::HORIZONTAL);
    app::PageTroughColumn column;
    Gtk::Label viewer("page");
    viewer.set_hexpand(true);
    row.append(column);
    row.append(viewer);
    window.set_default_size(600, 700);
    window.set_child(row);
    window.present();
    ASSERT_TRUE(runUntil([&] { return column.get_height() > 600; }));
    EXPECT_EQ(column.get_width(), app::PageTroughColumn::kWidth);
    column.show(app::trough::siteOf(node), items, node.pages[0].id, false);
    ASSERT_TRUE(runUntil([&] { return shows(column.shownTexts(), "Recent In Topic"); }));
    ASSERT_TRUE(waitForFrames());
    std::vector<Gtk::Label*> bands;
    std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget);
            label && (label->get_text() == "Pinned Pages" || label->get_text() == "Recent In Topic"))
            bands.push_back(label);
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect(*child);
    };
    collect(column);
    ASSERT_EQ(bands.size(), 2u) << "\"Pinned Pages\" over its empty state, and \"Recent In Topic\"";
    for (auto* band : bands) {
        int minimum = 0, natural = 0, ignored = 0;
        band->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        EXPECT_LE(natural, app::PageTroughColumn::kWidth - 16)
            << band->get_text() << " is wider than the trough's content: the page beside it cuts it off";
    }
    row.remove(column);
}
