// The startup dock in a real window under Xvfb, clicked with the mouse through the X
// server: a tile's close mark, inside the tile's own button, takes the page out of the
// startup set without opening it; the rest of the tile opens the page.

#include "Views/PreloadedPinsDock.h"
#include "Models/Page.h"
#include "PlatformGtk/GtkDisplayTest.h"
#include "Platform/Scheduler.h"
#include "Services/ThumbnailService.h"
#include "Support/TempDir.h"

#include <gtkmm/window.h>

using namespace ombrel;

namespace {

/// The dock looks its tiles' pictures up in the thumbnail store: an empty one of the
/// test's own, on the test's main scheduler, whatever the tests before it left behind.
class PreloadedPinsDockTest : public test::GtkDisplayTest {
protected:
    void SetUp() override {
        platform::Scheduler::setMain(&scheduler);
        ThumbnailService::setSharedForTesting(&thumbnails);
    }
    void TearDown() override {
        ThumbnailService::setSharedForTesting(nullptr);
        platform::Scheduler::setMain(nullptr);
    }

    test::TempDir dir;
    ThumbnailService thumbnails{dir.path() / "support"};
};

}  // namespace

TEST_F(PreloadedPinsDockTest, AMouseClickOnATilesCloseMarkTakesItOffTheDockAndOpensNothing) {
    const Page page(*Url::parse("https://kites.example/a"), "Kites");
    const Uuid siteNodeId;
    Gtk::Window window;
    window.set_default_size(320, 240);
    PreloadedPinsDock dock;
    std::vector<Uuid> opened, disabled;
    dock.onOpen = [&](const Uuid& id) { opened.push_back(id); };
    dock.onDisable = [&](const Uuid& id, const Uuid&) { disabled.push_back(id); };
    window.set_child(dock);
    window.present();
    dock.show({pins_dock::entryFor(page, siteNodeId)}, nullptr);
    ASSERT_EQ(dock.tileCount(), 1u);

    // The mark shows while the pointer is over the tile.
    ASSERT_NO_FATAL_FAILURE(pointAt(dock.tileButton(0)));
    ASSERT_TRUE(runUntil([&] { return dock.tileCloseButton(0).get_visible(); }));
    ASSERT_NO_FATAL_FAILURE(clickWidget(dock.tileCloseButton(0)));
    ASSERT_TRUE(runUntil([&] { return !disabled.empty() || !opened.empty(); }));
    ASSERT_TRUE(waitForFrames());
    EXPECT_EQ(disabled, std::vector<Uuid>{page.id}) << "the close mark takes the page off the dock";
    EXPECT_TRUE(opened.empty()) << "the click on the mark does not open the page";

    // The tile's title, away from the mark, opens the page.
    ASSERT_NO_FATAL_FAILURE(pointAt(dock.tileButton(0), "click 1", 10.0, dock.tileButton(0).get_height() - 6.0));
    ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<Uuid>{page.id});
    EXPECT_EQ(disabled.size(), 1u);
    xdotool("mousemove 1279 1023");
    window.unset_child();
}
