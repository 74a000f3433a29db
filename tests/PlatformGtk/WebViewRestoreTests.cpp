// What a released web view leaves behind and a new one takes up, on the real engine:
// the back/forward list and the scroll position in the session state, a JPEG of the
// page for its card, and the web context every view of the program shares.

#include "WebViewGuiFixture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit/webkit.h>

#include <mutex>

using namespace ombrel;
using namespace ombrel::test;

namespace {

/// Two tall pages on 127.0.0.1.
LocalHttpServer::Response tallPage(const LocalHttpServer::Request& request) {
    LocalHttpServer::Response response;
    response.headers["Cache-Control"] = "no-store";
    const std::string name = request.target.rfind("/one", 0) == 0 ? "one" : "two";
    response.body = "<!doctype html><title>" + name +
                    "</title><body style=\"margin:0;background:#9bd\"><div style=\"height:6000px\">" + name +
                    "</div></body>";
    return response;
}

using GtkWebViewRestore = WebViewGuiTest;

}  // namespace

// The engine's state carries the list, and the scroll position of each page left by
// a navigation (the page on show keeps its own in the page-state cache).
TEST_F(GtkWebViewRestore, ANewViewResumesTheListAndTheScrollOfPagesLeft) {
    LocalHttpServer server(tallPage);
    auto released = makeView();
    gtk_box_append(GTK_BOX(gtk_window_get_child(window)), released->widget());
    gtk_widget_set_vexpand(released->widget(), TRUE);
    ASSERT_TRUE(loadAndWait(*released, server.url("/one")));
    evaluate(*released, "window.scrollTo(0, 1200); 0");
    ASSERT_TRUE(runUntil([&] { return evaluate(*released, "window.scrollY") == 1200; }));
    ASSERT_TRUE(loadAndWait(*released, server.url("/two")));

    const auto state = released->sessionState();
    ASSERT_TRUE(state && !state->empty());
    gtk_box_remove(GTK_BOX(gtk_window_get_child(window)), released->widget());
    views.clear();
    released.reset();

    auto resumed = makeView();
    gtk_box_append(GTK_BOX(gtk_window_get_child(window)), resumed->widget());
    gtk_widget_set_vexpand(resumed->widget(), TRUE);
    ASSERT_TRUE(resumed->restoreSessionState(*state));
    ASSERT_TRUE(runUntil([&] { return resumed->url() && resumed->url()->absoluteString() == server.url("/two"); }));
    ASSERT_TRUE(runUntil([&] { return !resumed->isLoading(); }));
    ASSERT_TRUE(resumed->canGoBack());
    ASSERT_EQ(resumed->backList().size(), 1u);
    EXPECT_EQ(resumed->backList()[0].url.absoluteString(), server.url("/one"));

    resumed->goBack();
    ASSERT_TRUE(runUntil([&] { return resumed->url() && resumed->url()->absoluteString() == server.url("/one"); }));
    EXPECT_TRUE(runUntil([&] { return evaluate(*resumed, "window.scrollY") == 1200; }))
        << "scrollY " << evaluate(*resumed, "window.scrollY");
}

TEST_F(GtkWebViewRestore, SnapshotsEncodeAsJpegOffTheMainThread) {
    LocalHttpServer server(tallPage);
    auto view = makeView();
    gtk_box_append(GTK_BOX(gtk_window_get_child(window)), view->widget());
    gtk_widget_set_vexpand(view->widget(), TRUE);
    ASSERT_TRUE(loadAndWait(*view, server.url("/one")));
    std::shared_ptr<platform::WebViewImage> image;
    bool answered = false;
    ASSERT_TRUE(runUntil([&] {
        if (!answered) {
            answered = true;
            view->takeSnapshot([&](std::shared_ptr<platform::WebViewImage> taken) {
                image = std::move(taken);
                if (!image) answered = false;  // not drawn yet: ask again
            });
        }
        return image != nullptr;
    }));
    auto encode = image->jpegEncoder(70);
    ASSERT_TRUE(encode);
    // The encoder holds what it reads: the image may be gone before it runs.
    const int width = image->width(), height = image->height();
    image.reset();
    std::optional<std::string> jpeg;
    std::thread worker([&] { jpeg = encode(); });
    worker.join();
    encode = nullptr;  // the pixels it held are let go on the main loop
    ASSERT_TRUE(jpeg && jpeg->size() > 3);
    EXPECT_EQ(jpeg->substr(0, 3), std::string("\xFF\xD8\xFF"));
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(jpeg->data()), jpeg->size(), nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(gdk_pixbuf_get_width(decoded), width);
    EXPECT_EQ(gdk_pixbuf_get_height(decoded), height);
    // The page's background colour survives the channel order (#99bbdd, give or take JPEG).
    const guchar* pixel = gdk_pixbuf_get_pixels(decoded) + gdk_pixbuf_get_rowstride(decoded) * 10 + 3 * 200;
    EXPECT_NEAR(pixel[0], 0x99, 12);
    EXPECT_NEAR(pixel[1], 0xbb, 12);
    EXPECT_NEAR(pixel[2], 0xdd, 12);
    g_object_unref(loader);
}

TEST_F(GtkWebViewRestore, EveryViewSharesTheContextThatCarriesTheMemorySettings) {
    auto first = makeView();
    auto second = makeView();
    EXPECT_EQ(webkit_web_view_get_context(first->webKitView()), platform::gtk::GtkWebViewPlatform::webContext());
    EXPECT_EQ(webkit_web_view_get_context(second->webKitView()), platform::gtk::GtkWebViewPlatform::webContext());
}
