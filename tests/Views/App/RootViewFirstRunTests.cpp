// The first hour in the real window, driven with real keys and clicks: the search
// window has the keyboard however it opens, an address reads as one line, the
// desktop's browser keys and mouse buttons step through the pages, and the title
// strip and the map's ring name the page on show after every step. A local test site
// serves two sites (127.0.0.1 and localhost).

#include "Views/App/RootView.h"

#include "Support/GraphCalls.h"
#include "Views/App/RootViewGuiFixture.h"
#include "PlatformGtk/GtkWebViewPrompts.h"
#include "Platform/JavaScriptResult.h"
#include "Services/Downloads/DownloadsManager.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "ViewModels/FollowUps/NavigationFollowUps.h"
#include "Views/Chrome/FindBarView.h"
#include "Support/LocalHttpServer.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Loading/PageLoader.h"
#include "Views/MindmapCanvas.h"
#include "Views/Search/ExpandingSearchField.h"
#include "Views/Search/SearchModalView.h"

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/label.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

using namespace ombrel;
using ombrel::test::LocalHttpServer;

namespace {

/// A page that is one link over the whole page, to `href`.
std::string firstRunLinkPage(const std::string& title, const std::string& href) {
    return "<!doctype html><title>" + title +
           "</title><style>body{margin:0}a{display:block;height:100vh;background:#cde}</style><a href=\"" +
           href + "\">" + title + "</a>";
}

class RootViewFirstRunTest : public test::RootViewGuiTest {
protected:
    void TearDown() override {
        RootViewGuiTest::TearDown();
        auto& factory = WebViewFactory::shared();
        factory.navigationDelegate.reset();
        factory.uiDelegate.reset();
        factory.downloadDelegate.reset();
        delegate.reset();
    }
    /// Starts the view model; with `withWebViewDelegate`, with the web views' delegate
    /// the application puts on every web view it makes (loads, failures, clicks).
    void launch() {
        RootViewGuiTest::launch();
        if (!withWebViewDelegate) return;
        BrowserWebViewDelegate::Environment environment;
        prompts = std::make_shared<platform::gtk::GtkWebViewPrompts>();
        environment.prompts = prompts;
        // Downloads land in this test's folder (the display's home has no downloads folder).
        environment.downloadFolder = [folder = dir / "downloads"] { return folder; };
        delegate = std::make_shared<BrowserWebViewDelegate>(std::move(environment));
        delegate->install(WebViewFactory::shared());
        viewModel->followUps().connect(*delegate);
        delegate->setPagePane({
            [vm = viewModel.get()](bool crossSiteNode) { vm->linkVeil().begin(crossSiteNode); },
            [vm = viewModel.get()](platform::WebView& view) { vm->loader().webViewDidCommit(view); },
            [vm = viewModel.get()](platform::WebView& view) { vm->loader().webViewDidFailLoad(view); },
            [vm = viewModel.get()](platform::WebView& view) { vm->linkVeil().recordForwardClip(view); },
        });
    }
    void openWindowPastSearchModal() {
        launch();
        presentWindow();
        ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal() != nullptr; }));
        viewModel->showSearchModal = false;
        ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal() == nullptr; }));
        ASSERT_TRUE(runUntil([&] { return window->webView().title() == "Ombrel"; }));
        ASSERT_NO_FATAL_FAILURE(focusWindow());
    }

    /// With the web views' delegate and no pin hints: the window past the search window,
    /// showing the site's `path`, titled `title`.
    void showWithDelegate(const std::string& path, const std::string& title) {
        withWebViewDelegate = true;
        skipPinHints();
        openWindowPastSearchModal();
        open(server, path);
        ASSERT_TRUE(runUntil([&] { return namesPage(url(path), title); })) << whatIsShown();
        ASSERT_TRUE(waitForFrames());
    }

    bool withWebViewDelegate = false;
    std::shared_ptr<BrowserWebViewDelegate> delegate;
    std::shared_ptr<platform::gtk::GtkWebViewPrompts> prompts;

    /// With OMBREL_SNAPSHOT_DIR set, saves the window as drawn now to <dir>/<name>.png.
    void picture(const std::string& name) {
        const char* folder = g_getenv("OMBREL_SNAPSHOT_DIR");
        if (!folder) return;
        waitForFrames();
        auto* widget = GTK_WIDGET(window->gobj());
        GdkPaintable* paintable = gtk_widget_paintable_new(widget);
        GtkSnapshot* snap = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snap), gtk_widget_get_width(widget), gtk_widget_get_height(widget));
        if (GskRenderNode* node = gtk_snapshot_free_to_node(snap)) {
            GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(widget)), node, nullptr);
            gdk_texture_save_to_png(texture, (std::string(folder) + "/" + name + ".png").c_str());
            g_object_unref(texture);
            gsk_render_node_unref(node);
        }
        g_object_unref(paintable);
    }

    /// The site: the front of 127.0.0.1 links to its own guide page, which links to
    /// the other host's page. Every request is counted.
    LocalHttpServer server{[this](const LocalHttpServer::Request& request) {
        ++requests;
        LocalHttpServer::Response response;
        const std::string other = "http://localhost:" + std::to_string(port) + "/other.html";
        if (request.target == "/front.html")
            response.body = firstRunLinkPage("Front Page", "/guide.html");
        else if (request.target == "/guide.html")
            response.body = firstRunLinkPage("Guide Page", other);
        else if (request.target == "/other.html")
            response.body = firstRunLinkPage("Other Host Page", "/front.html");
        else if (request.target == "/report.html")
            response.body = firstRunLinkPage("Report Page", "http://localhost:" + std::to_string(port) + "/report.bin");
        else if (request.target == "/alerts.html")
            response.body = "<!doctype html><title>Alerts</title><script>"
                            "for (var i = 0; i < 100; i++) alert('Alert ' + i);"
                            "document.title = 'Alerts done';</script>";
        else if (request.target == "/report.bin") {
            response.headers["Content-Type"] = "application/octet-stream";
            response.headers["Content-Disposition"] = "attachment; filename=\"report.bin\"";
            response.body = "report bytes";
        }
        else
            response.status = 404;
        return response;
    }};
    int port = server.port();
    std::atomic<int> requests{0};

    std::string url(const std::string& path, const std::string& host = "127.0.0.1") {
        return "http://" + host + ":" + std::to_string(port) + path;
    }

    /// The first shown button or label under `root` with `text`.
    static Gtk::Widget* findText(Gtk::Widget& root, const std::string& text) {
        if (!root.get_visible()) return nullptr;
        if (auto* button = dynamic_cast<Gtk::Button*>(&root); button && button->get_label().raw() == text) return button;
        if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_text().raw() == text) {
            for (Gtk::Widget* up = label->get_parent(); up; up = up->get_parent())
                if (dynamic_cast<Gtk::Button*>(up)) return up;
            return label;
        }
        for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
            if (auto* found = findText(*child, text)) return found;
        return nullptr;
    }

    /// Clicks with the real pointer at the centre of `widget`, once it is on screen.
    void clickWidget(const std::string& text) {
        Gtk::Widget* widget = nullptr;
        ASSERT_TRUE(runUntil([&] {
            widget = findText(*window, text);
            return widget && widget->get_mapped() && widget->get_width() > 0;
        })) << text;
        waitForFrames();
        widget = findText(*window, text);
        ASSERT_NE(widget, nullptr);
        double x = 0, y = 0;
        ASSERT_TRUE(widget->translate_coordinates(*window, widget->get_width() / 2.0, widget->get_height() / 2.0, x, y));
        xdotool("mousemove --window " + xid + " " + std::to_string(std::lround(x)) + " " + std::to_string(std::lround(y)) +
                " click 1");
    }

    /// Clicks the page viewer's middle (the test pages are one link over the page).
    void clickPage(int button = 1) {
        auto& viewer = window->pageViewer();
        const auto bounds = boundsInWindow(viewer);
        xdotool("mousemove --window " + xid + " " + std::to_string(bounds.get_x() + bounds.get_width() / 2) + " " +
                std::to_string(bounds.get_y() + bounds.get_height() / 2) + " click " + std::to_string(button));
    }

    /// The search window's text view.
    Gtk::TextView* searchText() {
        auto* modal = window->searchOverlay().searchModal();
        return modal ? &modal->field().textView() : nullptr;
    }
    bool searchFieldFocused() {
        auto* text = searchText();
        return text && focused(*text);
    }

    /// Whether the viewer, the title strip and the ring all name `title`'s page at `url`.
    bool namesPage(const std::string& pageUrl, const std::string& title) {
        if (!showing(pageUrl, title) || window->pageColumn().title() != title) return false;
        const auto& node = viewModel->currentSiteNode.get();
        return node && window->canvas() && window->canvas()->state().currentPageId() == node->id &&
               node->url().host() == Url::parse(pageUrl)->host();
    }
    std::string whatIsShown() {
        const auto& node = viewModel->currentSiteNode.get();
        const auto ring = window->canvas() ? window->canvas()->state().currentPageId() : std::nullopt;
        return "viewer: " + (window->webView().url() ? window->webView().url()->absoluteString() : "none") + " \"" +
               window->webView().title() + "\", strip: \"" + window->pageColumn().title() + "\", current node: " +
               (node ? node->url().absoluteString() : "none") + ", ring on it: " +
               (node && ring == node->id ? "yes" : "no");
    }
};

}  // namespace

