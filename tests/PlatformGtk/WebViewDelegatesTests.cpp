#include "Platform/UniqueFile.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "Services/Webviews/FacebookTrackingBlocker.h"
#include "Services/Webviews/PageScriptMessageRouter.h"
#include "Services/Webviews/PageScriptRelay.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "WebViewGuiFixture.h"

#include "Support/Sanitizers.h"

#include "Services/Downloads/DownloadsManager.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <mutex>

#include <unistd.h>

extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

using namespace ombrel;
using namespace ombrel::test;

namespace {

/// The resident memory of this process (the program's side of every web view).
double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Pages of one local site, served by path.
class Site {
public:
    explicit Site(std::map<std::string, LocalHttpServer::Response> pages)
        : pages_(std::move(pages)), server([this](const LocalHttpServer::Request& request) {
              std::lock_guard lock(mutex_);
              seen_.push_back(request.target);
              auto it = pages_.find(request.target);
              if (it != pages_.end()) return it->second;
              LocalHttpServer::Response missing;
              missing.status = 404;
              return missing;
          }) {}

    void set(const std::string& target, LocalHttpServer::Response response) {
        std::lock_guard lock(mutex_);
        pages_[target] = std::move(response);
    }

    bool requested(const std::string& target) {
        std::lock_guard lock(mutex_);
        return std::find(seen_.begin(), seen_.end(), target) != seen_.end();
    }

private:
    std::map<std::string, LocalHttpServer::Response> pages_;
    std::mutex mutex_;
    std::vector<std::string> seen_;

public:
    LocalHttpServer server;
};

LocalHttpServer::Response html(std::string body) {
    LocalHttpServer::Response r;
    r.body = "<!doctype html><html><head><meta charset=utf-8></head><body>" + std::move(body) + "</body></html>";
    return r;
}

/// Answers the delegate's questions as a test script says.
class ScriptedPrompts : public platform::WebViewPrompts {
public:
    void confirmOpenExternal(const Url& url, std::function<void(bool)> decide) override {
        asked.push_back("external " + url.scheme());
        decide(allowExternal);
    }
    void openExternal(const Url& url) override { opened.push_back(url.absoluteString()); }
    void runJavaScriptDialog(const platform::JavaScriptDialog& dialog, const std::string& host,
                             std::function<void(platform::JavaScriptDialogAnswer)> answer) override {
        asked.push_back("dialog " + dialog.message + " from " + host);
        platform::JavaScriptDialogAnswer a;
        a.confirmed = true;
        if (dialog.kind == platform::JavaScriptDialog::Kind::prompt) {
            a.text = "typed";
            answer(a);  // at once, inside the engine's signal
        } else {
            platform::Scheduler::main().post([answer, a] { answer(a); });  // later, as a window's dialog does
        }
    }
    void askMediaCapture(const platform::MediaCaptureRequest&, const std::string& host,
                         std::function<void(bool)> decide) override {
        asked.push_back("media " + host);
        decide(false);
    }
    void chooseFiles(const platform::OpenPanelRequest& request,
                     std::function<void(std::optional<std::vector<std::filesystem::path>>)> choose) override {
        asked.push_back(std::string("files") + (request.allowsMultipleSelection ? " multiple" : ""));
        choose(chosenFiles);
    }
    void openFile(const std::filesystem::path& f) override { opened.push_back(f.string()); }
    void revealFile(const std::filesystem::path& f) override { opened.push_back(f.string()); }
    void openFolder(const std::filesystem::path& f) override { opened.push_back(f.string()); }

    bool allowExternal = false;
    std::optional<std::vector<std::filesystem::path>> chosenFiles;
    std::vector<std::string> asked;
    std::vector<std::string> opened;
};

class WebViewDelegates : public WebViewGuiTest {
protected:
    void SetUp() override {
        WebViewGuiTest::SetUp();
        registry = WebViewRegistry::createForTesting();
        BrowserWebViewDelegate::Environment env;
        env.registry = registry.get();
        env.factory = &factory;
        env.prompts = prompts;
        env.downloadFolder = [this] { return dir / "Downloads"; };
        env.displayedWebView = [this] { return views.empty() ? nullptr : platform::WebViewPtr(views.front()); };
        env.presentPopup = [this](const platform::WebViewPtr& popup) { presented.push_back(popup); };
        env.popupClosed = [this](const platform::WebView& popup) { closed.push_back(&popup); };
        delegate = std::make_shared<BrowserWebViewDelegate>(std::move(env));
        delegate->install(factory);
    }
    void TearDown() override {
        // The shared downloads list is left as it was found.
        const auto left = DownloadsManager::shared().items.get();  // a copy: each removal replaces the list
        for (const auto& item : left) DownloadsManager::shared().remove(item.id);
        presented.clear();
        views.clear();
        delegate.reset();
        registry.reset();
        WebViewGuiTest::TearDown();
    }

    /// Whether the downloads list holds a download (named `filename`, when one is given)
    /// that has ended: finished, failed or cancelled.
    static bool downloadEnded(const std::string& filename = {}) {
        for (const auto& item : DownloadsManager::shared().items.get())
            if ((filename.empty() || item.filename == filename) && item.state != DownloadItem::State::downloading)
                return true;
        return false;
    }

