// The sidebar's site list in a window of its own over a real graph: a drag from another
// widget that offers a site-node payload it cannot read draws the insertion mark while
// it hovers, and the failed read clears it again with nothing moved; a long list keeps
// widgets only for the rows on screen, each where its row is, and keeps its rows still
// when rows above them go; the buttons drawn in a row take the clicks.

#include "Views/SiteNodeListView.h"
#include "Views/SidebarDragPreview.h"
#include "Views/SidebarRowWidget.h"

#include "CanvasGuiFixture.h"

#include <gdkmm/contentprovider.h>
#include <gdkmm/frameclock.h>
#include <gtkmm/dragsource.h>
#include <gtkmm/label.h>

#include <array>
#include <set>
#include <vector>

#include <gtest/gtest.h>

extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

namespace ombrel::test {
namespace {

class SiteNodeListViewTest : public CanvasGuiTest {
protected:
    void TearDown() override {
        if (window) gtk_window_destroy(window);
        window = nullptr;
        drainMainLoop();
        list.reset();
        CanvasGuiTest::TearDown();
    }

    /// `topics` topics of `nodes` site nodes each, every site its own host.
    static std::vector<Branch> topicsOfSites(int topics, int nodes) {
        std::vector<Branch> branches;
        for (int t = 0; t < topics; ++t) {
            Branch b("Topic " + std::to_string(t), 1, 0, 0.0);
            b.id = Uuid::random();
            for (int n = 0; n < nodes; ++n) {
                const std::string host = "s" + std::to_string(t) + "-" + std::to_string(n) + ".example";
                SiteNode node({Page(*Url::parse("https://" + host + "/"), host)});
                node.id = Uuid::random();
                b.siteNodes.push_back(node);
            }
            branches.push_back(b);
        }
        return branches;
    }

    /// The list alone in a window of `width` by `height`, once its rows are built and drawn.
    void showList(int width, int height) {
        list = std::make_unique<views::SiteNodeListView>(*graph);
        list->set_vexpand(true);
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, width, height);
        gtk_window_set_child(window, GTK_WIDGET(list->gobj()));
        gtk_window_present(window);
        ASSERT_TRUE(runUntil([&] {
            auto* row = list->boundRow(0);
            return !list->model().isBuilding() && row && row->get_width() > 0;
        }));
        ASSERT_TRUE(waitForFrames());
    }

    /// How many row widgets the list holds, shown or kept spare.
    int rowWidgets() {
        int count = 0;
        for (auto* child = list->rowList().get_first_child(); child; child = child->get_next_sibling()) ++count;
        return count;
    }

    /// Where the point (x, y) of `widget` stands in the window.
    std::pair<double, double> inWindow(Gtk::Widget& widget, double x, double y) {
        double wx = 0, wy = 0;
        EXPECT_TRUE(widget.translate_coordinates(*Glib::wrap(GTK_WIDGET(window)), x, y, wx, wy));
        return {wx, wy};
    }

    std::string xid() const { return std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)))); }

    /// Moves the pointer to the point (x, y) of `widget` and waits for it to be seen there.
    void pointAt(Gtk::Widget& widget, double x, double y) {
        const auto [wx, wy] = inWindow(widget, x, y);
        xdotool("mousemove --window " + xid() + " " + std::to_string(static_cast<int>(wx)) + " " +
                std::to_string(static_cast<int>(wy)));
        ASSERT_TRUE(waitForFrames());
    }

    std::unique_ptr<views::SiteNodeListView> list;
};