// A fresh profile: the search window of the first launch, the default-browser card
// over it, "Not now"; the address typed goes into the search window and Enter opens
// it; a link to the other host, then Alt+Left: the title strip and the ring name the
// page on show after each step.
TEST_F(RootViewFirstRunTest, FreshProfileNotNowTypedAddressLinkAndAltLeft) {
    launch();
    presentWindow();
    ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(focusWindow());
    window->offerDefaultBrowser([] { return true; });
    ASSERT_NO_FATAL_FAILURE(clickWidget("Not now"));
    ASSERT_TRUE(runUntil([&] { return window->shownCards().empty(); }));
    EXPECT_TRUE(runUntil([&] { return searchFieldFocused(); })) << "the search window has the keyboard again";
    picture("first-run-after-not-now");

    const std::string front = url("/front.html");
    type(front);
    ASSERT_TRUE(runUntil([&] { return searchText() && window->searchOverlay().searchModal()->field().text() == front; }))
        << "the typed address is in the field";
    xdotool("key Return");
    ASSERT_TRUE(runUntil([&] { return namesPage(front, "Front Page"); })) << whatIsShown();

    // The guide is a page of the same site; the other host is a site node of its own.
    clickPage();
    ASSERT_TRUE(runUntil([&] { return namesPage(url("/guide.html"), "Guide Page"); })) << whatIsShown();
    clickPage();
    ASSERT_TRUE(runUntil([&] { return namesPage(url("/other.html", "localhost"), "Other Host Page"); }))
        << whatIsShown();
    picture("first-run-other-host");

    xdotool("key --window " + xid + " alt+Left");
    ASSERT_TRUE(runUntil([&] { return namesPage(url("/guide.html"), "Guide Page"); })) << whatIsShown();
    xdotool("key --window " + xid + " alt+Left");
    ASSERT_TRUE(runUntil([&] { return namesPage(front, "Front Page"); })) << whatIsShown();
    picture("first-run-back");
}

