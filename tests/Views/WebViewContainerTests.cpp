/*
 * Drives real web views inside a test window, with a small local server supplying a page for
 * whichever path is asked for. Each test finds the window's box, appends a container holding a
 * view, and runs the main loop until the container has a width, because the checks that follow
 * need a laid-out widget. From there the tests swap views, take the container out of the window,
 * move the focus, end the web process or block the page, and then read back the view's host,
 * hidden flag or fullscreen state. Changes that arrive later are polled with runUntil; those read
 * straight after a call must already have happened when it returns.
 */
#include "PlatformGtk/WebViewHostWidget.h"
#include "Views/KeyboardHandlerView.h"
#include "Views/WebViewContainer.h"
#include "PlatformGtk/WebViewGuiFixture.h"

#include <webkit/webkit.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

LocalHttpServer::Response pageNamed(const LocalHttpServer::Request& request) {
    LocalHttpServer::Response response;
    // Drops the leading slash, so "/a" gives the name "a", which becomes the title, the body text
    // and the script variable that tells one page from another.
    const std::string name = request.target.substr(1);
    response.body = "<!doctype html><title>" + name + "</title><script>window.__ombrelName = '" + name +
                    "';</script><body style='background:#36c'>" + name;
    return response;
}

}  // namespace

using WebViewContainerView = WebViewGuiTest;

// Follows two views through a swap, a removal and a return. The swap leaves both under the
// container, so the removal has to move the hidden view as well as the shown one.
TEST_F(WebViewContainerView, SwitchesViewsAndParksThemWhenItLeavesTheWindow) {
    LocalHttpServer server(pageNamed);
    auto a = makeView(), b = makeView();
    ASSERT_TRUE(loadAndWait(*a, server.url("/a")));
    ASSERT_TRUE(loadAndWait(*b, server.url("/b")));

    GtkWidget* box = gtk_window_get_child(window);
    // The window's child may be an overlay around the box; gtk_box_append needs the box itself.
    if (GTK_IS_OVERLAY(box)) box = gtk_overlay_get_child(GTK_OVERLAY(box));
    auto* container = Gtk::make_managed<WebViewContainer>(a);
    gtk_widget_set_vexpand(GTK_WIDGET(container->gobj()), true);
    // The box owns the managed container and drops its reference on removal. This extra one keeps
    // the container alive until it is appended again, and is released at the end.
    g_object_ref(container->gobj());
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(container->gobj()));
    runUntil([&] { return container->get_width() > 0; });

    EXPECT_EQ(a->host(), container);
    EXPECT_FALSE(a->isHidden());
    EXPECT_FALSE(a->isCursorTrackingSuppressed());
    EXPECT_EQ(gtk_widget_get_width(a->widget()), container->get_width());

    container->setWebView(b);
    EXPECT_EQ(container->controller().webView(), b);
    EXPECT_EQ(b->host(), container);
    EXPECT_FALSE(b->isHidden());
    EXPECT_EQ(a->host(), container) << "the old view stays, hidden";
    EXPECT_TRUE(a->isHidden());
    ASSERT_TRUE(runUntil([&] { return WebViewParkingLot::shared().hasSnapshot(*a); }))
        << "a still image of the old view is stashed";

    LogCapture log;
    gtk_box_remove(GTK_BOX(box), GTK_WIDGET(container->gobj()));
    // Waits for both views to leave before asking where they went, so a half-finished move isn't
    // compared with the parking view.
    ASSERT_TRUE(runUntil([&] { return a->host() != container && b->host() != container; }));
    auto* park = WebViewParkingLot::shared().parkView();
    EXPECT_EQ(a->host(), park);
    EXPECT_EQ(b->host(), park);
    EXPECT_EQ(evaluate(*a, "window.__ombrelName"), "a") << "a parked view keeps its page";
    EXPECT_EQ(evaluate(*b, "window.__ombrelName"), "b");

    gtk_box_append(GTK_BOX(box), GTK_WIDGET(container->gobj()));
    ASSERT_TRUE(runUntil([&] { return b->host() == container; }));
    EXPECT_EQ(a->host(), park) << "only the shown view comes back";
    EXPECT_FALSE(b->isHidden()) << "the view back in the window shows";
    g_object_unref(container->gobj());
}