    /// Puts the view on screen and presses the button `selector` names with the pointer,
    /// through the X server, as the user does.
    void clickButton(platform::gtk::DownloadableWebView& view, const std::string& selector) {
        GtkBox* content = contentBox();
        ASSERT_TRUE(GTK_IS_BOX(content));
        if (gtk_widget_get_parent(view.widget()) != GTK_WIDGET(content)) {
            view.removeFromHost();
            gtk_box_append(content, view.widget());
            gtk_widget_set_vexpand(view.widget(), TRUE);
            view.setCursorTrackingSuppressed(false);
        }
        ASSERT_TRUE(runUntil([&] { return gtk_widget_get_height(view.widget()) > 100; }));
        ASSERT_TRUE(waitForFrames());
        const auto box = evaluate(view, "(function () { var b = document.querySelector('" + selector +
                                            "'); if (!b) return null; var r = b.getBoundingClientRect();"
                                            " return [r.left + r.width / 2, r.top + r.height / 2]; })()");
        ASSERT_TRUE(box.is_array()) << box.dump();
        graphene_point_t at = GRAPHENE_POINT_INIT(box[0].get<float>(), box[1].get<float>());
        graphene_point_t inWindow;
        ASSERT_TRUE(gtk_widget_compute_point(view.widget(), GTK_WIDGET(window), &at, &inWindow));
        double dx = 0, dy = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(window), &dx, &dy);
        const auto xid = std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window))));
        xdotool("mousemove --window " + xid + " " + std::to_string(static_cast<int>(inWindow.x + dx)) + " " +
                std::to_string(static_cast<int>(inWindow.y + dy)) + " click 1");
    }

    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    std::unique_ptr<WebViewRegistry> registry;
    std::shared_ptr<BrowserWebViewDelegate> delegate;
    std::vector<platform::WebViewPtr> presented;
    std::vector<const platform::WebView*> closed;
};

}  // namespace