TEST_F(SiteNodeListViewTest, OnlyRowsOnScreenHaveWidgetsAndScrollingRebindsThemWhereTheRowsAre) {
    openGraph({}, {makeMap(1, "Default Map")});
    graph->setBranches(topicsOfSites(200, 5));
    ASSERT_NO_FATAL_FAILURE(showList(300, 400));
    ASSERT_EQ(list->model().rows().size(), 1201u);
    const int onScreen = 400 / sidebar::kSidebarRowHeight + 2;
    EXPECT_LE(rowWidgets(), onScreen);
    auto adjustment = list->rowList().verticalAdjustment();
    ASSERT_TRUE(adjustment);
    EXPECT_EQ(adjustment->get_upper(), 1201.0 * sidebar::kSidebarRowHeight);
    for (int step = 1; step <= 25; ++step) {
        adjustment->set_value(step * 397.0);
        ASSERT_TRUE(waitForFrames(1));
        const auto top = static_cast<std::size_t>(adjustment->get_value()) / sidebar::kSidebarRowHeight;
        auto* row = list->boundRow(top + 1);
        ASSERT_NE(row, nullptr) << "a widget shows row " << top + 1 << " after step " << step;
        const auto [x, y] = inWindow(*row, 0, 0);
        EXPECT_NEAR(y, (top + 1.0) * sidebar::kSidebarRowHeight - adjustment->get_value(), 1.0);
        EXPECT_EQ(list->boundRow(top + onScreen + 2), nullptr) << "no widget for a row off screen";
    }
    EXPECT_LE(rowWidgets(), onScreen);
}

TEST_F(SiteNodeListViewTest, RowsGoingAboveTheScreenLeaveTheRowsOnScreenWhereTheyWere) {
    openGraph({}, {makeMap(1, "Default Map")});
    graph->setBranches(topicsOfSites(100, 5));
    ASSERT_NO_FATAL_FAILURE(showList(300, 400));
    auto adjustment = list->rowList().verticalAdjustment();
    adjustment->set_value(3000.0);
    ASSERT_TRUE(waitForFrames());
    const auto position = static_cast<std::size_t>(3000 / sidebar::kSidebarRowHeight) + 2;
    auto* row = list->boundRow(position);
    ASSERT_NE(row, nullptr);
    const auto id = list->model().rows()[position].id;
    const auto before = inWindow(*row, 0, 0);
    // The first topic (a header and five rows) goes.
    graph->closeBranch(list->model().rows()[0].branchId);
    ASSERT_TRUE(runUntil([&] { return list->model().rows().size() == 595u; }));
    ASSERT_TRUE(waitForFrames());
    ASSERT_EQ(list->model().rows()[position - 6].id, id);
    auto* moved = list->boundRow(position - 6);
    ASSERT_NE(moved, nullptr);
    const auto after = inWindow(*moved, 0, 0);
    EXPECT_EQ(after.second, before.second) << "the row stays where it was on screen";
    EXPECT_EQ(adjustment->get_value(), 3000.0 - 6 * sidebar::kSidebarRowHeight);
}

// Rows that come while the list is on screen get their widgets before the window is
// laid out, never while it is: a widget taken in then lays the window out again in
// the middle of it, and the toolkit drew the pane holding the list before giving it its
// size, then kept showing it blank (a restart on a large map left the list's pane empty).
TEST_F(SiteNodeListViewTest, RowWidgetsAreTakenInBeforeTheWindowIsLaidOutNeverWhileItIs) {
    openGraph({}, {makeMap(1, "Default Map")});
    ASSERT_NO_FATAL_FAILURE(showList(300, 400));
    ASSERT_EQ(list->model().rows().size(), 1u) << "the new topic button alone";
    // Counted at each frame's update (before its layout) and at its paint (after it).
    auto clock = list->get_frame_clock();
    ASSERT_TRUE(clock);
    int beforeLayout = rowWidgets();
    int takenInWhileLaidOut = 0;
    auto update = clock->signal_update().connect([&] { beforeLayout = rowWidgets(); });
    auto paint = clock->signal_paint().connect([&] { takenInWhileLaidOut += std::max(0, rowWidgets() - beforeLayout); });

    graph->setBranches(topicsOfSites(200, 5));
    ASSERT_TRUE(runUntil([&] {
        auto* row = list->boundRow(10);
        return list->model().rows().size() == 1201u && row && row->get_width() > 0;
    }));
    ASSERT_TRUE(waitForFrames());
    update.disconnect();
    paint.disconnect();
    EXPECT_GT(rowWidgets(), 10);
    EXPECT_EQ(takenInWhileLaidOut, 0) << "row widgets were taken in while the window was laid out";
}