// Back and Forward through the desktop's keys and the mouse's side buttons, F5 reloads;
// each step leaves the title strip and the ring on the page on show.
TEST_F(RootViewFirstRunTest, DesktopKeysAndMouseButtonsStepThroughThePages) {
    openWindowPastSearchModal();
    viewModel->loader().loadURL(url("/front.html"), true);
    ASSERT_TRUE(runUntil([&] { return namesPage(url("/front.html"), "Front Page"); })) << whatIsShown();
    clickPage();
    ASSERT_TRUE(runUntil([&] { return namesPage(url("/guide.html"), "Guide Page"); })) << whatIsShown();
    clickPage();
    ASSERT_TRUE(runUntil([&] { return namesPage(url("/other.html", "localhost"), "Other Host Page"); }))
        << whatIsShown();

    // The pointer rests on the page: the side buttons act wherever it is.
    const auto bounds = boundsInWindow(window->pageViewer());
    const std::string overPage = "mousemove --window " + xid + " " + std::to_string(bounds.get_x() + 40) + " " +
                                 std::to_string(bounds.get_y() + 40) + " ";
    struct Step {
        std::string input;
        std::string path;
        std::string host;
        std::string title;
    } steps[] = {
        {"key --window " + xid + " alt+Left", "/guide.html", "127.0.0.1", "Guide Page"},
        {"key --window " + xid + " alt+Left", "/front.html", "127.0.0.1", "Front Page"},
        {"key --window " + xid + " alt+Right", "/guide.html", "127.0.0.1", "Guide Page"},
        {overPage + "click 9", "/other.html", "localhost", "Other Host Page"},
        {overPage + "click 8", "/guide.html", "127.0.0.1", "Guide Page"},
        {overPage + "click 8", "/front.html", "127.0.0.1", "Front Page"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.input);
        ASSERT_TRUE(waitForFrames());
        xdotool(step.input);
        ASSERT_TRUE(runUntil([&] { return namesPage(url(step.path, step.host), step.title); })) << whatIsShown();
    }

    const int before = requests.load();
    xdotool("key --window " + xid + " F5");
    EXPECT_TRUE(runUntil([&] { return requests.load() > before && namesPage(url("/front.html"), "Front Page"); }))
        << "F5 loads the page again";

    // Ctrl+W on the guide shows another page; the strip and the ring name that one.
    ASSERT_TRUE(waitForFrames());
    xdotool("key --window " + xid + " alt+Right");
    ASSERT_TRUE(runUntil([&] { return namesPage(url("/guide.html"), "Guide Page"); })) << whatIsShown();
    ASSERT_TRUE(waitForFrames());
    xdotool("key --window " + xid + " ctrl+w");
    EXPECT_TRUE(runUntil([&] {
        const auto shown = window->webView().url();
        return shown && shown->absoluteString() != url("/guide.html") &&
               namesPage(shown->absoluteString(), window->webView().title());
    })) << whatIsShown();
}