TEST_F(WebViewDelegates, AConsentBannerIsRejectedAndItsAcceptControlNeverPressed) {
    // The accept control comes first and carries a reject-looking class: only the
    // reject control inside the banner may be pressed.
    Site site({{"/", html(R"HTML(
<div id="iubenda-cs-banner" style="position:fixed;bottom:0;left:0;right:0;background:#eee;padding:10px">
  <p>We use cookies to improve your experience.</p>
  <button class="reject-tracking-accept" onclick="document.title='accepted'">Accept all</button>
  <button class="iubenda-cs-reject-btn" onclick="document.title='rejected';this.parentNode.remove()">Reject</button>
</div>
<button class="decline-newsletter" onclick="document.title='newsletter'">Decline newsletter</button>)HTML")}});
    LogCapture log;
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/")));
    ASSERT_TRUE(runUntil([&] { return delegate->cookiesAutoRejected.get(); }));
    EXPECT_EQ(view->title(), "rejected");
    // The line names the method and the view's site; what the page's banner holds stays out.
    // What the page's banner holds stays out of the log.
    EXPECT_FALSE(log.contains(".iubenda-cs-reject-btn"));
    const auto cookies = evaluate(*view, "document.cookie");
    EXPECT_NE(cookies.get<std::string>().find("cookie_consent=rejected"), std::string::npos) << cookies;
    EXPECT_EQ(evaluate(*view, "localStorage.getItem('__ombrel_consent_rejected')"), "true");
}

TEST_F(WebViewDelegates, ABannerThatOffersOnlyAcceptIsLeftAlone) {
    Site site({{"/", html(R"HTML(
<div role="dialog" aria-label="cookie notice" style="position:fixed;bottom:0;left:0;right:0;background:#eee;padding:10px">
  <p>This site uses cookies.</p>
  <button onclick="document.title='accepted'">Accept all</button>
  <button onclick="document.title='ok'">OK</button>
</div>)HTML")}});
    LogCapture log;
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/")));
    // The engine gives up and marks the page settled (its progress stays in the page's console).
    ASSERT_TRUE(runUntil([&] {
        return evaluate(*view, "document.documentElement.hasAttribute('data-ombrel-consent-settled')") == true;
    }));
    EXPECT_NE(view->title(), "accepted");
    EXPECT_NE(view->title(), "ok");
    EXPECT_FALSE(delegate->cookiesAutoRejected.get());
}

TEST_F(WebViewDelegates, ABannerThatStaysIsGivenUpOnAfterItsAttempts) {
    Site site({{"/", html(R"HTML(
<div id="iubenda-cs-banner" style="position:fixed;bottom:0;left:0;right:0;background:#eee;padding:10px">
  <p>We use cookies.</p>
  <button class="iubenda-cs-reject-btn" onclick="window.presses=(window.presses||0)+1">Reject</button>
</div>)HTML")}});
    LogCapture log;
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/")));
    // The engine gives up and marks the page settled.
    ASSERT_TRUE(runUntil([&] {
        return evaluate(*view, "document.documentElement.hasAttribute('data-ombrel-consent-settled')") == true;
    }));
    EXPECT_EQ(evaluate(*view, "window.presses"), 6);
    EXPECT_FALSE(delegate->cookiesAutoRejected.get());
}

TEST_F(WebViewDelegates, ATrackerRequestIsBlockedAndThePageItselfLoads) {
    // "localhost" stands in for the tracker's host: both names reach the same local server.
    Site site({{"/ok.gif", html("")}, {"/pixel.gif", html("")}});
    const std::string port = std::to_string(site.server.port());
    site.set("/", html("<img src='http://localhost:" + port + "/pixel.gif' onerror=\"done('pixel')\" onload=\"done('pixel')\">"
                       "<img src='/ok.gif' onerror=\"done('ok')\" onload=\"done('ok')\">"
                       "<script>var seen=[];function done(n){seen.push(n);document.title=seen.sort().join(',');}</script>"));
    FacebookTrackingBlocker blocker(webPlatform.get());
    blocker.compileRules(FacebookTrackingBlocker::buildRulesJSON({"localhost"}, {}, {"example.com"}));
    ASSERT_TRUE(runUntil([&] { return !blocker.isCompiling(); }));
    ASSERT_TRUE(blocker.contentRuleList());
    factory.sharedConfiguration->userContent->addContentRuleList(blocker.contentRuleList());

    auto view = makeView();
    view->load(*Url::parse(site.server.url("/")));
    ASSERT_TRUE(runUntil([&] { return view->title() == "ok,pixel"; }));
    EXPECT_TRUE(site.requested("/ok.gif"));
    EXPECT_FALSE(site.requested("/pixel.gif"));
}

TEST_F(WebViewDelegates, AWindowTheUserOpensIsAdoptedAndPutAwayWhenItCloses) {
    Site site({{"/", html("<p>opener</p>")},
               {"/popup", html("<title>popup</title><script>setTimeout(function(){ window.close(); }, 50);</script>")}});
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/")));
    // A script the program runs counts as the user's own action, as a click does.
    evaluate(*view, "window.open('/popup', '_blank'); true");
    ASSERT_TRUE(runUntil([&] { return !presented.empty(); }));
    auto popup = presented.front();
    EXPECT_TRUE(registry->getWebViewId(*popup).has_value());
    EXPECT_EQ(popup->configuration().dataStore, view->configuration().dataStore);
    ASSERT_TRUE(runUntil([&] { return !closed.empty(); }));
    EXPECT_EQ(closed.front(), popup.get());
    EXPECT_FALSE(registry->getWebViewId(*popup).has_value());
}

// A window the user opens from a page is told from one a script sizes on another site
// (a sign-in): no size asked for, or the opener's own site, is a new window.
TEST_F(WebViewDelegates, AWindowIsANewWindowUnlessAScriptSizedItOnAnotherSite) {
    Site other({{"/x", html("<title>x</title>")}});
    Site site({{"/", html("<title>opener</title>")}, {"/same", html("<title>same</title>")}});
    const std::string b = "http://localhost:" + std::to_string(other.server.port());
    std::vector<std::pair<const platform::WebView*, bool>> shownKinds;
    BrowserWebViewDelegate::FollowUps follow;
    follow.popupShown = [&](const platform::WebViewPtr& popup, bool asNewWindow) {
        shownKinds.emplace_back(popup.get(), asNewWindow);
    };
    delegate->setFollowUps(std::move(follow), nullptr);
    const struct {
        std::string open;
        bool asNewWindow;
    } cases[] = {
        {"window.open('/same', 'w', 'width=400,height=300')", true},
        {"window.open('" + b + "/x', '_blank')", true},
        {"window.open('" + b + "/x', 'signin', 'width=400,height=500')", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open);
        shownKinds.clear();
        presented.clear();
        auto opener = makeView();
        ASSERT_TRUE(loadAndWait(*opener, site.server.url("/")));
        evaluate(*opener, c.open + "; true");
        ASSERT_TRUE(runUntil([&] { return !presented.empty() && !shownKinds.empty(); }));
        EXPECT_EQ(shownKinds.front().first, presented.front().get());
        EXPECT_EQ(shownKinds.front().second, c.asNewWindow);
    }
}

TEST_F(WebViewDelegates, ADownloadLandsUnderANameOfItsOwn) {
    LocalHttpServer::Response file;
    file.headers = {{"Content-Type", "text/plain"}, {"Content-Disposition", "attachment; filename=\"notes.txt\""}};
    file.body = "downloaded text";
    Site site({{"/", html("<a id=l href='/file.txt'>file</a>")}, {"/file.txt", file}});
    std::filesystem::create_directories(dir / "Downloads");
    { std::ofstream(dir / "Downloads" / "notes.txt") << "mine"; }
    LogCapture log;
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/")));
    view->load(*Url::parse(site.server.url("/file.txt")));
    ASSERT_TRUE(runUntil([&] { return downloadEnded("notes (1).txt"); }));
    EXPECT_EQ(readText(dir / "Downloads" / "notes (1).txt"), "downloaded text");
    EXPECT_EQ(readText(dir / "Downloads" / "notes.txt"), "mine");
    EXPECT_EQ(view->url()->absoluteString(), site.server.url("/")) << "an attachment leaves the page shown";
    EXPECT_TRUE(prompts->opened.empty()) << "nothing opens by itself";

    // The downloads list holds it once, finished, with the bytes the engine received.
    auto& downloads = DownloadsManager::shared();
    auto items = downloads.items.get();
    std::erase_if(items, [](const DownloadItem& item) { return item.filename != "notes (1).txt"; });
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].filename, "notes (1).txt");
    EXPECT_EQ(items[0].destination, dir / "Downloads" / "notes (1).txt");
    EXPECT_EQ(items[0].state, DownloadItem::State::finished);
    EXPECT_EQ(items[0].receivedBytes, 15);
    ASSERT_TRUE(items[0].sourceURL);
    EXPECT_EQ(items[0].sourceURL->absoluteString(), site.server.url("/file.txt"));
}

// Files a page makes itself: data links (percent-encoded, with parameters, in base64)
// and a blob the page lets go of at once, each clicked by the user, are saved with
// their bytes as the page made them, named by the page or by their type.
TEST_F(WebViewDelegates, FilesAPageMakesAreSavedWithTheirBytesUnderTheirTypesNames) {
    Site site({{"/", html("<p><a id=text download href='data:text/plain,hello%20world%0A'>text</a></p>"
                          "<p><a id=named download='b.txt' href='data:text/plain;charset=utf-8,caf%C3%A9'>named</a></p>"
                          "<p><a id=pdf download href='data:application/pdf;base64,JVBERi0xLjQK'>pdf</a></p>"
                          "<p><button id=blob>blob</button></p><script>"
                          "document.getElementById('blob').addEventListener('click', function () {"
                          "  var u = URL.createObjectURL(new Blob(['a,b\\n1,2\\n'], {type: 'text/csv'}));"
                          "  var a = document.createElement('a'); a.href = u; a.download = 'table'; a.click();"
                          "  URL.revokeObjectURL(u);"
                          "});</script>")}});
    const auto folder = dir / "Downloads";
    std::filesystem::create_directories(folder);
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/")));
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> expected = {
        {"#text", {"download.txt", "hello world\n"}},
        {"#named", {"b.txt", "caf\xC3\xA9"}},
        {"#pdf", {"download.pdf", "%PDF-1.4\n"}},
        {"#blob", {"table.csv", "a,b\n1,2\n"}},
    };
    for (const auto& entry : expected) {
        SCOPED_TRACE(entry.first);
        clickButton(*view, entry.first);
        const auto path = folder / entry.second.first;
        const std::string bytes = entry.second.second;
        ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(path) && readText(path) == bytes; }))
            << readText(path);
    }
    EXPECT_EQ(view->url()->absoluteString(), site.server.url("/")) << "the page stays";
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file();
    EXPECT_EQ(files, expected.size());
}

// A data link longer than the engine loads itself (30 MB in base64, 40 million
// characters) is saved too, with its bytes, by the engine's own download: the program
// is asked only where the file goes (it is listed running, with nothing received, before
// the engine has written it), never handed the bytes to decode and write itself.
TEST_F(WebViewDelegates, ALongDataLinkIsSavedByTheEnginesDownloadWithItsBytes) {
    Site site({{"/", html("<p><a id=big>big</a></p><script>"
                          "var b = new Uint8Array(30 * 1024 * 1024), parts = [];"
                          "for (var i = 0; i < b.length; i++) b[i] = (i * 7) & 255;"
                          "for (var i = 0; i < b.length; i += 32768)"
                          "  parts.push(String.fromCharCode.apply(null, b.subarray(i, i + 32768)));"
                          "var link = document.getElementById('big');"
                          "link.href = 'data:application/octet-stream;base64,' + btoa(parts.join(''));"
                          "link.download = 'big.bin'; document.title = 'ready';"
                          "</script>")}});
    const auto file = dir / "Downloads" / "big.bin";
    std::filesystem::create_directories(file.parent_path());
    std::optional<DownloadItem> firstListed;
    auto& downloads = DownloadsManager::shared();
    auto seen = downloads.items.changed().connect([&](const std::vector<DownloadItem>& items) {
        for (const auto& item : items)
            if (item.filename == "big.bin" && !firstListed) firstListed = item;
    });
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/")));
    ASSERT_TRUE(runUntil([&] { return view->title() == "ready"; }));
    clickButton(*view, "#big");
    constexpr std::int64_t kBytes = 30 * 1024 * 1024;
    ASSERT_TRUE(runUntil([&] {
        for (const auto& item : downloads.items.get())
            if (item.filename == "big.bin" && item.state == DownloadItem::State::finished) return true;
        return false;
    }));
    seen.disconnect();
    const std::string bytes = readText(file);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kBytes));
    for (std::size_t i = 0; i < bytes.size(); i += 4093)
        ASSERT_EQ(static_cast<unsigned char>(bytes[i]), (i * 7) & 255) << "at " << i;
    ASSERT_TRUE(firstListed);
    EXPECT_EQ(firstListed->state, DownloadItem::State::downloading);
    EXPECT_EQ(firstListed->receivedBytes, 0);
}

TEST_F(WebViewDelegates, APagesDialogsAreAnsweredThroughThePrompts) {
    Site site({{"/", html("<script>window.addEventListener('load', function() {"
                          " document.title = confirm('Sure?') + ':' + prompt('Name?', 'x'); });</script>")}});
    auto view = makeView();
    view->load(*Url::parse(site.server.url("/")));
    ASSERT_TRUE(runUntil([&] { return view->title() == "true:typed"; }));
    ASSERT_EQ(prompts->asked.size(), 2u);
    EXPECT_EQ(prompts->asked[0], "dialog Sure? from 127.0.0.1");
}

TEST_F(WebViewDelegates, AnOutsideSchemeOpensOnlyWhenTheUserSaysSo) {
    Site site({{"/", html("<a id=m href='mailto:someone@example.com'>mail</a>")}});
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/")));
    evaluate(*view, "document.getElementById('m').click(); true");
    ASSERT_TRUE(runUntil([&] { return !prompts->asked.empty(); }));
    EXPECT_EQ(prompts->asked.front(), "external mailto");
    EXPECT_TRUE(prompts->opened.empty());
    EXPECT_EQ(view->url()->absoluteString(), site.server.url("/"));

    prompts->allowExternal = true;
    evaluate(*view, "document.getElementById('m').click(); true");
    ASSERT_TRUE(runUntil([&] { return !prompts->opened.empty(); }));
    EXPECT_EQ(prompts->opened.front(), "mailto:someone@example.com");
}

TEST_F(WebViewDelegates, AVideoAsksForFullScreenAndGetsTheWholeWindowThenGivesItBack) {
    Site site({{"/", html("<p id=other>article text</p><div id=player><video id=v width=80 height=40></video>"
                          "<button>controls</button></div>")}});
    std::vector<bool> windowFullscreen;
    delegate->setWindowFullscreenHandler([&](bool on) { windowFullscreen.push_back(on); });
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/")));
    evaluate(*view, "document.getElementById('player').requestFullscreen(); true");
    ASSERT_TRUE(runUntil([&] { return evaluate(*view, "document.fullscreenElement ? document.fullscreenElement.id : ''") == "player"; }));
    EXPECT_TRUE(delegate->isVideoFullscreen.get());
    EXPECT_EQ(windowFullscreen, std::vector<bool>{true});
    EXPECT_EQ(evaluate(*view, "getComputedStyle(document.getElementById('other')).display"), "none");
    EXPECT_EQ(evaluate(*view, "getComputedStyle(document.getElementById('player')).position"), "fixed");

    evaluate(*view, "document.exitFullscreen(); true");
    ASSERT_TRUE(runUntil([&] { return !delegate->isVideoFullscreen.get(); }));
    ASSERT_TRUE(runUntil([&] { return evaluate(*view, "getComputedStyle(document.getElementById('other')).display") == "block"; }));
    EXPECT_EQ(evaluate(*view, "document.fullscreenElement === null"), true);
    EXPECT_EQ(windowFullscreen, (std::vector<bool>{true, false}));
}

TEST_F(WebViewDelegates, ASitesOwnSwitchSurvivesTheGlobalSettingBeingToggled) {
    Site site({{"/", html("<p>page</p>")}});
    auto view = makeView();
    registry->registerWebView(view);
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/")));
    evaluate(*view, "localStorage.setItem('__ombrel_cookie_rejection_disabled', 'true'); true");
    delegate->syncCookieRejectionSetting(false);
    delegate->syncCookieRejectionSetting(true);
    EXPECT_EQ(evaluate(*view, "window.__ombrel_cookie_rejection_disabled"), false);
    EXPECT_EQ(evaluate(*view, "localStorage.getItem('__ombrel_cookie_rejection_disabled')"), "true");
}

TEST_F(WebViewDelegates, ADownloadInAnEmptyViewShowsItsPageWhoseButtonsWorkOnlyThere) {
    LocalHttpServer::Response file;
    file.headers = {{"Content-Type", "application/octet-stream"}};
    file.body = "binary";
    Site site({{"/data.bin", file}, {"/next", html("<title>next</title>")}});
    auto view = makeView();
    view->load(*Url::parse(site.server.url("/data.bin")));
    ASSERT_TRUE(runUntil([&] {
        return evaluate(*view, "(document.getElementById('status') || {}).textContent || ''") == "Saved to data.bin";
    }));
    EXPECT_EQ(readText(dir / "Downloads" / "data.bin"), "binary");
    EXPECT_EQ(evaluate(*view, "document.getElementById('filename').textContent"), "data.bin");
    EXPECT_TRUE(prompts->opened.empty()) << "nothing opens by itself";

    // The user presses Open on the download page.
    clickButton(*view, "button.primary");
    ASSERT_TRUE(runUntil([&] { return !prompts->opened.empty(); }));
    EXPECT_EQ(prompts->opened.front(), (dir / "Downloads" / "data.bin").string());

    // Once the view shows another page, that page cannot open the file.
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/next")));
    prompts->opened.clear();
    evaluate(*view, "window.webkit.messageHandlers.downloadAction.postMessage({action: 'openFile'}); true");
    evaluate(*view, "true");  // the page's messages before this answer are handled
    ASSERT_TRUE(waitForFrames());
    EXPECT_TRUE(prompts->opened.empty());
}

TEST_F(WebViewDelegates, AFailedLoadIsReadFromTheEnginesOwnError) {
    LogCapture log;
    auto view = makeView();
    view->load(*Url::parse("http://127.0.0.1:" + std::to_string(LocalHttpServer::unusedPort()) + "/"));
    ASSERT_TRUE(runUntil([&] { return log.contains("❌ Navigation failed"); }));
    EXPECT_TRUE(log.contains("❌ Navigation failed: Cannot connect to website")) << log.lines().back();
}

TEST_F(WebViewDelegates, WindowsAPageOpensByItselfAreRefusedAndAClickOpensOne) {
    Site site({{"/", html("<title>loading</title><script>"
                          "window.addEventListener('load', function () {"
                          "  var opened = 0;"
                          "  for (var i = 0; i < 50; ++i) if (window.open('/popup' + i, '_blank')) ++opened;"
                          "  document.title = 'opened ' + opened;"
                          "});</script>")},
               {"/popup", html("<title>popup</title>")}});
    LogCapture log;
    auto view = makeView();
    view->load(*Url::parse(site.server.url("/")));
    ASSERT_TRUE(runUntil([&] { return view->title().starts_with("opened"); })) << view->title();
    EXPECT_EQ(view->title(), "opened 0");
    EXPECT_TRUE(presented.empty());
    EXPECT_TRUE(log.contains("Refused a window the page opened without the user"));

    // The user's action opens one window, however many the page asks for in it.
    const auto answer = evaluate(*view, "[window.open('/popup', '_blank'), window.open('/popup', '_blank')]"
                                        ".filter(function (w) { return !!w; }).length");
    EXPECT_EQ(answer, 1);
    ASSERT_TRUE(runUntil([&] { return !presented.empty(); }));
    EXPECT_EQ(presented.size(), 1u);
    EXPECT_TRUE(registry->getWebViewId(*presented.front()).has_value());
}

TEST_F(WebViewDelegates, AFrameFromAnotherSiteLoadsInItsFrameAndNeverTakesThePage) {
    // Page A (127.0.0.1) embeds frames of site B ("localhost"): one in its markup, one
    // added once it has loaded. When both have reported in, A moves itself to B.
    Site other({{"/frame.html", html("<script>parent.postMessage('frame', '*');</script>")},
                {"/late.html", html("<script>parent.postMessage('late', '*');</script>")},
                {"/next.html", html("<title>next</title>")}});
    const std::string b = "http://localhost:" + std::to_string(other.server.port());
    // The page listens before its markup names the first frame: a parser that yields
    // between the two (it does on a busy machine) must not let the frame's word go unheard.
    Site site({{"/", html("<title>A</title><script>"
                          "window.__frames = [];"
                          "addEventListener('message', function (e) {"
                          "  __frames.push(e.data);"
                          "  if (__frames.length === 2) location.href = '" + b + "/next.html';"
                          "});"
                          "addEventListener('load', function () {"
                          "  var f = document.createElement('iframe'); f.src = '" + b + "/late.html';"
                          "  document.body.appendChild(f);"
                          "});</script><iframe src='" + b + "/frame.html'></iframe>")}});
    std::vector<std::string> takenOver;
    BrowserWebViewDelegate::FollowUps follow;
    follow.loadCrossDomainClickInProbe = [&](const Url& url, platform::WebView&) {
        takenOver.push_back(url.absoluteString());
    };
    follow.reprobeSettledRedirect = [&](platform::WebView&, const Url& url) { takenOver.push_back(url.absoluteString()); };
    delegate->setFollowUps(std::move(follow), nullptr);

    auto view = makeView();
    const std::string a = site.server.url("/");
    view->load(*Url::parse(a));
    // The page's own move to the other site is its navigation: it is decided as one,
    // refused in this view and handed on to be opened as a page of its own.
    ASSERT_TRUE(runUntil([&] { return !takenOver.empty(); }));
    EXPECT_EQ(takenOver, std::vector<std::string>{b + "/next.html"});
    ASSERT_TRUE(runUntil([&] { return !view->isLoading(); }));
    EXPECT_EQ(view->url()->absoluteString(), a);
    // Both frames loaded in their frames; neither was handed on as a page.
    auto frames = evaluate(*view, "window.__frames.slice().sort().join(',')");
    EXPECT_EQ(frames, "frame,late");
    EXPECT_TRUE(other.requested("/frame.html") && other.requested("/late.html"));
}

// The user clicks a link inside a frame of another site: the frame follows it, and the
// page around it stays (no new page opened for the link, the page not left).
TEST_F(WebViewDelegates, ALinkTheUserClicksInAFrameOfAnotherSiteLoadsInTheFrame) {
    Site other({{"/frame.html", html("<style>html,body{margin:0;height:100%}a{display:block;position:fixed;"
                                     "inset:0;background:#cde}</style><a href='/next.html'>next</a>"
                                     "<script>parent.postMessage('frame', '*');</script>")},
                {"/next.html", html("<title>next</title><script>parent.postMessage('next', '*');</script>")}});
    const std::string b = "http://localhost:" + std::to_string(other.server.port());
    Site site({{"/", html("<title>A</title><style>html,body{margin:0;height:100%}iframe{border:0;width:100%;"
                          "height:90%}</style><iframe src='" + b + "/frame.html'></iframe><script>"
                          "window.__frames = [];"
                          "addEventListener('message', function (e) { __frames.push(e.data); });</script>")}});
    std::vector<std::string> takenOver;
    BrowserWebViewDelegate::FollowUps follow;
    follow.loadCrossDomainClickInProbe = [&](const Url& url, platform::WebView&) {
        takenOver.push_back(url.absoluteString());
    };
    delegate->setFollowUps(std::move(follow), nullptr);
    auto view = makeView();
    const std::string a = site.server.url("/");
    ASSERT_TRUE(loadAndWait(*view, a));
    ASSERT_TRUE(runUntil([&] { return evaluate(*view, "window.__frames.join(',')") == "frame"; }));
    clickButton(*view, "iframe");
    ASSERT_TRUE(runUntil([&] { return evaluate(*view, "window.__frames.join(',')") == "frame,next"; }))
        << evaluate(*view, "window.__frames.join(',')").dump();
    EXPECT_TRUE(takenOver.empty()) << takenOver.front();
    EXPECT_EQ(view->url()->absoluteString(), a);
    EXPECT_EQ(view->title(), "A");
}

TEST_F(WebViewDelegates, AnAttachmentWithAnOverlongNameIsSavedUnderAShortenedNameWithItsExtension) {
    const std::string longName = std::string(300, 'r') + ".pdf";  // 304 characters
    LocalHttpServer::Response file;
    file.headers = {{"Content-Type", "application/octet-stream"},
                    {"Content-Disposition", "attachment; filename=\"" + longName + "\""}};
    file.body = "pdf bytes";
    Site site({{"/", html("<p>page</p>")}, {"/file", file}});
    std::filesystem::create_directories(dir / "Downloads");
    LogCapture log;
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/")));
    view->load(*Url::parse(site.server.url("/file")));
    ASSERT_TRUE(runUntil([&] { return downloadEnded(); }));
    for (const auto& item : DownloadsManager::shared().items.get())
        EXPECT_EQ(item.state, DownloadItem::State::finished) << item.filename;
    std::vector<std::filesystem::path> saved;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "Downloads")) saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 1u);
    const std::string name = saved.front().filename().string();
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.ends_with(".pdf")) << name;
    EXPECT_TRUE(name.starts_with("rrrr")) << name;
    EXPECT_EQ(readText(saved.front()), "pdf bytes");
}

