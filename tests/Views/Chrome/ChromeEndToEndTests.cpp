// The window chrome in the application's window, driven as a person drives it: real
// key presses through the X server (xdotool under Xvfb), a real WebKitGTK page viewer
// and a local test site. The find bar searches a fixture page and leaves it as it was;
// the control bar's Back, Forward, Reload and Stop drive the real web view.

#include "App/Gtk/RootView.h"

#include "Database/DatabaseManager.h"
#include "Models/MapMenuState.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/GlibScheduler.h"
#include "Platform/Gtk/GtkWebViewPlatform.h"
#include "Platform/Gtk/WebViewHostWidget.h"
#include "Platform/NetworkMonitor.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"
#include "ViewModels/BrowserViewModel.h"
#include "Views/WebViewParkingLotInstaller.h"
#include "Views/WindowAdoptionReporter.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtest/gtest.h>

using namespace ombrel;
using ombrel::chrome::ControlId;
using ombrel::test::LocalHttpServer;

// From GDK's X11 backend; its header pulls in Xlib, whose macros clash with the test framework.
extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

namespace {

/// Three spellings of foo in the text, more in a script and a style element, text
/// that needs quoting in a script, overlapping occurrences and a word split by an
/// element boundary.
constexpr const char* kFindFixture = R"HTML(<!doctype html><html><head><title>Fixture</title>
<style>.foo::after { content: "foo"; }</style></head>
<body><p id="p">foo FOO Foo</p>
<p id="q">it's a\b here</p>
<p id="r">aaa</p>
<p id="s"><b>kite</b>string</p>
<script>window.keep = document.getElementById('p').firstChild; var foo = 'foo';</script>
</body></html>)HTML";

class ChromeEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check()) << "needs a display (run under xvfb-run)";
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        platform::DataFolders::overrideForTesting(dir / "support", dir / "config");
        platform::Scheduler::setMain(&scheduler);
        platform::DefaultsStore::setStandardForTesting(&defaults);
        db::DatabaseManager::setSharedForTesting(&database);
        platform::NetworkMonitor::setSharedForTesting(&network);
        WebViewFactory::shared().setPlatform(std::make_shared<platform::gtk::GtkWebViewPlatform>());
        WindowAdoptionReporter::adoptContentWindow() = [](GtkWindow* window) {
            installParkingLot(window);
        };
    }

    void TearDown() override {
        window.reset();
        runUntil([] { return false; }, 0.2);
        WindowAdoptionReporter::adoptContentWindow() = nullptr;
        viewModel.reset();
        WebViewFactory::shared().sharedConfiguration.reset();
        WebViewFactory::shared().setPlatform(nullptr);
        MapMenuState::shared().update({}, Map::kDefaultMapId);
        platform::NetworkMonitor::setSharedForTesting(nullptr);
        db::DatabaseManager::setSharedForTesting(nullptr);
        platform::DefaultsStore::setStandardForTesting(nullptr);
        platform::Scheduler::setMain(nullptr);
        platform::DataFolders::overrideForTesting({}, {});
    }

    void openWindow() {
        viewModel = std::make_unique<BrowserViewModel>(BrowserViewModel::StartupEnvironment{
            SandboxMigrationPaths::make(dir / "support", dir / "container"), [](std::function<void()> job) { job(); }});
        window.emplace(*viewModel, "", Glib::RefPtr<Gio::MenuModel>());
        window->present();
        // An empty map opens the search modal at the first launch; the user closes it.
        viewModel->showSearchModal = false;
        ASSERT_TRUE(runUntil([&] { return window->webView().title() == "Ombrel"; }));
        // The keyboard goes to the window, as when the user clicks into it.
        auto* surface = gtk_native_get_surface(GTK_NATIVE(window->gobj()));
        ASSERT_EQ(std::string(G_OBJECT_TYPE_NAME(surface)).rfind("GdkX11", 0), 0u) << "the test drives the X server";
        xid = std::to_string(gdk_x11_surface_get_xid(surface));
        xdotool("windowfocus --sync " + xid);
        runUntil([] { return false; }, 0.3);
    }

    /// Runs xdotool against the X server (real key presses through XTEST).
    void xdotool(const std::string& arguments) {
        const auto command = "xdotool " + arguments;
        int status = 0;
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, &error))
            << (error ? error->message : command);
        ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << command;
    }

    void type(const std::string& text) {
        gchar* quoted = g_shell_quote(text.c_str());
        xdotool(std::string("type --delay 30 ") + quoted);
        g_free(quoted);
    }

    template <typename Pred>
    bool runUntil(Pred done, double seconds = 20.0) {
        const double deadline = scheduler.monotonicNow() + seconds;
        while (!done() && scheduler.monotonicNow() < deadline) scheduler.iterate(false), g_usleep(1000);
        return done();
    }

    /// Whether the keyboard focus is in `widget` (an entry's focus is on its text part).
    bool focused(Gtk::Widget& widget) {
        auto* focus = window->get_focus();
        return focus && (focus == &widget || focus->is_ancestor(widget));
    }

    bool showing(const std::string& url, const std::string& title) {
        auto& view = window->webView();
        return view.url() && view.url()->absoluteString() == url && view.title() == title && !view.isLoading();
    }



    /// Runs a script in the page's own world and waits for its answer.
    nlohmann::json evaluate(const std::string& script) {
        std::optional<platform::JavaScriptResult> result;
        window->webView().evaluateJavaScript(script, [&](platform::JavaScriptResult r) { result = std::move(r); });
        runUntil([&] { return result.has_value(); });
        if (!result || !result->ok()) return nlohmann::json("error: " + (result ? *result->error : "timeout"));
        return result->value;
    }

    bool load(const std::string& path, const std::string& title) {
        window->webView().load(*Url::parse(server.url(path)));
        return runUntil([&] { return showing(server.url(path), title); });
    }

    std::string counter() {
        auto* bar = window->findBar();
        if (!bar || !bar->counter().get_visible()) return "(hidden)";
        return bar->counter().get_text();
    }

    /// Each highlight's text and background, in document order.
    std::string highlights() {
        return evaluate("Array.from(document.querySelectorAll('.__ombrel_find_highlight'))"
                        ".map(e => e.textContent + ':' + e.style.backgroundColor).join('|')")
            .get<std::string>();
    }

    void replaceFieldText(const std::string& text) {
        xdotool("key ctrl+a");
        type(text);
        ASSERT_TRUE(runUntil([&] { return window->findBar()->field().get_text().raw() == text; }));
    }

    LocalHttpServer server{[](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        if (request.target == "/find") {
            response.body = kFindFixture;
        } else if (request.target == "/one" || request.target == "/two") {
            response.body = "<!doctype html><title>" + request.target.substr(1) + "</title><p>" + request.target + "</p>";
        } else if (request.target == "/slow") {
            // Answered only when the client gives up (or the server stops).
            response.delayMs = 600000;
            response.body = "<!doctype html><title>slow</title>";
        } else {
            response.status = 404;
        }
        return response;
    }};
    test::TempDir dir;
    platform::GlibScheduler scheduler;
    platform::DefaultsStore defaults{dir / "config/defaults.json"};
    db::DatabaseManager database;
    platform::NetworkMonitor network;
    std::unique_ptr<BrowserViewModel> viewModel;
    std::optional<app::RootView> window;
    std::string xid;
};

}  // namespace