TEST_F(WebViewContainerView, KeyboardViewTellsWhereTheFocusIs) {
    LocalHttpServer server(pageNamed);
    GtkWidget* box = gtk_window_get_child(window);
    if (GTK_IS_OVERLAY(box)) box = gtk_overlay_get_child(GTK_OVERLAY(box));
    auto* keys = Gtk::make_managed<KeyboardHandlerView>();
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(keys->gobj()));
    EXPECT_TRUE(keys->isMonitorInstalled());

    GtkWidget* entry = gtk_entry_new();
    gtk_box_append(GTK_BOX(box), entry);
    auto view = makeView();
    auto* container = Gtk::make_managed<WebViewContainer>(view);
    gtk_widget_set_vexpand(GTK_WIDGET(container->gobj()), true);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(container->gobj()));
    runUntil([&] { return container->get_width() > 0; });

    gtk_widget_grab_focus(entry);
    // The wait's result is ignored: if it runs out, the expectation below fails and reports the
    // focus actually found.
    runUntil([&] { return gtk_root_get_focus(GTK_ROOT(window)) != nullptr; });
    EXPECT_EQ(KeyboardHandlerView::focusIn(window), KeyboardShortcutHandler::Focus::editableText);
    gtk_widget_grab_focus(view->widget());
    runUntil([&] { return KeyboardHandlerView::focusIn(window) == KeyboardShortcutHandler::Focus::webView; });
    EXPECT_EQ(KeyboardHandlerView::focusIn(window), KeyboardShortcutHandler::Focus::webView);
    // Clearing the focus needs no wait, so the answer is read at once.
    gtk_root_set_focus(GTK_ROOT(window), nullptr);
    EXPECT_EQ(KeyboardHandlerView::focusIn(window), KeyboardShortcutHandler::Focus::elsewhere);
    EXPECT_EQ(KeyboardHandlerView::keyForKeycode(28), KeyboardShortcutHandler::Key::t);
}

TEST_F(WebViewContainerView, AWebProcessEndingInElementFullscreenGivesTheWindowBack) {
    LocalHttpServer server(pageNamed);
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, server.url("/video")));
    GtkWidget* box = gtk_window_get_child(window);
    if (GTK_IS_OVERLAY(box)) box = gtk_overlay_get_child(GTK_OVERLAY(box));
    auto* container = Gtk::make_managed<WebViewContainer>(view);
    gtk_widget_set_vexpand(GTK_WIDGET(container->gobj()), true);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(container->gobj()));
    runUntil([&] { return container->get_width() > 0; });

    gboolean handled = FALSE;
    // Emitting the signal by hand enters fullscreen without any script or video in the page.
    // Handlers run before the call returns, so the state can be checked immediately.
    g_signal_emit_by_name(view->webKitView(), "enter-fullscreen", &handled);
    EXPECT_EQ(view->fullscreenState(), platform::FullscreenState::inFullscreen);
    ASSERT_TRUE(container->controller().isWindowRaised());

    LogCapture log;
    webkit_web_view_terminate_web_process(view->webKitView());
    // The process ends asynchronously, so the window is polled until it is no longer raised; the
    // view's own state must have been reset by then too.
    ASSERT_TRUE(runUntil([&] { return !container->controller().isWindowRaised(); }));
    EXPECT_EQ(view->fullscreenState(), platform::FullscreenState::notInFullscreen);
}

TEST_F(WebViewContainerView, BlockingReplacesThePageWithItsStillImage) {
    LocalHttpServer server(pageNamed);
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, server.url("/blocked")));
    GtkWidget* box = gtk_window_get_child(window);
    if (GTK_IS_OVERLAY(box)) box = gtk_overlay_get_child(GTK_OVERLAY(box));
    auto* container = Gtk::make_managed<WebViewContainer>(view);
    gtk_widget_set_vexpand(GTK_WIDGET(container->gobj()), true);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(container->gobj()));
    ASSERT_TRUE(runUntil([&] { return container->get_width() > 0; }));
    ASSERT_TRUE(waitForFrames());  // the page drawn in its place: what the still image takes

    container->setBlocked(true);
    ASSERT_TRUE(runUntil([&] { return view->isHidden(); })) << "hidden once the still image came";
    // Relies on the container's child order: last is the overlay, the one before it the image.
    // Another child added on top would make the type check below fail.
    GtkWidget* picture = gtk_widget_get_last_child(GTK_WIDGET(container->gobj()));
    picture = gtk_widget_get_prev_sibling(picture);  // the blocked image sits below the bridge overlay
    ASSERT_TRUE(GTK_IS_PICTURE(picture));
    EXPECT_TRUE(gtk_widget_get_visible(picture));
    EXPECT_NE(gtk_picture_get_paintable(GTK_PICTURE(picture)), nullptr);

    // Unblocking must show the view and hide the picture before it returns. The picture stays a
    // child of the container, so the pointer is still usable.
    container->setBlocked(false);
    EXPECT_FALSE(view->isHidden());
    EXPECT_FALSE(gtk_widget_get_visible(picture));
}