TEST_F(SiteNodeListViewTest, TheButtonsDrawnInARowTakeTheClicksWhereTheyAreDrawn) {
    openGraph({}, {makeMap(1, "Default Map")});
    graph->setBranches(topicsOfSites(1, 2));
    std::optional<Uuid> closed;
    ASSERT_NO_FATAL_FAILURE(showList(300, 300));
    list->onPruneSiteNode = [&](const Uuid& siteNodeId, bool) { closed = siteNodeId; };
    const auto nodeId = graph->branches()[0].siteNodes[1].id;
    xdotool("windowfocus --sync " + xid());
    // Hovering a site's row shows its close button, which closes the site.
    auto* row = dynamic_cast<views::SidebarRowWidget*>(list->boundRow(2));
    ASSERT_NE(row, nullptr);
    const auto click = [&](Gtk::Widget& widget, const Gdk::Rectangle& box) {
        ASSERT_NO_FATAL_FAILURE(
            pointAt(widget, box.get_x() + box.get_width() / 2.0, box.get_y() + box.get_height() / 2.0));
        xdotool("click 1");
    };
    ASSERT_NO_FATAL_FAILURE(pointAt(*row, row->get_width() / 2.0, row->get_height() / 2.0));
    const auto nodeParts = row->parts(list->model().rows()[2], row->get_width(), row->get_height());
    ASSERT_GT(nodeParts.trailing.get_width(), 0) << "the close button shows while the row is hovered";
    ASSERT_NO_FATAL_FAILURE(click(*row, nodeParts.trailing));
    ASSERT_TRUE(runUntil([&] { return closed.has_value(); }));
    EXPECT_EQ(*closed, nodeId);
    // The header's pin button pins the topic; its chevron folds it.
    auto* header = dynamic_cast<views::SidebarRowWidget*>(list->boundRow(0));
    ASSERT_NE(header, nullptr);
    ASSERT_NO_FATAL_FAILURE(pointAt(*header, header->get_width() / 2.0, header->get_height() / 2.0));
    const auto headerParts = header->parts(list->model().rows()[0], header->get_width(), header->get_height());
    ASSERT_GT(headerParts.pin.get_width(), 0);
    ASSERT_NO_FATAL_FAILURE(click(*header, headerParts.pin));
    ASSERT_TRUE(runUntil([&] { return graph->branches()[0].isPinned; }));
    ASSERT_TRUE(waitForFrames());
    header = dynamic_cast<views::SidebarRowWidget*>(list->boundRow(0));
    ASSERT_NE(header, nullptr);
    ASSERT_NO_FATAL_FAILURE(click(*header, headerParts.chevron));
    ASSERT_TRUE(runUntil([&] { return graph->branches()[0].isCollapsed; }));
    EXPECT_TRUE(runUntil([&] { return list->model().rows().size() == 2u; })) << "the folded topic shows its header only";
    EXPECT_FALSE(closed != nodeId) << "no other click closed a site";
}