TEST_F(ChromeEndToEndTest, FindBarCountsWrapsFindsLiterallyAndLeavesThePageAsItWas) {
    openWindow();
    ASSERT_TRUE(load("/find", "Fixture"));
    const auto before = evaluate("document.documentElement.outerHTML");
    ASSERT_TRUE(before.is_string());

    xdotool("mousemove --window " + xid + " 600 500 click 1");
    xdotool("key ctrl+f");
    ASSERT_TRUE(runUntil([&] { return window->findBar() != nullptr; })) << "Ctrl+F opens the find bar";
    ASSERT_TRUE(runUntil([&] { return focused(window->findBar()->field()); })) << "the field has the keyboard";
    EXPECT_EQ(counter(), "(hidden)");
    EXPECT_FALSE(window->findBar()->nextButton().get_sensitive());

    // Case-insensitive; the script and style elements' foo are neither counted nor touched.
    type("Foo");
    ASSERT_TRUE(runUntil([&] { return counter() == "1/3"; })) << counter();
    EXPECT_EQ(highlights(), "foo:rgb(255, 150, 50)|FOO:rgb(255, 255, 0)|Foo:rgb(255, 255, 0)");
    EXPECT_EQ(evaluate("document.querySelector('script').textContent.includes('__ombrel')"), false);
    EXPECT_EQ(evaluate("document.querySelectorAll('script .__ombrel_find_highlight, style .__ombrel_find_highlight').length"), 0);

    // Return and Down go forward, wrapping from the last to the first; Up goes back.
    xdotool("key Return");
    ASSERT_TRUE(runUntil([&] { return counter() == "2/3"; })) << counter();
    xdotool("key Down");
    ASSERT_TRUE(runUntil([&] { return counter() == "3/3"; })) << counter();
    EXPECT_EQ(highlights(), "foo:rgb(255, 255, 0)|FOO:rgb(255, 255, 0)|Foo:rgb(255, 150, 50)");
    xdotool("key Down");
    ASSERT_TRUE(runUntil([&] { return counter() == "1/3"; })) << counter();
    xdotool("key Up");
    ASSERT_TRUE(runUntil([&] { return counter() == "3/3"; })) << counter();

    // Quotes and backslashes are found literally; typed text never runs as script.
    replaceFieldText("it's");
    ASSERT_TRUE(runUntil([&] { return counter() == "1/1"; })) << counter();
    replaceFieldText("a\\b");
    ASSERT_TRUE(runUntil([&] { return counter() == "1/1"; })) << counter();
    EXPECT_EQ(highlights(), "a\\b:rgb(255, 150, 50)");
    replaceFieldText("');document.title='owned';('");
    ASSERT_TRUE(runUntil([&] { return counter() == "No matches"; })) << counter();
    EXPECT_EQ(window->webView().title(), "Fixture");

    // Overlapping occurrences each count, and the text reads the same.
    replaceFieldText("aa");
    ASSERT_TRUE(runUntil([&] { return counter() == "1/2"; })) << counter();
    EXPECT_EQ(evaluate("document.getElementById('r').textContent"), "aaa");
    EXPECT_EQ(evaluate("document.querySelectorAll('#r .__ombrel_find_highlight').length"), 2);

    // A word split by an element boundary is not found; the arrows are then off.
    replaceFieldText("kitestring");
    ASSERT_TRUE(runUntil([&] { return counter() == "No matches"; })) << counter();
    EXPECT_FALSE(window->findBar()->nextButton().get_sensitive());
    EXPECT_FALSE(window->findBar()->previousButton().get_sensitive());
    replaceFieldText("Foo");
    ASSERT_TRUE(runUntil([&] { return counter() == "1/3"; })) << counter();

    // Escape closes the bar and the page is exactly as it was, its own text nodes included.
    xdotool("key Escape");
    ASSERT_TRUE(runUntil([&] { return window->findBar() == nullptr; })) << "Escape closes the bar";
    ASSERT_TRUE(runUntil([&] { return evaluate("document.documentElement.outerHTML") == before; }));
    EXPECT_EQ(evaluate("document.getElementById('p').firstChild === window.keep && "
                       "document.getElementById('p').childNodes.length === 1"),
              true);
    EXPECT_TRUE(runUntil([&] {
        auto* focus = window->get_focus();
        return focus && focus->is_ancestor(window->pageViewer());
    })) << "the page has the keyboard again";
}

