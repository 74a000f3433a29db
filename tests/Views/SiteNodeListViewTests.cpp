// The sidebar's site list in a window of its own over a real graph: a drag from another
// widget that offers a site-node payload it cannot read draws the insertion mark while
// it hovers, and the failed read clears it again with nothing moved.

#include "Views/SiteNodeListView.h"

#include "CanvasGuiFixture.h"

#include <gdkmm/contentprovider.h>
#include <gtkmm/dragsource.h>
#include <gtkmm/label.h>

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

    std::unique_ptr<views::SiteNodeListView> list;
};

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
            return Gdk::ContentProvider::create(drag_types::kSiteNodeId, Glib::Bytes::create(broken.data(), broken.size()));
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

}  // namespace
}  // namespace ombrel::test
