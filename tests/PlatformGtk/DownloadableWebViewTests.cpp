/*
 * Drives real web views against small local HTTP servers and checks sessions, identification,
 * script messages, downloads, parking, saved pages, history, blank pages and character sets. Most
 * tests set up the factory first, make a view, load a page and run the main loop until a title, a
 * callback or a script answer shows the result. Two helpers keep the evidence: `CookieSite` logs
 * the page requests it receives, and `RecordingDownloads` logs what the download delegate is told.
 * What a test puts into the factory has to be there before `makeView`, since the views are made
 * from it.
 */
#include "Platform/Config.h"
#include "WebViewGuiFixture.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/PagePane/LinkVeil.h"

#include <mutex>

using namespace ombrel;
using namespace ombrel::test;
using platform::gtk::DownloadableWebView;

namespace {

/// A site on 127.0.0.1 that sets a cookie on /set and shows the cookies it gets on /read.
class CookieSite {
public:
    CookieSite()
        : server([this](const LocalHttpServer::Request& request) {
              LocalHttpServer::Response response;
              const auto cookie = request.headers.count("cookie") ? request.headers.at("cookie") : "";
              // The engine also asks for each page's icon, at a moment of its own: only
              // the pages' requests count.
              if (request.target != "/favicon.ico") {
                  std::lock_guard lock(mutex);
                  // One line per request, in a form the tests search: without a cookie it reads
                  // `/read cookie= agent=...`, with one `/read cookie=mapsecret=42 agent=...`. A
                  // change to this form breaks those searches.
                  seen.push_back(request.target + " cookie=" + cookie + " agent=" +
                                 (request.headers.count("user-agent") ? request.headers.at("user-agent") : ""));
              }
              if (request.target == "/set") {
                  response.headers["Set-Cookie"] = "mapsecret=42; Path=/";
                  response.body = "<!doctype html><title>set</title>";
              } else if (request.target == "/read") {
                  // The script moves the cookies into the title, so a test can read them through
                  // `title()` without evaluating anything.
                  response.body = "<!doctype html><title>read</title><script>document.title = 'cookies:' + "
                                  "document.cookie;</script>";
              } else if (request.target.rfind("/page", 0) == 0) {
                  // The prefix match lets `/page?second` get the same page as `/page`, while
                  // `location.href` in the message still tells them apart. The global
                  // `__ombrelState` lives in the page's script context, so it shows later whether
                  // that context is still there.
                  response.body = "<!doctype html><title>page</title><script>window.__ombrelState = 41;"
                                  "window.webkit.messageHandlers.userClicked.postMessage({href: location.href});"
                                  "</script>";
              } else if (request.target == "/file.txt") {
                  response.headers["Content-Type"] = "text/plain";
                  // The header makes the response a download and gives the name the delegate is
                  // expected to be offered.
                  response.headers["Content-Disposition"] = "attachment; filename=\"notes.txt\"";
                  response.body = "downloaded text";
              } else {
                  response.status = 404;
              }
              return response;
          }) {}

    // Returns a copy made under the lock, so the caller can index it while the handler goes on
    // adding entries.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }

    std::mutex mutex;
    std::vector<std::string> seen;
    // Declared last, so `mutex` and `seen` exist before the server is built and are still there
    // while it is destroyed; its handler uses both.
    LocalHttpServer server;
};

// Accepts each download at once, into `folder` under the suggested name, and keeps the names and
// finished addresses for the test to check.
class RecordingDownloads : public platform::WebViewDownloadDelegate {
public:
    explicit RecordingDownloads(std::filesystem::path folder) : folder(std::move(folder)) {}
    void decideDestination(platform::WebViewDownload&, const std::string& suggested,
                           std::function<void(std::optional<std::filesystem::path>)> decide) override {
        suggestedNames.push_back(suggested);
        decide(folder / suggested);
    }
    void downloadFinished(platform::WebViewDownload& download) override { finished.push_back(download.url().absoluteString()); }
    std::filesystem::path folder;
    std::vector<std::string> suggestedNames;
    std::vector<std::string> finished;
};

}  // namespace

using GtkWebViews = WebViewGuiTest;