// The search window's field: the keyboard comes back to it with Ctrl+L, an address
// stays on one line that scrolls, words wrap.
TEST_F(RootViewFirstRunTest, SearchFieldTakesTheKeyboardAndKeepsAnAddressOnOneLine) {
    openWindowPastSearchModal();
    xdotool("key ctrl+l");
    ASSERT_TRUE(runUntil([&] { return searchFieldFocused(); }));
    // The keyboard leaves the field (as when a card over it closed); Ctrl+L gives it back.
    window->unset_focus();
    ASSERT_FALSE(searchFieldFocused());
    xdotool("key ctrl+l");
    EXPECT_TRUE(runUntil([&] { return searchFieldFocused(); })) << "a second Ctrl+L focuses the field";

    struct Case {
        std::string text;
        bool oneLine;
    } cases[] = {
        {"http://127.0.0.1:8080/docs/reference/library/a-very-long-path/with/many/parts/index-of-everything.html", true},
        {"how do red kites find their food in the winter months when the fields are bare and cold", false},
    };
    auto& field = window->searchOverlay().searchModal()->field();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        field.setText(c.text);
        auto& view = field.textView();
        // Laid out: the text's end sits on the first line only when it does not wrap.
        ASSERT_TRUE(runUntil([&] { return view.get_width() > 0 && !view.get_buffer()->get_text().empty(); }));
        ASSERT_TRUE(waitForFrames());
        Gdk::Rectangle first, last;
        view.get_iter_location(view.get_buffer()->begin(), first);
        view.get_iter_location(view.get_buffer()->end(), last);
        EXPECT_EQ(first.get_y() == last.get_y(), c.oneLine);
        field.setText("");
    }
}