TEST_F(SiteNodeListViewTest, AnUnreadablePayloadClearsTheMarkItDrewAndMovesNothing) {
    openGraph({}, {makeMap(1, "Default Map")});
    std::vector<Branch> branches;
    for (const char* name : {"Kites", "Owls"}) {
        Branch b(name, 1, 0, 0.0);
        b.id = Uuid::random();
        for (const char* host : {"a.example", "b.example"}) {
            SiteNode node({Page(*Url::parse(std::string("https://") + host + "/"), host)});
            node.id = Uuid::random();
            b.siteNodes.push_back(node);
        }
        branches.push_back(b);
    }
    graph->setBranches(branches);
    const auto before = graph->branches();

    list = std::make_unique<views::SiteNodeListView>(*graph);
    int requests = 0;
    list->onMoveSiteNode = [&](const sidebar::SiteNodeMoveRequest&) { ++requests; };
    list->onAppendSiteNodeToTopLevel = [&](const sidebar::AppendSiteNodeRequest&) { ++requests; };
    list->set_vexpand(true);
    // Another application's stand-in: it offers the site-node type with broken JSON.
    auto* source = Gtk::make_managed<Gtk::Label>("drag me");
    source->set_size_request(-1, 60);
    auto drag = Gtk::DragSource::create();
    drag->set_actions(Gdk::DragAction::MOVE);
    drag->signal_prepare().connect(
        [](double, double) {
            const std::string broken = "{\"id\":\"not-a-uuid\"";
            return Gdk::ContentProvider::create(drag::contentType(drag::Kind::siteNode),
                                                Glib::Bytes::create(broken.data(), broken.size()));
        },
        false);
    source->add_controller(drag);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    box->append(*source);
    box->append(*list);
    window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 400, 500);
    gtk_window_set_child(window, GTK_WIDGET(box->gobj()));
    gtk_window_present(window);
    Gtk::Widget* row = nullptr;
    ASSERT_TRUE(runUntil([&] { return (row = list->boundRow(1)) && row->get_width() > 0 && source->get_width() > 0; }));
    const std::string xid =
        std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window))));
    double rx = 0, ry = 0, sx = 0, sy = 0;
    ASSERT_TRUE(row->translate_coordinates(*Glib::wrap(GTK_WIDGET(window)), 10, 10, rx, ry));
    ASSERT_TRUE(source->translate_coordinates(*Glib::wrap(GTK_WIDGET(window)), 20, 30, sx, sy));
    const auto at = [&](double x, double y) {
        return "mousemove --window " + xid + " " + std::to_string(static_cast<int>(x)) + " " +
               std::to_string(static_cast<int>(y));
    };

    xdotool("windowfocus --sync " + xid);
    xdotool(at(sx, sy));
    ASSERT_TRUE(waitForFrames());
    xdotool("mousedown 1");
    ASSERT_TRUE(waitForFrames());
    for (int i = 1; i <= 6; ++i) {
        xdotool(at(sx + 3 * i, sy + (ry - sy) * i / 6));
        ASSERT_TRUE(waitForFrames(1));
    }
    xdotool(at(rx, ry));
    ASSERT_TRUE(runUntil([&] { return list->showsDropMark(); })) << "hovering a row draws where it would land";
    xdotool("mouseup 1");
    ASSERT_TRUE(runUntil([&] { return !list->showsDropMark(); })) << "the failed read clears the mark";
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(graph->branches(), before);
}

/// The pixels of a texture as straight RGBA bytes, row by row.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::array<int, 4> at(int x, int y) const {
        const auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    int luminance(int x, int y) const {
        const auto p = at(x, y);
        return (p[0] + p[1] + p[2]) / 3;
    }
};

Pixels pixelsOf(GdkTexture* texture) {
    Pixels out;
    out.width = gdk_texture_get_width(texture);
    out.height = gdk_texture_get_height(texture);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(out.width) * out.height * 4);
    gdk_texture_download(texture, bgra.data(), static_cast<gsize>(out.width) * 4);
    out.rgba.resize(bgra.size());
    for (std::size_t i = 0; i < bgra.size(); i += 4) {  // premultiplied BGRA, as downloaded
        const int a = bgra[i + 3];
        const auto un = [&](int v) { return a ? std::min(255, v * 255 / a) : 0; };
        out.rgba[i] = static_cast<std::uint8_t>(un(bgra[i + 2]));
        out.rgba[i + 1] = static_cast<std::uint8_t>(un(bgra[i + 1]));
        out.rgba[i + 2] = static_cast<std::uint8_t>(un(bgra[i]));
        out.rgba[i + 3] = static_cast<std::uint8_t>(a);
    }
    return out;
}

