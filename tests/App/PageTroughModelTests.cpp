/*
 * Checks the functions that turn site nodes and their pages into what the trough shows: the order
 * of entries, header and tile texts, icons, the window of visible tiles and the pin order after a
 * drop. They take values and return values, so no widget or event loop is involved. Pins and
 * recent pages become one list of items, and a window is cut out of such a list by height and
 * offset. A drop becomes a slot first and then a new pin order. Removed pages and deleted nodes
 * stay in the data, so the listings have to skip them.
 */
#include "App/PageTroughModel.h"

#include "Models/Branch.h"
#include "Models/SiteNode.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

// Builds a page whose title is its own address. The visited and pinned values are seconds after
// one common base, so only their order matters; without a pinned value the page is not a pin.
Page made(const std::string& url, double visited, std::optional<double> pinned = std::nullopt) {
    Page p(*Url::parse(url), url, std::nullopt, Date::fromUnixSeconds(1.7e9), Date::fromUnixSeconds(1.7e9 + visited));
    if (pinned) p.pinnedAt = Date::fromUnixSeconds(1.7e9 + *pinned);
    return p;
}

TEST(PageTroughModel, PinsComeFirstInPinOrderThenTheOtherPagesNewestVisitFirst) {
    // The numbers pull against each other on purpose. The page pin2 has the later visit (9 against
    // 2) but also the later pin (5 against 3), so it comes second. The closed page has the newest
    // visit, 99, and would lead the unpinned ones if it were not skipped.
    SiteNode node({made("https://a.example/old", 1), made("https://a.example/pin2", 9, 5),
                   made("https://a.example/new", 7), made("https://a.example/pin1", 2, 3),
                   made("https://a.example/closed", 99)});
    node.removePage(node.pages[4].id);
    const auto entries = app::troughEntries(node, node.pages[2].id);
    std::vector<std::string> order;
    // Each entry becomes its address plus "*" for a pin and "!" for the active page, so one
    // comparison covers order and flags. Being active does not move an entry: "new" comes before
    // "old" because of its visit, 7 against 1.
    for (const auto& e : entries) order.push_back(e.url.absoluteString() + (e.isPinned ? "*" : "") +
                                                  (e.isActive ? "!" : ""));
    EXPECT_EQ(order, (std::vector<std::string>{"https://a.example/pin1*", "https://a.example/pin2*",
                                               "https://a.example/new!", "https://a.example/old"}));
}

TEST(PageTroughModel, TheHeaderNamesTheSiteByItsHost) {
    EXPECT_EQ(app::siteHeaderTitle(SiteNode({made("https://www.kites.example/a", 0)})), "kites.example");
    // The port is left out, as it is not part of the host.
    EXPECT_EQ(app::siteHeaderTitle(SiteNode({made("http://127.0.0.1:8080/", 0)})), "127.0.0.1");
    // A file has no host, so the header falls back to the full text. Title and address are the
    // same string here.
    EXPECT_EQ(app::siteHeaderTitle(SiteNode({made("file:///home/notes.html", 0)})), "file:///home/notes.html");
    const auto summary = SiteNode({made("ombrel-doc://topic-summary/8F1C0C8E-1D4E-4C59-9E43-6B8B0B1B2C3D", 0)});
    EXPECT_EQ(app::siteHeaderTitle(summary), "Ombrel summary");
    EXPECT_EQ(app::trough::hostLine(summary), "Ombrel summary");
}


TEST(PageTroughModel, TheHeaderLabelAndIconFollowTheAddress) {
    struct Case {
        const char* url;
        bool probing;
        std::optional<std::string> label;
        app::trough::HeaderIcon icon;
    };
    using Icon = app::trough::HeaderIcon;
    const Case cases[] = {
        {"https://WWW.Kites.Example/a", false, "kites.example", Icon::favicon},
        {"https://wwwkites.example/", false, "wwwkites.example", Icon::favicon},
        {"https://www.www.example/", false, "www.example", Icon::favicon},  // one "www." only
        {"http://127.0.0.1:8080/", false, "127.0.0.1", Icon::favicon},
        {"about:blank", false, std::nullopt, Icon::globe},
        {"about:blank", true, "Loading...", Icon::hourglass},
        {"file:///home/notes.html", false, std::nullopt, Icon::document},
        {"https://kites.example/", true, "Loading...", Icon::hourglass},
        // The program's own documents: no website to name or to ask for an icon.
        {"ombrel-doc://topic-summary/8F1C0C8E-1D4E-4C59-9E43-6B8B0B1B2C3D", false, "Ombrel summary", Icon::document},
        {"ombrel-doc://agent-page/8F1C0C8E-1D4E-4C59-9E43-6B8B0B1B2C3D", false, "Ombrel agent page", Icon::document},
    };
    for (const Case& c : cases) {
        const Url url = *Url::parse(c.url);
        EXPECT_EQ(app::trough::headerLabel(url, c.probing), c.label) << c.url;
        EXPECT_EQ(app::trough::headerIcon(url, c.probing), c.icon) << c.url;
    }
}