// The expand button looks active while the page viewer is expanded, and says how to
// leave it.
TEST_F(RootViewFirstRunTest, ExpandButtonLooksActiveWhileExpanded) {
    openWindowPastSearchModal();
    viewModel->loader().loadURL(url("/front.html"), true);
    ASSERT_TRUE(runUntil([&] { return namesPage(url("/front.html"), "Front Page"); })) << whatIsShown();
    auto* expand = window->controlBar().button(chrome::ControlId::expand);
    ASSERT_NE(expand, nullptr);
    ASSERT_TRUE(runUntil([&] { return expand->get_visible() && expand->get_mapped(); }));
    EXPECT_FALSE(expand->has_css_class("look-active"));

    struct Step {
        bool expanded;
        const char* tooltip;
    } steps[] = {{true, "Restore panels"}, {false, "Expand page viewer"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.tooltip);
        expand->activate();
        ASSERT_TRUE(runUntil([&] { return window->model().state().preExpandState.has_value() == step.expanded; }));
        EXPECT_TRUE(runUntil([&] {
            return expand->has_css_class("look-active") == step.expanded && expand->get_tooltip_text() == step.tooltip;
        })) << expand->get_tooltip_text();
    }
}

// On a page too short to scroll, the find bar leaves the match at the page's top in sight.
TEST_F(RootViewFirstRunTest, FindBarLeavesTheMatchInSight) {
    LocalHttpServer shortPage(sitePages({{"/short", "<!doctype html><title>Short</title>"
                                                    "<style>body{margin:0}</style><p id=m>kestrel at the top</p>"}}));
    openWindowPastSearchModal();
    viewModel->loader().loadURL(shortPage.url("/short"), true);
    ASSERT_TRUE(runUntil([&] { return showing(shortPage.url("/short"), "Short"); }));
    xdotool("mousemove --window " + xid + " 900 500 click 1");
    xdotool("key ctrl+f");
    ASSERT_TRUE(runUntil([&] { return window->findBar() && focused(window->findBar()->field()); }));
    type("kestrel");
    ASSERT_TRUE(runUntil([&] { return window->findBar()->counter().get_text() == "1/1"; }));

    // Where the match is on screen: the page's own rectangle for it, from the viewer's corner,
    // asked again until the page has marked it.
    std::optional<platform::JavaScriptResult> result;
    const auto matchRectangle = [&] {
        auto answer = std::make_shared<std::optional<platform::JavaScriptResult>>();
        window->webView().evaluateJavaScript(
            "(() => { const m = document.querySelector('.__ombrel_find_highlight');"
            " if (!m) return null; const r = m.getBoundingClientRect(); return [r.top, r.bottom]; })()",
            [answer](platform::JavaScriptResult r) { *answer = std::move(r); });
        if (!runUntil([&] { return answer->has_value(); })) return false;
        result = std::move(*answer);
        return result->ok() && result->value.is_array();
    };
    ASSERT_TRUE(runUntil(matchRectangle)) << (result ? result->value.dump() : "no answer");
    const auto viewer = boundsInWindow(window->pageViewer());
    const auto bar = boundsInWindow(*window->findBar());
    const double matchTop = viewer.get_y() + result->value[0].get<double>();
    EXPECT_GE(matchTop, bar.get_y() + bar.get_height()) << "the bar covers the match";
    picture("find-bar-short-page");
}

