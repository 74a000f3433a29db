/*
 * Loads a page from a local HTTP server into a web view inside a real window and checks that a
 * message posted by the page's script reaches the C++ handler as JSON. The handlers set local
 * variables, and runUntil iterates the main loop until these and the title are filled in.
 */
#include "Platform/GlibScheduler.h"
#include "Platform/Gtk/BasicWebView.h"
#include "Support/LocalHttpServer.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <optional>

using ombrel::platform::GlibScheduler;
using ombrel::platform::gtk::BasicWebView;
using ombrel::test::LocalHttpServer;

namespace {

class WebViewTest : public ::testing::Test {
protected:
    // gtk_init_check reports a missing display by returning false, where gtk_init would end the
    // process.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "needs a display (run under xvfb-run)"; }

    // Iterates the main loop until `done` or the time-out.
    template <typename Pred>
    bool runUntil(Pred done, double seconds = 30.0) {
        const double deadline = scheduler.monotonicNow() + seconds;
        while (!done() && scheduler.monotonicNow() < deadline) scheduler.iterate(false), g_usleep(1000);
        // Asked once more, so a condition met by the last iteration before the time-out still
        // counts.
        return done();
    }

    GlibScheduler scheduler;
};

}  // namespace

TEST_F(WebViewTest, PageOnLoopbackPostsAScriptMessage) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        if (request.target == "/page") {
            response.body = R"(<!doctype html><title>Hello page</title>
<script>window.webkit.messageHandlers.userClicked.postMessage({kind: "hello", href: location.href, n: 3});</script>)";
        } else {
            response.status = 404;
        }
        return response;
    });
    BasicWebView view;
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), view.widget());
    gtk_window_present(GTK_WINDOW(window));

    std::optional<nlohmann::json> message;
    bool finished = false;
    // Registered before the load, since the inline script posts while the page is still being
    // parsed.
    view.addScriptMessageHandler("userClicked", [&](const nlohmann::json& m) { message = m; });
    view.setLoadFinishedHandler([&] { finished = true; });
    view.loadUrl(server.url("/page"));

    // Message, end of load and title are awaited together, with no order assumed among them.
    ASSERT_TRUE(runUntil([&] { return message.has_value() && finished && !view.title().empty(); }));
    EXPECT_EQ((*message)["kind"], "hello");
    EXPECT_EQ((*message)["n"], 3);
    EXPECT_EQ((*message)["href"], server.url("/page"));
    EXPECT_EQ(view.title(), "Hello page");
    EXPECT_EQ(view.url(), server.url("/page"));
    gtk_window_destroy(GTK_WINDOW(window));
}