TEST(PageTroughModel, TheLiveAddressDecidesWhichPinIsInView) {
    SiteNode node({made("https://a.example/1", 1, 1), made("https://a.example/2", 2, 2), made("https://a.example/3", 3)});
    // The removed page keeps its place in node.pages, and a case below still reads its id to show
    // that it no longer counts.
    node.removePage(node.pages[2].id);
    const Page& one = node.pages[0];
    const Page& two = node.pages[1];
    const Url elsewhere = *Url::parse("https://a.example/other");
    struct Case {
        std::optional<Url> live;
        std::optional<Uuid> active;
        bool oneActive, twoActive;
    };
    // The live address is tried first, then the page of the active id if that page is not removed,
    // and otherwise there is no reference. The pins are compared with the result, with the
    // fragment ignored, so "/1#part" still marks pin one.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, false},         // nothing in view: every pin can load
        {std::nullopt, one.id, true, false},                // the flow's page
        {elsewhere, one.id, false, false},                  // the live address wins over the flow
        {two.url, one.id, false, true},                     // another pin shown live
        {std::nullopt, node.pages[2].id, false, false},     // a closed page is no reference
        {*Url::parse("https://a.example/1#part"), std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        const auto reference = app::trough::referenceUrl(node, c.live, c.active);
        EXPECT_EQ(app::trough::isCurrentlyActive(one, reference), c.oneActive);
        EXPECT_EQ(app::trough::isCurrentlyActive(two, reference), c.twoActive);
    }
}

TEST(PageTroughModel, TileTextsAndThePinTooltip) {
    Page untitled = made("https://a.example/x", 0);
    untitled.title.clear();
    EXPECT_EQ(app::trough::tileTitle(untitled), "Page");
    // An empty live title counts as none, so the tile falls back to "Page" instead of showing a
    // blank line.
    EXPECT_EQ(app::trough::tileTitle(untitled, std::string()), "Page");
    EXPECT_EQ(app::trough::tileTitle(untitled, std::string("Live")), "Live");
    EXPECT_EQ(app::trough::tileTitle(made("https://a.example/y", 0)), "https://a.example/y");

    // The host line differs from the header title for files: a fixed word here, the full text
    // there. A blank page has neither host nor word and leaves the line empty.
    EXPECT_EQ(app::trough::hostLine(SiteNode({made("file:///home/notes.html", 0)})), "filesystem");
    EXPECT_EQ(app::trough::hostLine(SiteNode({made("https://kites.example/a", 0)})), "kites.example");
    EXPECT_EQ(app::trough::hostLine(SiteNode({made("about:blank", 0)})), "");

    struct Case {
        bool pinned, pending, liveOrActive;
        const char* tooltip;
    };
    const std::string live = "Live \xE2\x80\x94 page state preserved (click to unpin)";
    // A nullptr tooltip means the long live text, which appears only for a tile that is live or
    // active and not pending. While a change is pending, the plain "Pin" or "Unpin" is shown even
    // for a live page.
    for (const Case c : {Case{true, false, false, "Unpin"}, Case{false, false, false, "Pin"},
                         Case{true, true, true, "Unpin"}, Case{false, true, true, "Pin"},
                         Case{true, false, true, nullptr}, Case{false, false, true, nullptr}})
        EXPECT_EQ(app::trough::pinTooltip(c.pinned, c.pending, c.liveOrActive), c.tooltip ? c.tooltip : live);
}

// Gives the same id for the same number, so cases can name an id again and compare orders. The
// number is padded to two digits to fill the last group, so n has to lie between 0 and 99; 100
// would make the text one digit too long.
Uuid idOf(int n) { return *Uuid::parse("00000000-0000-4000-8000-0000000000" + std::string(n < 10 ? "0" : "") + std::to_string(n)); }

TEST(PageTroughModel, PinsFollowTheFlowAndSkipPagesThatAreGone) {
    SiteNode node({made("https://a.example/1", 1, 1), made("https://a.example/2", 2, 2), made("https://a.example/3", 3, 3)});
    node.removePage(node.pages[1].id);
    // The id list sets the order: page 3 comes before page 1 although it was pinned later. The
    // removed page 2 and the unknown id 99 are left out without an error.
    const auto pins = app::trough::pinnedPages(node, {node.pages[2].id, node.pages[1].id, idOf(99), node.pages[0].id});
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0].id, node.pages[2].id);
    EXPECT_EQ(pins[1].id, node.pages[0].id);
    EXPECT_FALSE(app::trough::livePage(node, node.pages[1].id).has_value());
}