// A page's opener presses the buttons of the download page in the window it opened, and
// posts their message itself: nothing is opened. The user's own press opens the file.
TEST_F(WebViewDelegates, ThePagesScriptCannotPressTheDownloadPagesButtonsButTheUserCan) {
    LocalHttpServer::Response file;
    file.headers = {{"Content-Type", "application/octet-stream"}};
    file.body = "binary";
    Site site({{"/data.bin", file},
               {"/", html("<title>opener</title><script>"
                          "var popup = null;"
                          "function press() {"
                          "  var reached = 0;"
                          "  for (var i = 0; i < 9; ++i) {"
                          "    try { popup.document.querySelectorAll('button').forEach(function (b) { b.click(); });"
                          "          ++reached; } catch (e) {}"
                          "    ['openFile', 'revealFile', 'openFolder'].forEach(function (action) {"
                          "      [popup, window].forEach(function (w) {"
                          "        try { w.webkit.messageHandlers.downloadAction.postMessage({action: action}); ++reached; }"
                          "        catch (e) {}"
                          "      });"
                          "    });"
                          "  }"
                          "  return reached;"
                          "}</script>")}});
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/")));
    // One click of the user's opens the window (a script the program runs counts as one).
    evaluate(*view, "popup = window.open('/data.bin', '_blank'); true");
    ASSERT_TRUE(runUntil([&] { return !presented.empty(); }));
    auto popup = std::dynamic_pointer_cast<platform::gtk::DownloadableWebView>(presented.front());
    ASSERT_TRUE(popup);
    ASSERT_TRUE(runUntil([&] {
        return evaluate(*popup, "(document.getElementById('status') || {}).textContent || ''") == "Saved to data.bin";
    }));
    EXPECT_NE(popup->url()->scheme(), "http") << "the download page is the program's own, not the site's";

    const auto reached = evaluate(*view, "press()");
    EXPECT_EQ(reached, 0) << "the opener reached the download page's buttons or their handler";
    // What the pages posted before these answers has been handled.
    evaluate(*view, "true");
    evaluate(*popup, "true");
    ASSERT_TRUE(waitForFrames());
    EXPECT_TRUE(prompts->opened.empty()) << prompts->opened.size() << " launches the page made";

    // A press of the page's own script in the download page is no click either.
    evaluate(*popup, "document.querySelectorAll('button').forEach(function (b) { b.click(); }); true");
    evaluate(*popup, "true");
    ASSERT_TRUE(waitForFrames());
    EXPECT_TRUE(prompts->opened.empty());

    clickButton(*popup, "button.primary");
    ASSERT_TRUE(runUntil([&] { return !prompts->opened.empty(); }));
    EXPECT_EQ(prompts->opened.front(), (dir / "Downloads" / "data.bin").string());
}