TEST_F(GtkWebViews, CookiesStayInsideTheirMapsSession) {
    CookieSite site;
    const Uuid mapA = Uuid::random(), mapB = Uuid::random();
    platform::WebViewConfiguration shared;
    // The factory's shared configuration carries the store of map A. The first two views take it
    // from there; the third is handed the store of map B.
    shared.dataStore = webPlatform->dataStore(mapA);
    shared.userContent = std::make_shared<platform::UserContent>();
    factory.sharedConfiguration = shared;

    auto setter = makeView();
    ASSERT_TRUE(loadAndWait(*setter, site.server.url("/set")));

    auto sameMap = makeView();
    ASSERT_TRUE(loadAndWait(*sameMap, site.server.url("/read")));
    // The page starts with the title `read` and its script replaces it, so the end of the load
    // alone does not promise the final title.
    ASSERT_TRUE(runUntil([&] { return sameMap->title().rfind("cookies:", 0) == 0; }));
    EXPECT_EQ(sameMap->title(), "cookies:mapsecret=42");

    auto otherMap = makeView(webPlatform->dataStore(mapB));
    ASSERT_TRUE(loadAndWait(*otherMap, site.server.url("/read")));
    ASSERT_TRUE(runUntil([&] { return otherMap->title().rfind("cookies:", 0) == 0; }));
    EXPECT_EQ(otherMap->title(), "cookies:");

    const auto requests = site.requests();
    // The views loaded one after another, so the entries are in a known order: `/set`, then
    // `/read` from map A at index 1 and from map B at index 2.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[1].find("cookie=mapsecret=42"), std::string::npos);
    // The space right after `cookie=` matches an empty cookie and nothing else.
    EXPECT_NE(requests[2].find("/read cookie= agent"), std::string::npos) << requests[2];
    EXPECT_TRUE(std::filesystem::exists(platform::gtk::GtkWebsiteDataStore::folder(mapA) / "Data"));
    EXPECT_TRUE(std::filesystem::exists(platform::gtk::GtkWebsiteDataStore::folder(mapB) / "Data"));
}

TEST_F(GtkWebViews, PresentsTheDesktopUserAgent) {
    CookieSite site;
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/read")));
    const std::string expected =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/26.5 "
        "Safari/605.1.15";
    // The same string is checked in three places: the configured value, the header that reaches
    // the server, and what page scripts see. They must change together.
    EXPECT_EQ(Config::safariUserAgent(), expected);
    EXPECT_NE(site.requests().at(0).find("agent=" + expected), std::string::npos) << site.requests().at(0);
    EXPECT_EQ(evaluate(*view, "navigator.userAgent"), expected);
}

TEST_F(GtkWebViews, ScriptMessagesNameTheViewThatSentThem) {
    CookieSite site;
    platform::WebViewConfiguration shared;
    shared.userContent = std::make_shared<platform::UserContent>();
    std::vector<std::pair<platform::WebView*, std::string>> received;
    // The handler is in place before the views are made and loaded, so the message a page posts
    // while it loads is not missed.
    shared.userContent->addScriptMessageHandler("userClicked", std::nullopt,
                                                [&](platform::WebView& sender, const nlohmann::json& body) {
                                                    received.emplace_back(&sender, body.value("href", ""));
                                                });
    factory.sharedConfiguration = shared;
    auto first = makeView();
    auto second = makeView();
    first->load(*Url::parse(site.server.url("/page")));
    second->load(*Url::parse(site.server.url("/page?second")));
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }));
    // The two loads run side by side and their messages may come in either order, so the address
    // in the message, not its position, decides which view must be the sender.
    for (const auto& [sender, href] : received) {
        if (href.find("second") != std::string::npos) {
            EXPECT_EQ(sender, second.get());
        } else {
            EXPECT_EQ(sender, first.get());
        }
    }
}

TEST_F(GtkWebViews, TheDocSchemeAnswersNotFoundWithoutAHandler) {
    auto view = makeView();
    view->load(*Url::parse("ombrel-doc://summary/1"));
    ASSERT_TRUE(runUntil([&] { return view->title() == "Not Found"; }));
}