// Each other live site node of the topic gives its pins and its last viewed page once;
// newest visit first, a pinned page before an unpinned one of the same visit.
TEST(PageTroughModel, RecentPagesComeFromTheTopicsOtherSiteNodes) {
    // The current node's own pin was visited at 50, later than the three pages expected below, so
    // it would lead the list if its node were not excluded.
    SiteNode current({made("https://a.example/", 50, 1)});
    // The pin and the last viewed page share visit 10, so the tie has to be broken by the pin. The
    // third page is neither pinned nor last viewed and must not appear.
    SiteNode other({made("https://b.example/pin", 10, 4), made("https://b.example/last", 10),
                    made("https://b.example/old", 1)});
    other.lastViewedPageId = other.pages[1].id;
    SiteNode both({made("https://c.example/pinned-and-last", 30, 2)});
    // The same page is now both the pin and the last viewed one, and it may be listed only once.
    both.lastViewedPageId = both.pages[0].id;
    SiteNode gone({made("https://d.example/pin", 99, 9)});
    gone.deletedAt = Date::fromUnixSeconds(1.8e9);
    // Visited at 70, but with no pin and no last viewed page this node adds nothing. The deleted
    // node before it would otherwise come first with 99.
    SiteNode nothing({made("https://e.example/plain", 70)});
    Branch topic("Topic", 1, 0, 0);
    topic.siteNodes = {current, other, both, gone, nothing};
    std::vector<std::string> order;
    for (const auto& [page, site] : app::trough::historyPages(topic, current))
        order.push_back(page.url.absoluteString());
    EXPECT_EQ(order, (std::vector<std::string>{"https://c.example/pinned-and-last", "https://b.example/pin",
                                               "https://b.example/last"}));
    EXPECT_TRUE(app::trough::historyPages(std::nullopt, current).empty());
    const auto items = app::trough::sharedItems(app::trough::pinnedPages(current, {current.pages[0].id}),
                                                app::trough::historyPages(topic, current));
    // One pin of the current node plus the three recent pages, pins first.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].kind, app::trough::Item::Kind::pinned);
    EXPECT_EQ(items[1].kind, app::trough::Item::Kind::recent);
}

// A tile carries what it draws (its title, address and, for a recent page, its site's
// host line) and the records it stands for, handed back by the trough on a click.
TEST(PageTroughModel, ATileCarriesWhatItDrawsAndTheRecordsItStandsFor) {
    Page untitled = made("https://a.example/x", 0);
    untitled.title.clear();
    const auto pin = app::trough::pinnedItem(untitled);
    EXPECT_EQ(pin.kind, app::trough::Item::Kind::pinned);
    EXPECT_EQ(pin.pageId, untitled.id);
    EXPECT_EQ(pin.title, "Page");
    EXPECT_EQ(pin.url, untitled.url);
    // A pin belongs to the node already on show, so its tile names no site. A recent tile has to
    // carry one, because a click on it leads to another node.
    EXPECT_FALSE(pin.siteNodeId);
    ASSERT_TRUE(pin.page);
    EXPECT_EQ(pin.page->id, untitled.id);
    EXPECT_FALSE(pin.site);

    const SiteNode notes({made("file:///home/notes.html", 0)});
    const auto recent = app::trough::recentItem(notes.pages[0], notes);
    EXPECT_EQ(recent.kind, app::trough::Item::Kind::recent);
    EXPECT_EQ(recent.title, "file:///home/notes.html");
    EXPECT_EQ(recent.siteNodeId, notes.id);
    EXPECT_EQ(recent.host, "filesystem");
    ASSERT_TRUE(recent.site);
    EXPECT_EQ(recent.site->id, notes.id);

    const auto site = app::trough::siteOf(notes);
    EXPECT_EQ(site.id, notes.id);
    EXPECT_EQ(site.url, notes.url());
}