// A page floods every handler a page can name with strings of 60 to 200 KB: the
// program's memory stays within its bound and its main loop keeps turning. The largest
// gap between two turns is printed (a figure, not a condition).
TEST_F(WebViewDelegates, AFloodOfLargeMessagesToEveryHandlerLeavesTheProgramsMemoryBounded) {
    Site site({{"/", html("<title>flood</title><script>"
                          "var names = " + nlohmann::json(std::vector<std::string>{
                              "autofillDebug", "jsConsole", "userClicked", "middleClick", "downloadAction",
                              "topicSummaryAction", "agentPageAction", "webNotification", "webGeolocation",
                              "audioState", "webauthnHealth", "autofillFieldFocused",
                              "autofillFieldBlurred", "autofillFormSubmitted", "autofillPasswordTyped",
                              "autofillAddressSubmitted", "autofillCardSubmitted", "autofillPaymentDetected",
                              "appFullscreen", "cookieConsent"}).dump() + ";"
                          "var sizes = [60, 90, 120, 150, 200].map(function (k) { return 'x'.repeat(k * 1024); });"
                          "var sent = 0, reachable = 0, relay = '" + std::string(PageScriptRelay::kEvent) + "', targets = [window];"
                          // Frames of the page's own, each with a relay of its own.
                          "function makeFrames(count) {"
                          "  for (var f = 0; f < count; ++f) {"
                          "    var frame = document.body.appendChild(document.createElement('iframe'));"
                          "    frame.src = '/'; targets.push(frame);"
                          "  }"
                          "  return true;"
                          "}"
                          "function framesReady() {"
                          "  return targets.every(function (t) { return t === window || (t.contentDocument &&"
                          "    t.contentDocument.readyState === 'complete' && t.contentDocument.title === 'flood'); });"
                          "}"
                          "function windows() { targets = targets.map(function (t) { return t === window ? t : t.contentWindow; }); return true; }"
                          "function start(total) {"
                          "  var h = window.webkit.messageHandlers;"
                          // A fresh frame's own handlers are no way round.
                          "  var frame = document.body.appendChild(document.createElement('iframe'));"
                          "  var fresh = frame.contentWindow.webkit ? frame.contentWindow.webkit.messageHandlers : {};"
                          "  names.forEach(function (n) { if (h[n]) ++reachable; if (fresh[n]) ++reachable; });"
                          "  (function chunk() {"
                          "    for (var i = 0; i < 100 && sent < total; ++i, ++sent) {"
                          "      var n = names[sent % names.length], text = sizes[sent % sizes.length];"
                          "      var body = sent % 2 ? text : {action: text, type: text, msg: text};"
                          // Half straight to the handlers, half forged as the relay's events.
                          "      try {"
                          "        if (sent % 4 < 2) h[n].postMessage(body);"
                          "        else targets[sent % targets.length].dispatchEvent(new CustomEvent(relay, {detail: n + '\\n' + JSON.stringify(body)}));"
                          "      } catch (e) {}"
                          "    }"
                          "    if (sent < total) setTimeout(chunk, 0);"
                          "    else h.floodDone.postMessage(reachable);"
                          "  })();"
                          "  return true;"
                          "}</script>")}});
    std::optional<int> reachable;
    factory.sharedConfiguration->userContent->addScriptMessageHandler(
        "floodDone", std::nullopt, [&](platform::WebView&, const nlohmann::json& body) { reachable = body.get<int>(); });
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/")));
    // The engine's own first allocations settle before the count starts.
    evaluate(*view, "true");
    ASSERT_TRUE(waitForFrames());
    evaluate(*view, "makeFrames(10)");
    ASSERT_TRUE(runUntil([&] { return evaluate(*view, "framesReady()") == true; }));
    evaluate(*view, "windows()");
    const double before = residentMegabytes();
    double peak = before;
    double longestTurn = 0;
    double lastTurn = scheduler.monotonicNow();
    const auto sample = [&] {
        const double now = scheduler.monotonicNow();
        longestTurn = std::max(longestTurn, now - lastTurn);
        lastTurn = now;
        peak = std::max(peak, residentMegabytes());
    };
    constexpr int kMessages = 20'000;  // about 2.5 GB of text
    evaluate(*view, "start(" + std::to_string(kMessages) + ")");
    ASSERT_TRUE(runUntil([&] {
        sample();
        return reachable.has_value();
    }));
    ASSERT_TRUE(loadAndWait(*view, "about:blank"));
    // What the flood left is given back once the page is gone (the engine's collector
    // runs on its own time: the wait ends at the bound, or else after a while).
    if (!test::kUnderAddressSanitizer) runUntil([&] { return residentMegabytes() - before < 50.0; }, 60.0);
    const double after = residentMegabytes();
    std::cout << "[flood] " << kMessages << " messages, handlers the page reached: " << *reachable
              << ", resident memory " << before << " MB before, " << peak << " MB at most, " << after
              << " MB after leaving the page; longest main-loop turn " << longestTurn * 1000 << " ms" << std::endl;
    // The page's text never piles up in the program: the flood (about 2.5 GB) is stopped
    // in the page's own process, so the program never grows by more than 50 MB, and
    // nothing of it stays once the page is left. Under AddressSanitizer every block is
    // padded and what is freed is held back (up to 256 MB) before it is reused, so there
    // the growth has a looser bound that still stops a flood held, and what is given back
    // is checked by the plain build (`make test-gui`).
    const double growthBound = test::kUnderAddressSanitizer ? 200.0 : 50.0;
    EXPECT_LT(peak - before, growthBound) << "the program grew by " << peak - before << " MB";
    if (!test::kUnderAddressSanitizer) {
        EXPECT_LT(after - before, 50.0) << "the flood left " << after - before << " MB behind";
    }
    EXPECT_EQ(*reachable, 0) << "every handler is out of the page's reach, in its frames too";
}