TEST_F(GtkWebViews, DownloadsOnlyWebAddressesThroughTheDelegate) {
    CookieSite site;
    LogCapture log;
    auto downloads = std::make_shared<RecordingDownloads>(dir.path());
    // Set before `makeView`, so that the view is made with this delegate. The test keeps its own
    // pointer to read the records.
    factory.downloadDelegate = downloads;
    auto view = makeView();

    // A file address never reaches the delegate: the only download it hears of is the web one.
    view->startDownload(*Url::parse("file:///etc/hostname"));

    view->startDownload(*Url::parse(site.server.url("/file.txt")));
    // Waits for the finish, not for the suggested name: the destination is decided before the
    // content is written, and the file is read below.
    ASSERT_TRUE(runUntil([&] { return !downloads->finished.empty(); }));
    EXPECT_EQ(downloads->suggestedNames, std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(platform::readFile(dir / "notes.txt"), "downloaded text");

    // Without a hit-test target the menu items download nothing.
    view->runContextMenuDownload(DownloadableWebViewRules::ContextMenuItem::downloadLinkedFile);
    EXPECT_EQ(downloads->suggestedNames.size(), 1u);
}

TEST_F(GtkWebViews, ANewViewIsParkedWarmAndKeepsItsPageWhileParked) {
    CookieSite site;
    auto view = makeView();
    auto* host = WebViewParkingLot::shared().parkView();
    ASSERT_TRUE(host);
    // The new view sits in the parking host without the test having put it there.
    EXPECT_EQ(view->host(), host);
    EXPECT_TRUE(view->isCursorTrackingSuppressed());
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/page")));
    EXPECT_EQ(evaluate(*view, "window.__ombrelState"), 41);

    // Three more parked views turn it cold (hidden): its page stays loaded.
    for (int i = 0; i < 3; ++i) makeView();
    EXPECT_TRUE(view->isHidden());
    ASSERT_TRUE(waitForFrames());
    // The value shows that the script context still answers. A reload would set 41 again, so it is
    // the request count below that rules a reload out.
    EXPECT_EQ(evaluate(*view, "window.__ombrelState"), 41);
    EXPECT_EQ(view->url()->absoluteString(), site.server.url("/page"));
    EXPECT_EQ(site.requests().size(), 1u) << "nothing was loaded again";
}

// A page saved as a web archive is shown again from the archive's bytes alone: the
// server that served it is not asked again.
TEST_F(GtkWebViews, ASavedPageShowsAgainFromItsOwnBytes) {
    // Guards `asked`, which the server's handler changes and the test reads at the end.
    std::mutex mutex;
    int asked = 0;
    LocalHttpServer server([&](const LocalHttpServer::Request& request) {
        std::lock_guard lock(mutex);
        // The engine's own ask for the page's icon is no load of the page.
        if (request.target != "/favicon.ico") ++asked;
        LocalHttpServer::Response response;
        response.body = "<!doctype html><title>Kept</title><p id=p>saved words</p>";
        return response;
    });
    auto original = makeView();
    ASSERT_TRUE(loadAndWait(*original, server.url("/page")));
    const auto file = dir / "Kept.mhtml";
    // Empty until the callback has run, so a save that failed (`false`) is not mistaken for one
    // that has not answered.
    std::optional<bool> saved;
    original->saveWebArchive(file, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(runUntil([&] { return saved.has_value(); }));
    ASSERT_TRUE(*saved);

    const auto url = *Url::parse("file://" + file.string());
    const auto bytes = PageLoader::readSavedPage(url);
    ASSERT_TRUE(bytes);
    auto again = makeView();
    // The bytes go in with the file's address and the saved-page type, as no server is involved in
    // this load.
    again->loadData(*bytes, PageLoader::kSavedPageMimeType, url);
    ASSERT_TRUE(runUntil([&] { return again->title() == "Kept" && !again->isLoading(); })) << again->title();
    EXPECT_EQ(evaluate(*again, "document.getElementById('p').textContent"), "saved words");
    std::lock_guard lock(mutex);
    // The one request is the original load; a second would mean that the saved copy went back to
    // the server.
    EXPECT_EQ(asked, 1);
}

// The engine's back/forward items keep their identity while they stay in the list, so
// a forward item left behind can be told from a new one at the same address.
TEST_F(GtkWebViews, BackForwardItemsKeepTheirIdentityInTheList) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        // Drops the leading slash, so `/p` is titled `p`.
        response.body = "<!doctype html><title>" + request.target.substr(1) + "</title>";
        return response;
    });
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, server.url("/p")));
    const auto p = view->currentItem();
    // The identity must not be null: two null identities would compare equal and make the checks
    // below mean nothing.
    ASSERT_TRUE(p && p->identity);
    ASSERT_TRUE(loadAndWait(*view, server.url("/q")));
    const auto q = view->currentItem();
    ASSERT_TRUE(q && q->identity && q->identity != p->identity);
    view->goBack();
    // Going back finishes later, so the test waits for the current item, and recognises it by
    // identity instead of by address.
    ASSERT_TRUE(runUntil([&] { return view->currentItem() && view->currentItem()->identity == p->identity; }));
    ASSERT_EQ(view->forwardList().size(), 1u);
    EXPECT_EQ(view->forwardList().front().identity, q->identity);
    // Another page from P drops Q; the new forward item is not Q.
    ASSERT_TRUE(loadAndWait(*view, server.url("/r")));
    view->goBack();
    ASSERT_TRUE(runUntil([&] { return view->currentItem() && view->currentItem()->identity == p->identity; }));
    // The list must hold exactly one item before `front()` is used; it also shows that going back
    // from R left no trace of Q beside it.
    ASSERT_EQ(view->forwardList().size(), 1u);
    EXPECT_NE(view->forwardList().front().identity, q->identity);
    EXPECT_EQ(view->forwardList().front().url.absoluteString(), server.url("/r"));
}

