// The chrome's small controls in a real window under Xvfb: the site favicon view and
// its cache, the hover tooltip and the cookie shield.

#include "Models/SettingsManager.h"
#include "Platform/DefaultsStore.h"
#include "PlatformGtk/GtkDisplayTest.h"
#include "Services/Favicons/FaviconCache.h"
#include "Platform/ManualScheduler.h"
#include "Support/TempDir.h"
#include "Support/LocalHttpServer.h"
#include "Views/Chrome/CookieShieldButton.h"
#include "Views/Chrome/HoverTooltip.h"
#include "Views/Chrome/PreviewScreenshotOverlay.h"
#include "Views/Chrome/SiteFaviconView.h"
#include "Views/Chrome/TLDROverlayView.h"

#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;
using ombrel::test::LocalHttpServer;

namespace {

// A 2 x 2 brand-green PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06\x00"
    "\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf0\xe9\xd1\xfe\x0f\xc2\x0c\x30\x06\x00"
    "\x44\xea\x08\x09\xae\xbe\x67\x1a\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    74);

/// A click as the button reports it.
void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// The fixture runs two clocks side by side. Delays that the controls ask of the main scheduler
// pass when a test calls scheduler.advance, while GTK's own events (maps, draws, popovers) are
// handled by settle, laidOut and waitFor. So a test moves time first, then settles, then looks.
// The controls are locals of the test bodies and box outlives them, which is why each test takes
// its widgets out of box before it ends.
class SmallControlsTest : public test::GtkToolkitTest {
protected:
    void SetUp() override {
        // Set before a test builds a control, so that a delay asked of the main scheduler lands
        // here, where the test decides when it passes.
        platform::Scheduler::setMain(&scheduler);
        window.set_default_size(400, 300);
        window.set_child(box);
    }
    void TearDown() override {
        // The order matters: box is a member with its own lifetime, so it leaves the window before
        // the window is destroyed. GTK then handles the closing, and work still queued runs while
        // the scheduler is in place. The global pointer is cleared last, before the member it
        // points to dies.
        window.unset_child();
        window.destroy();
        settle();
        scheduler.runUntilIdle();
        platform::Scheduler::setMain(nullptr);
    }
    /// With OMBREL_SNAPSHOT_DIR set, saves the window as drawn now to <dir>/<name>.png
    /// (for looking at the controls by eye).
    void snapshot(const std::string& name) {
        const char* dir = g_getenv("OMBREL_SNAPSHOT_DIR");
        if (!dir) return;
        test::waitForFrames();
        auto* widget = GTK_WIDGET(window.gobj());
        GdkPaintable* paintable = gtk_widget_paintable_new(widget);
        GtkSnapshot* snap = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snap), gtk_widget_get_width(widget), gtk_widget_get_height(widget));
        GskRenderNode* node = gtk_snapshot_free_to_node(snap);
        // Freeing the snapshot gives back the node, or null when nothing was drawn; then no file
        // is written. The snapshot is used up by that call, so just the texture, the node and the
        // paintable are released here.
        if (node) {
            GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(widget)), node, nullptr);
            gdk_texture_save_to_png(texture, (std::string(dir) + "/" + name + ".png").c_str());
            g_object_unref(texture);
            gsk_render_node_unref(node);
        }
        g_object_unref(paintable);
    }
    /// The same for the whole screen (popovers are windows of their own).
    void screenSnapshot(const std::string& name) {
        const char* dir = g_getenv("OMBREL_SNAPSHOT_DIR");
        if (!dir) return;
        test::waitForFrames();
        // The import program of ImageMagick photographs the X root window. The call waits for it
        // to end, so a popover is still up while the picture is taken, and its result is ignored:
        // a machine without the program still passes the test.
        const auto command = "import -window root " + std::string(dir) + "/" + name + ".png";
        g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    /// Lets GTK handle what is pending (maps, draws, popovers).
    void settle() {
        // The iteration does not block and returns false once nothing is ready. The limit of 50
        // ends the loop even when a source, such as a running frame clock, is ready every time.
        for (int i = 0; i < 50 && g_main_context_iteration(nullptr, false); ++i) {
        }
    }
    /// Lets GTK lay `widget` out (a frame of the window's clock).
    bool laidOut(Gtk::Widget& widget, test::SourceSite where = test::SourceSite::current()) {
        // Being mapped is not enough: the width stays 0 until GTK has given the widget its place,
        // and picking or drawing before that would find nothing.
        const bool shown = test::waitUntil([&] { return widget.get_mapped() && widget.get_width() > 0; },
                                           test::kDisplayWaitSeconds, where);
        settle();
        return shown;
    }
    /// Waits for the HTTP client's answers, each handed to the main thread.
    template <typename Pred>
    bool waitFor(Pred done) {
        // The monotonic clock counts microseconds, hence the factor. Each round waits at most 0.1
        // s for a posted answer, runs it, then lets GTK react to it.
        const gint64 giveUp = g_get_monotonic_time() + static_cast<gint64>(test::kDisplayWaitSeconds * G_USEC_PER_SEC);
        while (!done() && g_get_monotonic_time() < giveUp) {
            scheduler.waitForPosted(0.1);
            scheduler.runUntilIdle();
            settle();
        }
        // Asked once more after the loop, so a condition that came true in the last round counts
        // even if the time ran out meanwhile.
        return done();
    }

    // Declared before the widgets, and so destroyed after them.
    platform::ManualScheduler scheduler;
    Gtk::Window window;
    Gtk::Box box{Gtk::Orientation::VERTICAL};
};

}  // namespace

