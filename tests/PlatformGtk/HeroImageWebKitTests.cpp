// The hero image of a page as the engine lays it out: the picture a reader sees
// largest (area times bytes) wins; the page's sharing picture when it is also shown on
// the page; only small pictures when nothing larger is there; nothing that is not an
// image, and never a picture named by a file address. Placeholders give way to the
// picture the page's lazy-loading markup names, inline pictures are drawn out of the
// page within their bounds, and hostile hints are refused.

#include "WebViewGuiFixture.h"

#include "Services/HeroImageRules.h"
#include "Services/ImageDimensions.h"
#include "Services/ThumbnailService.h"
#include "Support/TestImages.h"

using namespace ombrel;
using namespace ombrel::test;

namespace {

std::string png(int width, int height, bool noise = true) { return test::pngBytes(width, height, noise); }

const std::map<std::string, std::pair<int, int>> kPictures = {
    {"/pictures/share.png", {1200, 630}}, {"/pictures/wide.png", {400, 300}}, {"/pictures/tall.png", {250, 260}},
    {"/pictures/small.png", {120, 120}},  {"/pictures/tiny.png", {40, 40}},
};

/// A 1 × 1 GIF, the placeholder lazy-loading pages show until a picture is scrolled to.
constexpr const char* kPlaceholder = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

/// Pages whose picture is only named in lazy-loading markup or carried inline.
std::optional<std::string> hintPage(const std::string& target) {
    const std::string placeholder = std::string("<img width='1' height='1' src='") + kPlaceholder + "' ";
    if (target == "/lazy") return "<!doctype html><title>Lazy</title>" + placeholder + "data-src='/pictures/wide.png'>";
    if (target == "/srcset")
        return "<!doctype html><title>Srcset</title>" + placeholder +
               "data-srcset='/pictures/tall.png 800w, /pictures/wide.png 1200w, /pictures/small.png 400w'>";
    if (target == "/image-src-link")
        return "<!doctype html><title>Link</title><link rel='image_src' href='/pictures/tall.png'>" + placeholder + ">";
    if (target == "/inline") {
        static const std::string inlinePicture = dataURL(png(300, 240));
        return "<!doctype html><title>Inline</title><img src='" + inlinePicture + "'>";
    }
    if (target == "/huge-inline") {
        // Shown small, drawn at its own 3000 × 2500.
        static const std::string hugePicture = dataURL(png(3000, 2500, false));
        return "<!doctype html><title>Huge</title><img style='width:600px;height:500px' src='" + hugePicture + "'>";
    }
    // Hostile pages: script and file addresses, a hint longer than any address, and
    // thousands of source sets whose widest entry is a private host.
    if (target == "/script-hints")
        return "<!doctype html><title>Script</title><noscript><img src=\"javascript:alert(1)\"></noscript>"
               "<div data-zoom-image='file:///usr/share/pixmaps/debian-logo.png'></div>" + placeholder +
               "data-srcset='JavaScript:alert(2) 900w'>";
    if (target == "/long-hint")
        return "<!doctype html><title>Long</title><div data-zoom-image='/pictures/" + std::string(100'000, 'a') +
               ".png'></div><div data-src='/pictures/wide.png'></div>";
    if (target == "/many-hints") {
        std::string page = "<!doctype html><title>Many</title>";
        for (int i = 0; i < 4000; ++i)
            page += "<div data-srcset='/pictures/small.png " + std::to_string(i) + "w, http://10.1.2.3/p" +
                    std::to_string(i) + ".png " + std::to_string(100'000 + i) + "w'></div>";
        return page;
    }
    return std::nullopt;
}

LocalHttpServer::Response serveHeroPages(const LocalHttpServer::Request& request) {
    LocalHttpServer::Response response;
    const auto& target = request.target;
    if (auto page = hintPage(target)) {
        response.body = std::move(*page);
    } else if (target == "/article") {
        response.body = "<!doctype html><title>Article</title>"
                        "<meta property='og:image' content='/pictures/share.png'>"
                        "<img src='/pictures/small.png'><img src='/pictures/wide.png'><img src='/pictures/tall.png'>";
    } else if (target == "/shared") {
        response.body = "<!doctype html><title>Shared</title>"
                        "<meta property='og:image' content='/pictures/share.png'>"
                        "<img src='/pictures/wide.png'><img src='/pictures/share.png' width='300' height='158'>";
    } else if (target == "/thumbs") {
        response.body = "<!doctype html><title>Thumbs</title><img src='/pictures/small.png'><img src='/pictures/tiny.png'>";
    } else if (target == "/icons") {
        response.body = "<!doctype html><title>Icons</title><img src='/pictures/tiny.png'>";
    } else if (target == "/fake-picture") {
        response.body = "<!doctype html><title>Fake</title><meta property='og:image' content='/not-an-image'>";
    } else if (target == "/local-file") {
        response.body = "<!doctype html><title>Local</title>"
                        "<meta property='og:image' content='file:///usr/share/pixmaps/debian-logo.png'>";
    } else if (target.starts_with("/elsewhere?at=")) {
        // A page whose pictures, its sharing one too, are served by another origin.
        const std::string origin = target.substr(std::string_view("/elsewhere?at=").size());
        response.body = "<!doctype html><title>Elsewhere</title><meta property='og:image' content='" + origin +
                        "/pictures/share.png'><img src='" + origin + "/pictures/wide.png'><img src='" + origin +
                        "/pictures/share.png' width='300' height='158'>";
    } else if (target == "/not-an-image") {
        response.body = "<html>not a picture</html>";
    } else if (const auto found = kPictures.find(target); found != kPictures.end()) {
        response.headers["Content-Type"] = "image/png";
        response.body = png(found->second.first, found->second.second);
    } else {
        response.status = 404;
    }
    return response;
}

class HeroImageWebKit : public WebViewGuiTest {
protected:
    void SetUp() override {
        WebViewGuiTest::SetUp();
        thumbnails = std::make_unique<ThumbnailService>(dir / "support");
        hero_image::setLoopbackAllowedForTesting(true);
    }
    void TearDown() override {
        hero_image::setLoopbackAllowedForTesting(false);
        thumbnails->waitForBackgroundWork();
        thumbnails.reset();
        WebViewGuiTest::TearDown();
    }

    static platform::Task<void> keep(platform::Task<std::optional<ThumbnailService::HeroImage>> task,
                                     std::shared_ptr<std::optional<std::optional<ThumbnailService::HeroImage>>> out) {
        auto value = co_await task;
        out->emplace(std::move(value));
    }

    /// Whether the view shows the page served whole: its title (every page served here has one) and
    /// every picture of the test's servers that the page shows.
    bool showsWhole(platform::WebView& view) {
        bool shows = false, answered = false;
        view.evaluateJavaScript(
            "document.title.length > 0 && !Array.prototype.some.call(document.images, function(i) {"
            "  return i.complete && i.naturalWidth === 0 && /^http:\\/\\/127\\./.test(i.currentSrc || i.src); })",
            [&](platform::JavaScriptResult r) { shows = r.ok() && r.value == true, answered = true; });
        EXPECT_TRUE(runUntil([&] { return answered; }));
        return shows;
    }

    std::optional<ThumbnailService::HeroImage> hero(const std::string& path, bool skipMetaTags) {
        auto view = makeView();
        EXPECT_TRUE(loadAndWait(*view, site.url(path)));
        // On a loaded machine the engine's web process now and then fails a load itself ("internal
        // error": an empty document, or a picture never drawn): the page is asked for once more in
        // a view of its own.
        // (A picture the server does not have fails the same way: asked again, it fails again.)
        if (!showsWhole(*view)) {
            view = makeView();
            EXPECT_TRUE(loadAndWait(*view, site.url(path)));
        }
        // The pictures are laid out before they are measured.
        EXPECT_TRUE(runUntil([&] {
            bool done = false, answered = false;
            view->evaluateJavaScript("Array.prototype.every.call(document.images, function(i){ return i.complete; })",
                                     [&](platform::JavaScriptResult r) { done = r.ok() && r.value == true, answered = true; });
            runUntil([&] { return answered; });
            return done;
        }));
        auto result = std::make_shared<std::optional<std::optional<ThumbnailService::HeroImage>>>();
        platform::spawn(
            keep(thumbnails->generateHeroImageFromWebView(*Url::parse(site.url(path)), view, skipMetaTags), result));
        EXPECT_TRUE(runUntil([&] { return result->has_value(); }));
        return result->value_or(std::nullopt);
    }

    /// The hero of the page at `path`: the picture from `source` of `picture`'s size,
    /// answered and stored; none at all, when `source` is none.
    void expectHero(const std::string& path, bool skipMetaTags, const char* source, std::pair<int, int> picture) {
        const auto found = hero(path, skipMetaTags);
        const auto stored = thumbnails->getCachedHeroImage(*Url::parse(site.url(path)));
        ASSERT_EQ(found.has_value(), source != nullptr);
        EXPECT_EQ(stored.has_value(), source != nullptr);
        if (!source) return;
        ASSERT_TRUE(found->sourceURL);
        EXPECT_EQ(found->sourceURL->absoluteString(), site.url(source));
        const auto size = image_dimensions::read(found->data);
        ASSERT_TRUE(size);
        EXPECT_EQ(std::make_pair(size->width, size->height), picture);
        EXPECT_EQ(*stored, found->data);
    }

    LocalHttpServer site{serveHeroPages};
    std::unique_ptr<ThumbnailService> thumbnails;
};

}  // namespace

TEST_F(HeroImageWebKit, TheLargestPictureOnThePageBecomesTheHero) {
    const struct {
        const char* path;
        const char* source;   // the address kept with the page; none: no hero
        const char* picture;  // the picture stored
    } cases[] = {
        {"/article", "/pictures/share.png", "/pictures/wide.png"},
        {"/shared", "/pictures/share.png", "/pictures/share.png"},
        {"/thumbs", "/pictures/small.png", "/pictures/small.png"},
        {"/icons", nullptr, nullptr},
        {"/fake-picture", nullptr, nullptr},
        {"/local-file", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        expectHero(c.path, false, c.source, c.picture ? kPictures.at(c.picture) : std::pair<int, int>{});
    }

    // Asked again, the stored picture is answered without a source; skipping the meta
    // tags on a fresh store keeps the picture's own address.
    const auto again = hero("/article", false);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->sourceURL);
    thumbnails = std::make_unique<ThumbnailService>(dir / "fresh");
    const auto largest = hero("/article", true);
    ASSERT_TRUE(largest && largest->sourceURL);
    EXPECT_EQ(largest->sourceURL->absoluteString(), site.url("/pictures/wide.png"));
}

TEST_F(HeroImageWebKit, LazyMarkupAndInlinePicturesStandInForPlaceholders) {
    const struct {
        const char* path;
        const char* source;  // the address kept with the page; none for an inline picture
        std::pair<int, int> picture;
    } cases[] = {
        {"/lazy", "/pictures/wide.png", {400, 300}},
        {"/srcset", "/pictures/wide.png", {400, 300}},  // the widest entry, not the last
        {"/image-src-link", "/pictures/tall.png", {250, 260}},
        {"/inline", nullptr, {300, 240}},
        {"/huge-inline", nullptr, {ThumbnailService::kMaxInlineImageSide, 1706}},  // drawn smaller, never held whole
        {"/long-hint", "/pictures/wide.png", {400, 300}},  // a hint longer than an address is passed over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto found = hero(c.path, false);
        ASSERT_TRUE(found);
        if (c.source) {
            ASSERT_TRUE(found->sourceURL);
            EXPECT_EQ(found->sourceURL->absoluteString(), site.url(c.source));
        } else {
            EXPECT_FALSE(found->sourceURL);
        }
        const auto size = image_dimensions::read(found->data);
        ASSERT_TRUE(size);
        EXPECT_EQ(std::make_pair(size->width, size->height), c.picture);
        EXPECT_LE(found->data.size(), ThumbnailService::kMaxInlineImageBytes);
        EXPECT_EQ(thumbnails->getCachedHeroImage(*Url::parse(site.url(c.path))), found->data);
    }
}

TEST_F(HeroImageWebKit, HostileHintsAreRefused) {
    for (const char* path : {"/script-hints", "/many-hints"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(hero(path, false));
        EXPECT_FALSE(thumbnails->getCachedHeroImage(*Url::parse(site.url(path))));
    }
    // An answer for a page the view has left is not taken for it.
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.url("/lazy")));
    auto result = std::make_shared<std::optional<std::optional<ThumbnailService::HeroImage>>>();
    platform::spawn(keep(thumbnails->generateHeroImageFromWebView(*Url::parse(site.url("/srcset")), view, false), result));
    ASSERT_TRUE(runUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(result->value());
}

TEST_F(HeroImageWebKit, ALocalPageKeepsItsOwnPictureAndNoOtherLocalOne) {
    // As a page on this machine really is: its pictures are not for the program to fetch.
    hero_image::setLoopbackAllowedForTesting(false);
    LocalHttpServer elsewhere(serveHeroPages, "127.0.0.2");
    const std::string otherOrigin = "/elsewhere?at=" + elsewhere.url("");
    const struct {
        std::string path;
        bool skipMetaTags;
        const char* source;  // none: no hero
        std::pair<int, int> picture;
    } cases[] = {
        {"/article", true, "/pictures/wide.png", {400, 300}},    // the largest shown, drawn out of the page
        {"/shared", false, "/pictures/share.png", {1200, 630}},  // the sharing picture shown small, at its own size
        {otherOrigin, false, nullptr, {}},                       // shown, but another local origin's
        {otherOrigin, true, nullptr, {}},                        // … by size as by its sharing picture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        expectHero(c.path, c.skipMetaTags, c.source, c.picture);
    }
}