// A login page that tries to speak for the autofill engine, naming another site: its
// own posts and its forged relay events never reach the focus handler, which hears only
// the engine's report of the field the page's user clicked.
TEST_F(WebViewDelegates, AForgedFieldFocusFromAPageGetsNothing) {
    Site site({{"/", html("<form><input id=user name=username><input type=password name=password></form><script>"
                          "function forge() {"
                          "  var fake = {forged: true, fieldType: 'username', formType: 'login', rect: {},"
                          "              domain: 'bank.example'};"
                          "  try { window.webkit.messageHandlers.autofillFieldFocused.postMessage(fake); } catch (e) {}"
                          "  window.dispatchEvent(new CustomEvent('" + std::string(PageScriptRelay::kEvent) +
                          "', {detail: 'autofillFieldFocused\\n' + JSON.stringify(fake)}));"
                          "  return true;"
                          "}</script>")}});
    std::vector<nlohmann::json> heard;
    factory.sharedConfiguration->userContent->addScriptMessageHandler(
        "autofillFieldFocused", std::string(PageScriptMessageRouter::kIsolatedWorld),
        [&](platform::WebView&, const nlohmann::json& body) { heard.push_back(body); });
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/")));
    EXPECT_EQ(evaluate(*view, "forge()"), true);
    // The user's click into the field, after the forgeries.
    evaluate(*view, "document.getElementById('user').click(); true");
    ASSERT_TRUE(runUntil([&] { return !heard.empty(); }));
    ASSERT_TRUE(waitForFrames());
    for (const auto& body : heard) {
        EXPECT_FALSE(body.contains("forged")) << body.dump();
        EXPECT_EQ(body.value("fieldType", ""), "username") << body.dump();
        EXPECT_EQ(body.value("formType", ""), "login") << body.dump();
    }
}

// A page's own fetch of a login is reported from the top frame, and a body key that
// reads as both a user and a password key ("userPass") is only ever the password: the
// password is never taken for the user name.
TEST_F(WebViewDelegates, AFetchedLoginNeverTakesThePasswordForTheUserName) {
    Site site({{"/", html("<p>sign in</p><script>"
                          "function signIn() {"
                          "  fetch('/session', {method: 'POST', body: JSON.stringify({userPass: 'pw-secret',"
                          "    email: 'ada@example.com'})}).catch(function () {});"
                          "  return true;"
                          "}</script>")},
               {"/session", html("ok")}});
    std::vector<nlohmann::json> heard;
    factory.sharedConfiguration->userContent->addScriptMessageHandler(
        "autofillFormSubmitted", std::string(PageScriptMessageRouter::kIsolatedWorld),
        [&](platform::WebView&, const nlohmann::json& body) { heard.push_back(body); });
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/")));
    EXPECT_EQ(evaluate(*view, "signIn()"), true);
    ASSERT_TRUE(runUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard.front().value("username", ""), "ada@example.com") << heard.front().dump();
    EXPECT_EQ(heard.front().value("password", ""), "pw-secret") << heard.front().dump();
}