TEST_F(SmallControlsTest, FaviconsAreFetchedOncePerHostAndEveryViewOfTheHostSwitches) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        response.headers = {{"Content-Type", "image/png"}};
        // One path has an icon and the rest answer 404, so none.test stands for a host that
        // answers without having one.
        if (request.target == "/icon.test.ico") response.body = kPng;
        else response.status = 404;
        return response;
    });
    platform::HttpClient client{"OmbrelTests/1"};
    // Turns a host into a path of the local server: icon.test is asked for as /icon.test.ico. The
    // size asked for is 64 although the views are made with 16 and 14.
    FaviconCache cache(client, [&server](const std::string& host, int size) {
        EXPECT_EQ(size, 64);
        return Url::parse(server.url("/" + host + ".ico"));
    });
    const SiteIcons icons(cache);
    // Two views share a host, one has a host without an icon, one shows local files and the last
    // never gets a host.
    SiteFaviconView first(16, 14, icons), second(16, 14, icons), missing(16, 14, icons), files(16, 14, icons),
        empty(16, 14, icons);
    first.setHost("icon.test");
    second.setHost("icon.test");
    missing.setHost("none.test");
    files.setHost(FaviconCache::kFilesystemHost);
    for (auto* view : {&first, &second, &missing, &files, &empty}) box.append(*view);
    window.present();
    settle();

    // For the host without an icon the revision tells that its answer has come; showsIcon is false
    // both before and after it.
    ASSERT_TRUE(waitFor([&] { return first.showsIcon() && second.showsIcon() && missing.revision() == 1; }));
    snapshot("favicons");
    // One fetch per host: the second view, the rebuilds after each answer and the local
    // files and empty host ask nothing more.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(first.revision(), 1) << "another host's answer does not rebuild this view";
    EXPECT_FALSE(missing.showsIcon());
    EXPECT_FALSE(files.showsIcon());
    EXPECT_EQ(files.revision(), 0);

    // A host without an icon coming on screen again is not fetched again.
    missing.set_visible(false);
    settle();
    missing.set_visible(true);
    settle();
    scheduler.runUntilIdle();
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(missing.revision(), 1);

    // A view of a cached host shows the icon at once and asks nothing.
    SiteFaviconView later(16, 14, icons);
    later.setHost("icon.test");
    // Checked before the view is in the window, so the icon must come from setHost and the cache,
    // without a map or a draw.
    EXPECT_TRUE(later.showsIcon());
    box.append(later);
    settle();
    EXPECT_EQ(cache.fetchCount(), 2u);
    box.remove(later);
    for (auto* view : {&first, &second, &missing, &files, &empty}) box.remove(*view);
}