TEST_F(ChromeEndToEndTest, ControlBarBackForwardReloadAndStopDriveThePage) {
    openWindow();
    auto& bar = window->controlBar();
    auto visible = [&](ControlId id) { return bar.button(id)->get_visible(); };
    auto usable = [&](ControlId id) { return visible(id) && bar.button(id)->get_sensitive(); };
    auto click = [&](ControlId id) { bar.button(id)->activate(); };

    ASSERT_TRUE(load("/one", "one"));
    ASSERT_TRUE(load("/two", "two"));
    ASSERT_TRUE(runUntil([&] { return usable(ControlId::back); }));
    EXPECT_FALSE(usable(ControlId::forward));
    EXPECT_EQ(bar.button(ControlId::back)->get_tooltip_text(), "Go Back (Ctrl+[)");


    click(ControlId::back);
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/one"), "one"); })) << window->webView().title();
    ASSERT_TRUE(runUntil([&] { return usable(ControlId::forward); }));
    click(ControlId::forward);
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/two"), "two"); })) << window->webView().title();

    // Share offers "Copy Link", which puts the page's address on the clipboard.
    ASSERT_TRUE(usable(ControlId::share));
    click(ControlId::share);
    ASSERT_TRUE(runUntil([&] { return bar.sharePicker() && bar.sharePicker()->get_visible(); }));
    bar.sharePicker()->copyLinkButton().activate();
    ASSERT_TRUE(runUntil([&] { return !bar.sharePicker()->get_visible(); })) << "copying closes the picker";
    std::optional<std::string> copied;
    window->get_clipboard()->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& result) {
        copied = window->get_clipboard()->read_text_finish(result);
    });
    ASSERT_TRUE(runUntil([&] { return copied.has_value(); }));
    EXPECT_EQ(*copied, server.url("/two"));

    // Reload fetches the page again: the page's own state is gone afterwards.
    evaluate("window.marker = 7");
    ASSERT_EQ(evaluate("window.marker"), 7);
    ASSERT_TRUE(visible(ControlId::reload));
    EXPECT_FALSE(visible(ControlId::stop));
    const auto fetched = [&] {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.target == "/two";
        return n;
    };
    const auto fetchedBefore = fetched();
    click(ControlId::reload);
    ASSERT_TRUE(runUntil([&] { return fetched() > fetchedBefore && !window->webView().isLoading() &&
                                      evaluate("typeof window.marker") == "undefined"; }));

    // While a load runs, Stop stands where Reload stood and ends it.
    window->webView().load(*Url::parse(server.url("/slow")));
    ASSERT_TRUE(runUntil([&] { return visible(ControlId::stop); })) << "Stop shows while loading";
    EXPECT_FALSE(visible(ControlId::reload));
    EXPECT_TRUE(window->progressBar().isShowingLoad()) << "the loading wave runs";
    EXPECT_EQ(bar.button(ControlId::stop)->get_tooltip_text(), "Stop (Esc)");
    click(ControlId::stop);
    ASSERT_TRUE(runUntil([&] { return !window->webView().isLoading() && visible(ControlId::reload); }));
    EXPECT_EQ(window->webView().title(), "two");
    EXPECT_FALSE(window->progressBar().isShowingLoad());
}
