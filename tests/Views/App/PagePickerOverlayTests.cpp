// The page picker in a real window under Xvfb: a card shows its page's picture from the
// thumbnail cache, and a page without one keeps the placeholder.

#include "Views/App/PagePickerOverlay.h"
#include "Models/SiteNode.h"
#include "PlatformGtk/GtkDisplayTest.h"
#include "Platform/Scheduler.h"
#include "Services/ThumbnailService.h"
#include "Support/TempDir.h"
#include "Support/TestImages.h"

#include <gtkmm/picture.h>
#include <gtkmm/window.h>

using namespace ombrel;

namespace {

class PagePickerOverlayTest : public test::GtkDisplayTest {
protected:
    // The picker is handed only the site node, so the test's scheduler and thumbnail service have
    // to be installed as the global ones before a test body builds it.
    void SetUp() override {
        platform::Scheduler::setMain(&scheduler);
        ThumbnailService::setSharedForTesting(&thumbnails);
    }
    // Both globals point at members of the fixture, so they are cleared here, before those members
    // are destroyed.
    void TearDown() override {
        ThumbnailService::setSharedForTesting(nullptr);
        platform::Scheduler::setMain(nullptr);
    }

    /// The pictures drawn under `root` that have something to show.
    static int picturesShown(Gtk::Widget& root) {
        int shown = 0;
        // Adds 0 or 1: a picture without a paintable, or one not yet given any width, counts as
        // nothing shown.
        if (auto* picture = dynamic_cast<Gtk::Picture*>(&root))
            shown += picture->get_visible() && picture->get_paintable() && picture->get_width() > 0;
        for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) shown += picturesShown(*child);
        return shown;
    }

    // Declared before `thumbnails`, whose initialiser reads its path; members are built in this
    // order and destroyed in reverse, so the folder outlives the service.
    test::TempDir dir;
    ThumbnailService thumbnails{dir.path() / "support"};
};

}  // namespace

TEST_F(PagePickerOverlayTest, ACardShowsItsPagesPictureAndAPageWithoutOneItsPlaceholder) {
    const Page pictured(*Url::parse("https://kites.example/pictured"), "Pictured");
    const Page bare(*Url::parse("https://kites.example/bare"), "Bare");
    thumbnails.saveThumbnail(test::pngBytes(300, 200, false, 0x2060c0), pictured.url);
    const SiteNode node({pictured, bare});

    Gtk::Window window;
    window.set_default_size(900, 600);
    app::PagePickerOverlay picker;
    window.set_child(picker);
    window.present();
    picker.show(node);
    ASSERT_EQ(picker.cardTitles().size(), 2u);
    ASSERT_TRUE(runUntil([&] { return picturesShown(picker) >= 1; })) << "the stored picture shows on its card";
    // The wait above ends at the first picture; these extra frames give a wrong second one time to
    // appear before the exact count.
    ASSERT_TRUE(waitForFrames());
    EXPECT_EQ(picturesShown(picker), 1) << "the page without a picture keeps its placeholder";
    window.unset_child();
    drainMainLoop();
}