// With no page of the map on show, the viewer's × closes the viewer holding the start
// page and leaves the map alone; the menu's key brings it back.
TEST_F(RootViewFirstRunTest, WithNoPageOnShowTheViewerClosesForTheMapAlone) {
    openWindowPastSearchModal();
    ASSERT_FALSE(viewModel->currentSiteNode.get());
    ASSERT_TRUE(window->pageColumn().isShowingPageViewer());
    auto& close = window->pageColumn().closeButton();
    ASSERT_TRUE(runUntil([&] { return close.get_mapped() && close.get_width() > 0; }));
    const auto box = boundsInWindow(close);
    xdotool("mousemove --window " + xid + " " + std::to_string(box.get_x() + box.get_width() / 2) + " " +
            std::to_string(box.get_y() + box.get_height() / 2) + " click 1");
    ASSERT_TRUE(runUntil([&] { return !window->pageColumn().isShowingPageViewer(); })) << "the × closes the viewer";
    EXPECT_TRUE(window->canvas() && window->canvas()->get_mapped()) << "the map shows alone";
    picture("map-alone-without-page");
    ASSERT_TRUE(runUntil([&] { return !window->model().state().isFrameToggling; }));
    xdotool("key ctrl+slash");
    EXPECT_TRUE(runUntil([&] { return window->pageColumn().isShowingPageViewer(); })) << "Ctrl+/ brings it back";
}

// A search for an address that refuses the connection: the search window comes back
// and says why, and nothing is filed in the map.
TEST_F(RootViewFirstRunTest, AFailedSearchIsToldInTheSearchWindowAndNotFiled) {
    int closedPort = 0;
    {
        LocalHttpServer gone(pageNamedByPath);
        closedPort = gone.port();
    }
    withWebViewDelegate = true;  // it hears of the failure
    openWindowPastSearchModal();
    xdotool("key ctrl+l");
    ASSERT_TRUE(runUntil([&] { return searchFieldFocused(); }));
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/nowhere.html";
    type(refused);
    ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal()->field().text() == refused; }));
    xdotool("key Return");

    ASSERT_TRUE(runUntil([&] {
        auto* modal = window->searchOverlay().searchModal();
        return modal && modal->state().errorMessage().has_value() && modal->errorBanner().get_mapped();
    })) << "the search window tells the failure";
    EXPECT_EQ(*window->searchOverlay().searchModal()->state().errorMessage(), "Cannot connect to website");
    picture("failed-search");
    // The failed probe has gone and nothing loads any more: nothing is left to file.
    ASSERT_TRUE(runUntil([&] { return !viewModel->probeWebView.get() && !viewModel->isLoadingPage.get(); }));
    ASSERT_TRUE(waitForFrames());
    for (const auto& branch : test::topicsOf(*viewModel->mindmap()))
        EXPECT_FALSE(branch.isLive()) << "a topic was filed for the failed load: " << branch.name;
    EXPECT_FALSE(viewModel->currentSiteNode.get());
}

// A link to another host's file downloads it: the download's page shows in the viewer,
// nothing is filed for it, and the trough beside the page goes on showing the site node
// the link was clicked on (its host and its pins), not the "Loading..." of a probe that
// the download ended.
TEST_F(RootViewFirstRunTest, ADownloadedLinkLeavesTheTroughOnTheSiteItWasClickedOn) {
    ASSERT_NO_FATAL_FAILURE(showWithDelegate("/report.html", "Report Page"));
    xdotool("key --window " + xid + " ctrl+period");
    auto& trough = window->pageColumn().trough();
    ASSERT_TRUE(runUntil([&] { return trough.get_visible() && trough.headerText() == "127.0.0.1"; })) << trough.headerText();

    clickPage();
    const auto saved = dir / "downloads" / "report.bin";
    ASSERT_TRUE(runUntil([&] {
        const auto items = DownloadsManager::shared().items.get();
        return std::filesystem::exists(saved) && !items.empty() && items.front().state == DownloadItem::State::finished;
    })) << "the click downloads the file";
    ASSERT_TRUE(waitForFrames());
    EXPECT_TRUE(runUntil([&] { return trough.headerText() == "127.0.0.1"; })) << "the trough reads " << trough.headerText();
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->url().host(), "127.0.0.1");
    EXPECT_EQ(test::topicsOf(*viewModel->mindmap()).size(), 1u) << "no topic for the file";
}