// The blank-page check tells a page that drew nothing from one with an empty element.
TEST_F(GtkWebViews, TheBlankPageCheckAnswersOneOnlyForABodyWithNothingInIt) {
    auto view = makeView();
    // `blank` is the script's expected answer: 1 for a body of nothing but whitespace, 0 as soon
    // as there is an element, even an empty one, or text.
    const struct {
        const char* html;
        int blank;
    } cases[] = {{"<!doctype html><body>  \n </body>", 1}, {"<!doctype html><body><div></div></body>", 0},
                 {"<!doctype html><body>words</body>", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        view->loadHtml(c.html, Url::parse("http://127.0.0.1/"));
        ASSERT_TRUE(runUntil([&] { return !view->isLoading(); }));
        // The load's end does not mean that the page has been drawn, so the check waits for frames
        // first.
        ASSERT_TRUE(waitForFrames());
        EXPECT_EQ(evaluate(*view, LinkVeil::kGhostBlankScript), c.blank);
    }
}

// A page that names no character set is read as UTF-8 when its bytes are UTF-8, and as
// the Western set when they are not; a page that names its set is read in it.
TEST_F(GtkWebViews, APageThatNamesNoCharacterSetIsReadAsUtf8WhenItIsUtf8) {
    // `contentType` and `body` are sent as they stand; `text` is what the page must read as, in
    // UTF-8, since script answers come back in that encoding.
    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
        std::string text;
    };
    // The same word in two encodings: the `ä` is the two bytes C3 A4 in UTF-8 and the single byte
    // E4 in Latin-1. E4 followed by `r` is not valid UTF-8, which is what gives the Western pages
    // away.
    const std::string umlautUtf8 = "G\xc3\xa4rten", umlautLatin1 = "G\xe4rten";
    // The order matters, as one view reads them in turn and UTF-8 and Western pages alternate. The
    // page named as `iso-8859-1` holds UTF-8 bytes on purpose: C3 and A4 are then read as two
    // characters, `Ã` and `¤`, which in UTF-8 are C3 83 and C2 A4. A view that guessed against the
    // named set would show `Gärten` and fail.
    const Case cases[] = {
        {"unnamed UTF-8 page", "text/html", "<p id=t>" + umlautUtf8 + "</p>", umlautUtf8},
        {"unnamed Western page", "text/html", "<p id=t>" + umlautLatin1 + "</p>", umlautUtf8},
        {"unnamed UTF-8 text after it", "text/plain", umlautUtf8, umlautUtf8},
        {"another unnamed Western page", "text/plain", umlautLatin1, umlautUtf8},
        {"named Western page", "text/html; charset=iso-8859-1", "<p id=t>" + umlautUtf8 + "</p>",
         "G\xc3\x83\xc2\xa4rten"},
        {"declared in the page", "text/html", "<meta charset=utf-8><p id=t>" + umlautUtf8 + "</p>", umlautUtf8},
    };
    // One view for them all: a page read again leaves the next page to be read as it is.
    auto view = makeView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case; its handler refers to `c`, so it must not outlive the loop's
        // turn.
        LocalHttpServer server([&](const LocalHttpServer::Request& request) {
            LocalHttpServer::Response response;
            if (request.target != "/page") {
                response.status = 404;
                return response;
            }
            response.headers = {{"Content-Type", c.contentType}};
            response.body = c.body;
            return response;
        });
        ASSERT_TRUE(loadAndWait(*view, server.url("/page")));
        // The plain-text cases have no element `t`, so the script falls back to the body.
        const std::string script = "(document.getElementById('t') || document.body).textContent.trim()";
        // A page read again is read again after its first load ends: asked until it reads so.
        std::string read;
        bool asking = false;
        // The condition is polled, but the script's answer comes through a callback, so `asking`
        // keeps a single question open at a time. One turn asks and returns false; a turn after
        // the answer compares it, and asks again if the text is still that of the first reading.
        EXPECT_TRUE(runUntil([&] {
            if (asking) return false;
            if (read == c.text) return true;
            asking = true;
            view->evaluateJavaScript(script, [&](platform::JavaScriptResult answer) {
                read = answer.ok() && answer.value.is_string() ? answer.value.get<std::string>() : "";
                asking = false;
            });
            return false;
        })) << read << " read as " << evaluate(*view, "document.characterSet");
        // If the wait above ran out, a question may still be open, and its callback writes to
        // `read` and `asking`. Waiting for it here keeps it from writing to them after this turn
        // of the loop has ended.
        runUntil([&] { return !asking; });
    }
}