TEST(PageTroughModel, TheWindowShowsWhatFitsAndPagesByTheVisibleCount) {
    // The items are all alike, since the window depends only on how many there are of each kind
    // and not on what they contain.
    const auto items = [](int pins, int recents) {
        std::vector<app::trough::Item> out;
        for (int i = 0; i < pins; ++i) out.push_back(app::trough::pinnedItem(made("https://a.example/", 0)));
        for (int i = 0; i < recents; ++i)
            out.push_back(app::trough::recentItem(made("https://b.example/", 0), SiteNode()));
        return out;
    };
    using W = app::trough::Window;
    // The first number in a window is its start; the other two are equal in each row here. With
    // three pins, 30 + 3 * 98 = 324 is just enough, so the offset 7 is ignored. With ten pins and
    // five shown, the start can be at most 10 - 5 = 5, so an offset of 9 is pulled back. A height
    // of 50 leaves 20 for tiles, less than one needs, and still one is shown.
    const struct {
        const char* what;
        int pins, recents;
        double height;
        std::size_t offset;
        W expected;
    } cases[] = {
        {"nothing", 0, 0, 500, 0, {0, 0, 0}},
        {"all fit: start 0 whatever was asked", 3, 0, 30 + 3 * 98, 7, {0, 3, 3}},
        // 600 − 30 = 570: pages of (570 − 24) / 98 = 5; five shown with the down chevron.
        {"more than fit", 10, 0, 600, 0, {0, 5, 5}},
        // From 5: 570 − 42 − 24 = 504: still five.
        {"the next page", 10, 0, 600, 5, {5, 5, 5}},
        {"clamped to the last page", 10, 0, 600, 9, {5, 5, 5}},
        {"too short for one tile", 4, 0, 50, 0, {0, 1, 1}},
        // No pins: bands 60 and the empty state 84; 800 − 144 = 656 holds 7 recent tiles.
        {"recent pages under no pins", 0, 9, 800, 0, {0, 7, 7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::trough::window(items(c.pins, c.recents), c.height, c.offset), c.expected) << c.what;
}

TEST(PageTroughModel, DroppedPinsMoveIntoTheSlotUnderThePointer) {
    const Uuid a = idOf(1), b = idOf(2), c = idOf(3);
    const std::vector<Uuid> pins{a, b, c};
    // The slot counts gaps in the list while the dragged pin is still in it. A on C's lower half
    // gives slot 3; taking A out shifts it to 2, the end of {b, c}. B on C's upper half gives slot
    // 2, which shifts to 1, so nothing moves.
    const struct {
        const char* what;
        Uuid dragged;
        std::size_t onto;
        double y;
        std::vector<Uuid> expected;
    } cases[] = {
        {"A on C's lower half", a, 2, 60, {b, c, a}},
        {"C on A's upper half", c, 0, 10, {c, a, b}},
        {"B on C's upper half", b, 2, 10, {a, b, c}},
        {"onto itself", b, 1, 80, {a, b, c}},
    };
    for (const auto& t : cases) {
        // The upper half of the tile gives the slot before it and the lower half the one after.
        // With a height of 90 the line is at 45: y 60 on tile 2 gives slot 3, y 10 gives slot 2.
        const auto slot = app::trough::slotUnderPointer(t.onto, t.y, 90);
        // A drop that changes nothing still returns the full list; an empty optional is kept for
        // refused drops.
        EXPECT_EQ(app::trough::pinOrderAfterDrop(std::pair{t.dragged, idOf(50)}, idOf(50), pins, slot),
                  std::optional(t.expected))
            << t.what;
    }
    // With a height of 1 the middle is 0.5, so 0.6 is in the lower half and gives slot 1.
    EXPECT_EQ(app::trough::slotUnderPointer(0, 0.6, 0), 1u) << "a tile height of 0 counts as 1";
}

// A drop that cannot be read, of another site node's page or of a page that is not a
// pin is refused; a pin list with a repeat gives each page one place.
TEST(PageTroughModel, DropsThatAreNotThisSiteNodesPinsAreRefused) {
    const Uuid site = idOf(50), a = idOf(1), b = idOf(2);
    // The refusals in turn: no readable payload, a payload from node 51 dropped on node 50, and a
    // page of the right node that is not among its pins.
    EXPECT_FALSE(app::trough::pinOrderAfterDrop(std::nullopt, site, {a, b}, 0).has_value());
    EXPECT_FALSE(app::trough::pinOrderAfterDrop(std::pair{a, idOf(51)}, site, {a, b}, 0).has_value());
    EXPECT_FALSE(app::trough::pinOrderAfterDrop(std::pair{idOf(3), site}, site, {a, b}, 0).has_value());
    // Moving b to slot 0 gives b, a, a, and the second a is dropped.
    EXPECT_EQ(app::trough::pinOrderAfterDrop(std::pair{b, site}, site, {a, b, a}, 0),
              std::optional(std::vector<Uuid>{b, a}));
}

}  // namespace
}  // namespace ombrel::test