// A page that shows alert after alert would hold the window until each is answered: from
// the second one the user can stop its dialogs, and the page runs on without them.
TEST_F(RootViewFirstRunTest, APageShowingAlertAfterAlertCanBeStoppedFromTheSecond) {
    withWebViewDelegate = true;
    openWindowPastSearchModal();
    viewModel->loader().loadURL(url("/alerts.html"), true);
    const std::string stopText = "Don't let this page show more dialogs";
    Gtk::MessageDialog* first = nullptr;
    ASSERT_TRUE(runUntil([&] { return (first = prompts->currentDialog()) && first->get_mapped(); }));
    EXPECT_EQ(findText(*first, stopText), nullptr) << "a first dialog is only answered";
    first->response(Gtk::ResponseType::OK);

    Gtk::CheckButton* stop = nullptr;
    ASSERT_TRUE(runUntil([&] {
        auto* dialog = prompts->currentDialog();
        auto* label = dialog && dialog->get_mapped() ? findText(*dialog, stopText) : nullptr;
        stop = label ? dynamic_cast<Gtk::CheckButton*>(label->get_parent()) : nullptr;
        return stop != nullptr;
    })) << "the second offers to stop them";
    stop->set_active(true);
    prompts->currentDialog()->response(Gtk::ResponseType::OK);

    EXPECT_TRUE(runUntil([&] { return showing(url("/alerts.html"), "Alerts done"); }))
        << "the page ran to its end: " << whatIsShown();
    EXPECT_TRUE(runUntil([&] { return !prompts->currentDialog(); })) << "no dialog is left on screen";
}

// "Open Link in New Window" of the page's menu opens the link: the engine does not count
// the menu's choice as the user's own act, and the window was refused as a page's.
TEST_F(RootViewFirstRunTest, OpenLinkInNewWindowFromThePagesMenuOpensTheLink) {
    ASSERT_NO_FATAL_FAILURE(showWithDelegate("/front.html", "Front Page"));
    clickPage(3);
    ASSERT_TRUE(runUntil([&] {
        auto* item = findText(*window, "Open Link in New Window");
        return item && item->get_mapped();
    })) << "the page's menu opens on its link";
    ASSERT_TRUE(waitForFrames());
    xdotool("key w");  // the item's mnemonic
    EXPECT_TRUE(runUntil([&] { return showing(url("/guide.html"), "Guide Page"); })) << whatIsShown();
}

// Ctrl+N over a page begins in the page's topic, and the search window names it.
TEST_F(RootViewFirstRunTest, BeginHereNamesTheTopicItFilesInto) {
    openWindowPastSearchModal();
    viewModel->loader().loadURL(url("/front.html"), true);
    ASSERT_TRUE(runUntil([&] { return namesPage(url("/front.html"), "Front Page"); })) << whatIsShown();
    // The new topic takes its name once its page is in (no AI backend here: the fallback).
    const auto nameNow = [&] {
        const auto current = viewModel->findBranchContaining(viewModel->currentSiteNode.get()->id);
        return current ? current->name : std::string();
    };
    ASSERT_TRUE(runUntil([&] { return !nameNow().empty() && nameNow() != "Loading..."; })) << nameNow();
    const std::string name = nameNow();
    ASSERT_TRUE(waitForFrames());
    xdotool("key --window " + xid + " ctrl+n");
    ASSERT_TRUE(runUntil([&] { return searchFieldFocused(); })) << "the search window opens with the keyboard";
    EXPECT_TRUE(runUntil([&] { return findText(*window, "Exploring " + name) != nullptr; }))
        << "the search window names the topic " << name;
    EXPECT_EQ(window->searchOverlay().searchModal()->state().targetName(), name);
}