/// What `widget` draws now, through its window's renderer.
Pixels renderWidget(Gtk::Widget& widget) {
    GdkPaintable* paintable = gtk_widget_paintable_new(widget.gobj());
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), widget.get_width(), widget.get_height());
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    Pixels out;
    if (!node) return out;
    const graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(widget.get_width()), static_cast<float>(widget.get_height()));
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(widget.get_native()->gobj()), node, &bounds);
    gsk_render_node_unref(node);
    if (!texture) return out;
    out = pixelsOf(texture);
    g_object_unref(texture);
    return out;
}

// The selected row is set apart by a shade along its bottom edge and a shadow along its
// top; a dragged row and a dragged subtopic carry a picture of themselves: the site's
// mark in the topic colour and its title on a rounded card, the subtopic's name.
TEST_F(SiteNodeListViewTest, TheSelectedRowIsShadedAndDraggedRowsCarryTheirPicture) {
    openGraph({}, {makeMap(1, "Default Map")});
    Branch b("Kites", 1, 0, 0.0);
    for (const char* host : {"a.example", "b.example"}) {
        SiteNode node({Page(*Url::parse(std::string("https://") + host + "/"), host)});
        b.siteNodes.push_back(node);
    }
    graph->setBranches({b});
    list = std::make_unique<views::SiteNodeListView>(*graph);
    list->set_vexpand(true);
    window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 300, 300);
    gtk_window_set_child(window, GTK_WIDGET(list->gobj()));
    gtk_window_present(window);
    Gtk::Widget* first = nullptr;
    Gtk::Widget* second = nullptr;
    ASSERT_TRUE(runUntil([&] {
        return (first = list->boundRow(1)) && (second = list->boundRow(2)) && first->get_width() > 0;
    }));
    list->setCurrent(b.siteNodes[0].id, std::nullopt);
    ASSERT_TRUE(waitForFrames());
    const auto selected = renderWidget(*first);
    const auto plain = renderWidget(*second);
    ASSERT_GT(selected.height, 8);
    ASSERT_EQ(selected.width, plain.width);
    const int x = selected.width / 2;
    const int bottom = selected.height - 1;
    // The plain row is the same at its bottom as in its middle; the selected one darker.
    EXPECT_EQ(plain.luminance(x, bottom), plain.luminance(x, selected.height / 2));
    EXPECT_LT(selected.luminance(x, bottom) + 20, plain.luminance(x, bottom));
    EXPECT_LT(selected.luminance(x, 0) + 30, plain.luminance(x, 0));
    EXPECT_EQ(selected.luminance(x, selected.height / 2), plain.luminance(x, plain.height / 2));

    const RgbaColor red = RgbaColor::rgb(0.9, 0.1, 0.1);
    const auto shortPicture = views::SidebarDragPreview::siteNode(*list, "a", red);
    const auto picture = views::SidebarDragPreview::siteNode(*list, "A much longer site title", red);
    ASSERT_TRUE(picture && shortPicture);
    EXPECT_GT(picture->get_width(), shortPicture->get_width() + 60) << "as wide as its title";
    EXPECT_GE(picture->get_height(), 22);
    const auto pixels = pixelsOf(picture->gobj());
    EXPECT_EQ(pixels.at(0, 0)[3], 0) << "rounded corners";
    const auto mark = pixels.at(6 + 7, pixels.height / 2);
    EXPECT_GT(mark[0], 200);
    EXPECT_LT(mark[1], 60);  // the topic colour
    EXPECT_EQ(pixels.at(pixels.width - 3, pixels.height / 2)[3], 255) << "an opaque card";
    const auto sub = views::SidebarDragPreview::subtopic(*list, "notes", red);
    ASSERT_TRUE(sub);
    EXPECT_GT(sub->get_width(), 16);
}

}  // namespace
}  // namespace ombrel::test

namespace ombrel::test {
namespace {

/// Every widget of `type` under `root`, `root` included.
void widgetsOfType(GtkWidget* root, GType type, std::vector<GtkWidget*>& out) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) out.push_back(root);
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child))
        widgetsOfType(child, type, out);
}

}  // namespace

