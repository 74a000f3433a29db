// The window chrome in the application's window, driven as a person drives it: real
// key presses through the X server (xdotool under Xvfb), a real WebKitGTK page viewer
// and a local test site. The find bar searches a fixture page and leaves it as it was;
// the control bar's Back, Forward, Reload and Stop drive the real web view.

#include "Views/App/RootView.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include "Views/App/RootViewGuiFixture.h"
#include "Database/DatabaseManager.h"
#include "Models/MapMenuState.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/GlibScheduler.h"
#include "PlatformGtk/GtkWebViewPlatform.h"
#include "PlatformGtk/WebViewHostWidget.h"
#include "Platform/JavaScriptResult.h"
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

class ChromeEndToEndTest : public test::RootViewGuiTest {
protected:
    ChromeEndToEndTest() { usesTestNetwork = true; }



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
    EXPECT_EQ(bar.button(ControlId::back)->get_tooltip_text(), "Go Back (Alt+Left)");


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

TEST_F(ChromeEndToEndTest, SummarizeButtonOpensAndClosesThePagesTLDRCard) {
    openWindow();
    auto& bar = window->controlBar();
    ASSERT_TRUE(load("/two", "two"));
    auto* summarize = bar.button(ControlId::summarize);
    ASSERT_TRUE(summarize);
    ASSERT_TRUE(runUntil([&] { return summarize->get_visible() && summarize->get_sensitive(); }));
    auto& card = window->tldrCard();
    EXPECT_FALSE(card.get_visible());

    // No AI backend is set up here: the card offers the setup.
    summarize->activate();
    ASSERT_TRUE(runUntil([&] { return card.get_visible(); }));
    EXPECT_EQ(card.look().content, chrome::TLDRContent::setup);
    EXPECT_TRUE(card.setUpButton().get_visible());
    screenshot("tldr-setup");

    summarize->activate();
    ASSERT_TRUE(runUntil([&] { return !card.get_visible(); }));
    EXPECT_FALSE(viewModel->topicUpkeep().tldr().isTLDRVisible.get());
}