TEST_F(SmallControlsTest, TooltipOpensAfterTheRestFlipsNearTheBottomAndGoesWithItsView) {
    Gtk::Button top("Top"), bottom("Bottom");
    // One button sits at the top edge. The other takes the spare height and sits at its end, so it
    // touches the window's bottom and leaves no room below for a tooltip.
    top.set_valign(Gtk::Align::START);
    bottom.set_vexpand(true);
    bottom.set_valign(Gtk::Align::END);
    box.append(top);
    box.append(bottom);
    window.present();
    settle();
    HoverTooltip high(top, "Go back"), low(bottom, "Downloads");

    high.pointerEntered(10, 5);
    // The delay is approached from both sides: nothing at 0.7 s, then the further 0.1 s reaches
    // 0.8 s and the panel exists.
    scheduler.advance(0.7);
    EXPECT_EQ(high.panel(), nullptr) << "not before 0.8 s";
    scheduler.advance(0.1);
    settle();
    ASSERT_NE(high.panel(), nullptr);
    EXPECT_TRUE(high.panel()->get_visible());
    EXPECT_EQ(high.panel()->get_position(), Gtk::PositionType::BOTTOM);
    // Leaving closes the panel at once, with no time passed and no GTK events handled in between.
    high.state().pointerLeft();
    EXPECT_EQ(high.panel(), nullptr);

    low.pointerEntered(10, 5);
    scheduler.advance(0.8);
    settle();
    ASSERT_NE(low.panel(), nullptr);
    EXPECT_EQ(low.panel()->get_position(), Gtk::PositionType::TOP) << "near the window's bottom it opens above";
    screenSnapshot("tooltip");

    // A view that goes away takes its tooltip with it, also during the wait.
    bottom.set_visible(false);
    settle();
    EXPECT_EQ(low.panel(), nullptr);
    // The view is hidden during the 0.8 s wait. Advancing by 1.0 s passes the moment of opening,
    // so a wait that was still running would show a panel here.
    high.pointerEntered(10, 5);
    top.set_visible(false);
    scheduler.advance(1.0);
    EXPECT_EQ(high.panel(), nullptr);
    box.remove(top);
    box.remove(bottom);
}

TEST_F(SmallControlsTest, CookieShieldFollowsTheFlagsTogglesAndPulsesOnANewRejection) {
    chrome::CookieShieldFlags flags;
    int toggles = 0;
    // The first function reads the local flags by reference, so the test changes them and then
    // calls refresh. The second just counts: a click does not alter the flags, and the test sets
    // the new ones itself.
    CookieShieldButton shield({[&] { return flags; }, [&] { ++toggles; }});
    box.append(shield);
    window.present();
    settle();
    EXPECT_FALSE(shield.get_visible()) << "nothing to show for a site never handled";

    flags.cookiesAutoRejected = true;
    shield.refresh();
    settle();
    EXPECT_TRUE(shield.get_visible());
    EXPECT_EQ(shield.tooltip().text(), "Cookies auto-rejected (click to disable)");
    // The pulse is seen at its peak right after the refresh and is back to 1.0 once 0.5 s have
    // passed.
    EXPECT_DOUBLE_EQ(shield.pulseScale(), 1.3);
    snapshot("shield-pulse");
    scheduler.advance(0.5);
    EXPECT_DOUBLE_EQ(shield.pulseScale(), 1.0);

    click(shield);
    EXPECT_EQ(toggles, 1);
    flags = {true, false, false};  // switched off for the site, rejection cleared
    shield.refresh();
    EXPECT_EQ(shield.look().symbol, "shield");
    EXPECT_FALSE(shield.look().knobOnRight);
    EXPECT_EQ(shield.tooltip().text(), "Cookie auto-reject disabled (click to re-enable)");
    snapshot("shield-off");
    flags.cookiesAutoRejected = true;  // a rejection where the site is switched off never pulses
    shield.refresh();
    EXPECT_DOUBLE_EQ(shield.pulseScale(), 1.0);

    shield.setShowingSettings(true);
    // The signal is emitted directly, which passes by GTK's check for insensitive widgets, so the
    // button's own handler has to ignore the click. The count stays at 1 from the click before.
    click(shield);
    EXPECT_EQ(toggles, 1) << "inert while settings are shown";
    // GTK keeps the opacity in one byte, so 0.5 comes back as 128/255, about 0.502; an exact
    // comparison would fail.
    EXPECT_NEAR(shield.get_opacity(), 0.5, 0.01);
    box.remove(shield);
}