// A secondary click on a topic's header opens its menu: each of the palette's twelve
// colours is drawn in its own colour, on the menu's first page, and the menu fits well
// within the screen; a click on a colour recolours the topic.
TEST_F(SiteNodeListViewTest, TheTopicMenuShowsEachColourInItsOwnColourAndFitsTheScreen) {
    openGraph({}, {makeMap(1, "Default Map")});
    graph->setBranches(topicsOfSites(1, 1));
    ASSERT_NO_FATAL_FAILURE(showList(300, 300));
    xdotool("windowfocus --sync " + xid());
    auto* header = list->boundRow(0);
    ASSERT_NE(header, nullptr);
    ASSERT_NO_FATAL_FAILURE(pointAt(*header, header->get_width() / 2.0, header->get_height() / 2.0));
    xdotool("click 3");
    std::vector<GtkWidget*> popovers;
    ASSERT_TRUE(runUntil([&] {
        popovers.clear();
        widgetsOfType(GTK_WIDGET(list->gobj()), GTK_TYPE_POPOVER_MENU, popovers);
        return popovers.size() == 1 && gtk_widget_get_mapped(popovers[0]) && gtk_widget_get_height(popovers[0]) > 0;
    }));
    ASSERT_TRUE(waitForFrames());
    GtkWidget* menu = GTK_WIDGET(g_object_ref(popovers[0]));  // it goes once closed

    // The colours: what the menu shows for them, and the colour each is drawn in.
    std::vector<GtkWidget*> widgets;
    widgetsOfType(menu, GTK_TYPE_WIDGET, widgets);
    std::set<std::string> colours;
    GtkWidget* third = nullptr;
    int colourRows = 0;
    for (GtkWidget* widget : widgets) {
        const char* tip = gtk_widget_get_tooltip_text(widget);
        const std::string tooltip = tip ? tip : "";
        const std::string text = GTK_IS_LABEL(widget) ? gtk_label_get_text(GTK_LABEL(widget)) : "";
        if (text.find("Colour ") != std::string::npos) ++colourRows;  // a row of text per colour
        if (tooltip.rfind("Colour ", 0) != 0 || !GTK_IS_BUTTON(widget)) continue;
        // Shown: drawn, and inside the menu's scroller (not scrolled out of sight).
        GtkWidget* scroller = gtk_widget_get_ancestor(widget, GTK_TYPE_SCROLLED_WINDOW);
        double x = 0, y = 0;
        const bool inside = scroller && gtk_widget_translate_coordinates(widget, scroller, 0, gtk_widget_get_height(widget), &x, &y) &&
                            y <= gtk_widget_get_height(scroller);
        if (gtk_widget_is_drawable(widget) && inside) colours.insert(gtk_widget_get_name(widget));
        if (tooltip == "Colour 3") third = widget;
    }
    EXPECT_EQ(colourRows, 0) << "no row of text per colour";
    EXPECT_EQ(colours.size(), 12u) << "each colour shows in the menu, drawn in its own colour";
    GdkMonitor* monitor = gdk_display_get_monitor_at_surface(gtk_widget_get_display(menu),
                                                            gtk_native_get_surface(GTK_NATIVE(window)));
    GdkRectangle screen{};
    gdk_monitor_get_geometry(monitor, &screen);
    EXPECT_LE(gtk_widget_get_height(menu), screen.height * 2 / 3) << "the menu fits well within the screen";

    ASSERT_NE(third, nullptr);
    // The menu is a surface of its own: the pointer goes to the swatch's place in it.
    ASSERT_NO_FATAL_FAILURE(GtkDisplayTest::pointAt(*Glib::wrap(third), "click 1"));
    ASSERT_TRUE(runUntil([&] { return graph->branches()[0].colorIndex == 2; })) << "the click recolours the topic";
    EXPECT_TRUE(runUntil([&] { return !gtk_widget_get_mapped(menu); }));
    drainMainLoop();
    g_object_unref(menu);
}

}  // namespace ombrel::test
