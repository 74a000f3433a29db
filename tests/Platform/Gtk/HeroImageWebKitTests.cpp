// The hero image of a page as the engine lays it out: the picture a reader sees
// largest (area times bytes) wins; the page's sharing picture when it is also shown on
// the page; only small pictures when nothing larger is there; nothing that is not an
// image, and never a picture named by a file address.

#include "WebViewGuiFixture.h"

#include "Services/HeroImageRules.h"
#include "Services/ImageDimensions.h"
#include "Services/ThumbnailService.h"

#include <cairo.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

/// A real PNG of `width` × `height`, filled with noise so its size grows with its area.
std::string png(int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows are stride bytes apart, which cairo may make larger than the pixels need, so the fill
    // below runs over whole rows of bytes.
    const int stride = cairo_image_surface_get_stride(surface);
    // The seed depends on the size alone, so a picture has the same bytes whenever it is served:
    // 400 × 300 starts from 3,167,900. The unsigned arithmetic below wraps by definition, and the
    // top byte of each step is used.
    std::uint32_t seed = static_cast<std::uint32_t>(width * 7919 + height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < stride; ++x) data[y * stride + x] = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
    // The pixels were written directly into memory, so cairo has to be told before it reads the
    // surface again.
    cairo_surface_mark_dirty(surface);
    std::string bytes;
    // Cairo hands the file over in pieces through a C callback. The plus sign turns the lambda
    // into a plain function pointer, and the closure argument carries the string to append to.
    cairo_surface_write_to_png_stream(
        surface,
        +[](void* closure, const unsigned char* chunk, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(chunk), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

// Used both to serve the pictures and to recognise the stored one, so the sizes must stay
// distinct. In pixels they run 756,000, 120,000, 65,000, 14,400 and 1,600.
const std::map<std::string, std::pair<int, int>> kPictures = {
    {"/pictures/share.png", {1200, 630}}, {"/pictures/wide.png", {400, 300}}, {"/pictures/tall.png", {250, 260}},
    {"/pictures/small.png", {120, 120}},  {"/pictures/tiny.png", {40, 40}},
};

LocalHttpServer::Response serveHeroPages(const LocalHttpServer::Request& request) {
    LocalHttpServer::Response response;
    const auto& target = request.target;
    if (target == "/article") {
        // The sharing picture is named in the meta tag but not shown, so the picture to store is
        // wide.png, the largest of the three on the page.
        response.body = "<!doctype html><title>Article</title>"
                        "<meta property='og:image' content='/pictures/share.png'>"
                        "<img src='/pictures/small.png'><img src='/pictures/wide.png'><img src='/pictures/tall.png'>";
    } else if (target == "/shared") {
        // Drawn at 300 × 158, the sharing picture covers 47,400 pixels against 120,000 for
        // wide.png, yet it is the expected hero because the page both names and shows it.
        response.body = "<!doctype html><title>Shared</title>"
                        "<meta property='og:image' content='/pictures/share.png'>"
                        "<img src='/pictures/wide.png'><img src='/pictures/share.png' width='300' height='158'>";
    } else if (target == "/thumbs") {
        // With nothing bigger on the page, the 120 × 120 picture is good enough; the 40 × 40 one
        // alone, in the next page, is not.
        response.body = "<!doctype html><title>Thumbs</title><img src='/pictures/small.png'><img src='/pictures/tiny.png'>";
    } else if (target == "/icons") {
        response.body = "<!doctype html><title>Icons</title><img src='/pictures/tiny.png'>";
    } else if (target == "/fake-picture") {
        response.body = "<!doctype html><title>Fake</title><meta property='og:image' content='/not-an-image'>";
    } else if (target == "/local-file") {
        response.body = "<!doctype html><title>Local</title>"
                        "<meta property='og:image' content='file:///usr/share/pixmaps/debian-logo.png'>";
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

// Adds a thumbnail service with its own store to the web view fixture. Permission to fetch from
// loopback is set outside the fixture object, so it has to be withdrawn after each test.
class HeroImageWebKit : public WebViewGuiTest {
protected:
    void SetUp() override {
        WebViewGuiTest::SetUp();
        thumbnails = std::make_unique<ThumbnailService>(dir / "support");
        hero_image::setLoopbackAllowedForTesting(true);
    }
    void TearDown() override {
        hero_image::setLoopbackAllowedForTesting(false);
        // Background work is finished before the service is destroyed and before the base class
        // takes down what the test ran in.
        thumbnails->waitForBackgroundWork();
        thumbnails.reset();
        WebViewGuiTest::TearDown();
    }

    // A coroutine that takes its task and result slot by value, so both live in its frame. The
    // shared slot stays valid even if the caller has stopped waiting.
    static platform::Task<void> keep(platform::Task<std::optional<ThumbnailService::HeroImage>> task,
                                     std::shared_ptr<std::optional<std::optional<ThumbnailService::HeroImage>>> out) {
        auto value = co_await task;
        // The outer optional says that the task has finished, the inner one whether it found a
        // hero.
        out->emplace(std::move(value));
    }

    // Loads the page, waits for its pictures and runs the service on the view. Failures on the way
    // are recorded without stopping, and a task that never finishes comes back as no hero.
    std::optional<ThumbnailService::HeroImage> hero(const std::string& path, bool skipMetaTags) {
        auto view = makeView();
        EXPECT_TRUE(loadAndWait(*view, site.url(path)));
        // The pictures are laid out before they are measured.
        EXPECT_TRUE(runUntil([&] {
            // The script answers later, so the condition runs the loop itself until its answer is
            // in. A page without img elements passes at once, because "every" is true of an empty
            // list.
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
        const auto found = hero(c.path, false);
        ASSERT_EQ(found.has_value(), c.source != nullptr);
        // Read back from the service separately, to show that a hero is stored when one is found
        // and that nothing is stored otherwise.
        const auto stored = thumbnails->getCachedHeroImage(*Url::parse(site.url(c.path)));
        EXPECT_EQ(stored.has_value(), c.source != nullptr);
        if (!c.source) continue;
        ASSERT_TRUE(found->sourceURL);
        EXPECT_EQ(found->sourceURL->absoluteString(), site.url(c.source));
        // The picture is identified by its size, since the source address may name a different
        // one: /article keeps share.png as its source but stores the 400 × 300 bytes of wide.png.
        const auto size = image_dimensions::read(found->data);
        ASSERT_TRUE(size);
        const auto expected = kPictures.at(c.picture);
        EXPECT_EQ(std::make_pair(size->width, size->height), expected);
        EXPECT_EQ(*stored, found->data);
    }

    // Asked again, the stored picture is answered without a source; skipping the meta
    // tags on a fresh store keeps the picture's own address.
    const auto again = hero("/article", false);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->sourceURL);
    // A new folder holds no answer for this page yet; with the old one, the stored picture would
    // come back whatever is asked about meta tags.
    thumbnails = std::make_unique<ThumbnailService>(dir / "fresh");
    const auto largest = hero("/article", true);
    ASSERT_TRUE(largest && largest->sourceURL);
    EXPECT_EQ(largest->sourceURL->absoluteString(), site.url("/pictures/wide.png"));

    // Without the test's allowance a loopback page's pictures are never fetched.
    hero_image::setLoopbackAllowedForTesting(false);
    // Again an empty store, so that a picture saved earlier cannot hide the refusal.
    thumbnails = std::make_unique<ThumbnailService>(dir / "refused");
    EXPECT_FALSE(hero("/article", true));
}