TEST_F(SmallControlsTest, PreviewCoversThePageHoldsItsClicksAndFadesOutAfterWithdrawal) {
    Gtk::Overlay viewer;
    Gtk::Button page("page");
    page.set_hexpand(true);
    page.set_vexpand(true);
    PreviewScreenshotOverlay preview;
    viewer.set_child(page);
    viewer.add_overlay(preview);
    viewer.set_vexpand(true);
    box.append(viewer);
    window.present();
    settle();
    // Asks GTK which widget a click at (100, 100) would reach. The button's label counts as the
    // page, since picking returns the innermost widget. Any other result, even no widget at all,
    // reads as "preview", so laidOut comes before the check that expects it.
    const auto hit = [&] {
        auto* picked = viewer.pick(100, 100);
        return picked && (picked == &page || picked->is_ancestor(page)) ? "page" : "preview";
    };
    EXPECT_STREQ(hit(), "page");

    preview.setPreview(kPng);
    preview.setHotRestoring(true);
    ASSERT_TRUE(laidOut(preview));
    EXPECT_TRUE(preview.isDrawingScreenshot());
    EXPECT_STREQ(hit(), "preview") << "a click meant for the hidden page stops at the screenshot";
    EXPECT_FALSE(preview.isChipShown());
    // The chip is held back at first and is there once 0.2 s have passed.
    scheduler.advance(0.2);
    EXPECT_TRUE(preview.isChipShown());
    snapshot("preview");

    // Withdrawn and set again within the fade: the image stays.
    preview.setPreview(std::nullopt);
    EXPECT_FALSE(preview.isChipShown()) << "the chip goes with the preview at once";
    // The fade lasts at most 0.3 s, as the end of the test shows. The preview is set again at 0.2
    // s and the clock goes on to 0.7 s, so an end of the first fade that was still pending would
    // have removed the image.
    scheduler.advance(0.2);
    preview.setPreview(kPng);
    scheduler.advance(0.5);
    EXPECT_TRUE(preview.isDrawingScreenshot());

    preview.setHotRestoring(false);
    preview.setPreview(std::nullopt);
    settle();
    EXPECT_STREQ(hit(), "page") << "clicks reach the page as soon as the preview is withdrawn";
    EXPECT_TRUE(preview.isDrawingScreenshot()) << "kept for the fade";
    scheduler.advance(0.3);
    EXPECT_FALSE(preview.isDrawingScreenshot());
    box.remove(viewer);
}

TEST_F(SmallControlsTest, TLDRCardShowsItsStatesStepsTheTextSizeAndCopiesTheWholeText) {
    test::TempDir dir;
    platform::DefaultsStore defaults{dir.path() / "defaults.json"};
    // In place before the card exists, because the card keeps its text size in the standard store.
    // The inner block destroys the card before the settings and this store are taken away.
    platform::DefaultsStore::setStandardForTesting(&defaults);
    {
        Gtk::Overlay viewer;
        viewer.set_vexpand(true);
        Gtk::Label page("page");
        viewer.set_child(page);
        TLDROverlayView card;
        int dismissed = 0, refreshed = 0;
        card.onDismiss = [&] { ++dismissed; };
        card.onRefresh = [&] { ++refreshed; };
        viewer.add_overlay(card);
        box.append(viewer);
        window.present();

        card.setSummary("old");
        card.setLoading(true);
        settle();
        EXPECT_FALSE(card.copyButton().get_sensitive());
        EXPECT_FALSE(card.refreshButton().get_sensitive());
        EXPECT_FALSE(card.summaryLabel().get_visible()) << "a summary is hidden while a new one is made";
        card.setLoading(false);
        card.setSummary("Line one.\nLine two & <b>not markup</b>.");
        settle();
        // The text comes back with its tags and ampersand, which shows it was set as plain text;
        // parsed as markup, the tags would be gone.
        EXPECT_EQ(card.summaryLabel().get_text(), "Line one.\nLine two & <b>not markup</b>.");
        snapshot("tldr");

        EXPECT_EQ(card.fontSize(), 18);
        click(card.increaseButton());
        EXPECT_EQ(defaults.doubleValue("tldrSummaryFontSize"), 19);
        // 13 is the smallest size. The button is insensitive there, and the click sent past that
        // check still leaves the size at 13.
        defaults.set("tldrSummaryFontSize", 13);
        card.setSummary("x");
        EXPECT_FALSE(card.decreaseButton().get_sensitive());
        click(card.decreaseButton());
        EXPECT_EQ(card.fontSize(), 13);

        click(card.copyButton());
        EXPECT_TRUE(card.showsCopied());
        scheduler.advance(1.0);
        // The second copy comes at 1.0 s and the mark is gone at 1.5 s, so copying again does not
        // start the time anew.
        click(card.copyButton());
        scheduler.advance(0.5);
        EXPECT_FALSE(card.showsCopied()) << "back 1.5 s after the first copy";

        click(card.refreshButton());
        click(card.closeButton());
        EXPECT_EQ(refreshed, 1);
        EXPECT_EQ(dismissed, 1);
        box.remove(viewer);
    }
    // The shared settings made over these defaults go with them.
    SettingsManager::resetSharedForTesting();
    platform::DefaultsStore::setStandardForTesting(nullptr);
}
