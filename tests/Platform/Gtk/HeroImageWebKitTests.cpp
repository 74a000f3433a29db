// The hero image of a page as the engine lays it out: the sharing meta tag wins,
// resolved against the page's address; without it (or when told to skip it) the
// largest picture of at least 200 × 200 is taken; a page with only small pictures
// has none, and what is not an image is never kept.

#include "WebViewGuiFixture.h"

#include "Services/ThumbnailService.h"

using namespace ombrel;
using namespace ombrel::test;

namespace {

std::string svg(int width, int height) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(width) + "' height='" +
           std::to_string(height) + "'><rect width='100%' height='100%' fill='teal'/></svg>";
}

LocalHttpServer::Response serveHeroPages(const LocalHttpServer::Request& request) {
    LocalHttpServer::Response response;
    const auto& target = request.target;
    if (target == "/article") {
        response.body = "<!doctype html><title>Article</title>"
                        "<meta property='og:image' content='/pictures/share.svg'>"
                        "<img src='/pictures/small.svg'><img src='/pictures/wide.svg'><img src='/pictures/tall.svg'>";
    } else if (target == "/thumbs") {
        response.body = "<!doctype html><title>Thumbs</title><img src='/pictures/small.svg'>";
    } else if (target == "/fake-picture") {
        response.body = "<!doctype html><title>Fake</title><meta property='og:image' content='/not-an-image'>";
    } else if (target == "/not-an-image") {
        response.body = "<html>not a picture</html>";
    } else if (target.starts_with("/pictures/")) {
        response.headers["Content-Type"] = "image/svg+xml";
        response.body = target == "/pictures/share.svg" ? svg(1200, 630)
                        : target == "/pictures/wide.svg" ? svg(400, 300)
                        : target == "/pictures/tall.svg" ? svg(250, 260)
                                                          : svg(120, 120);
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
    }
    void TearDown() override {
        thumbnails->waitForBackgroundWork();
        thumbnails.reset();
        WebViewGuiTest::TearDown();
    }

    static platform::Task<void> keep(platform::Task<std::optional<ThumbnailService::HeroImage>> task,
                                     std::shared_ptr<std::optional<std::optional<ThumbnailService::HeroImage>>> out) {
        auto value = co_await task;
        out->emplace(std::move(value));
    }

    std::optional<ThumbnailService::HeroImage> hero(const std::string& path, bool skipMetaTags) {
        auto view = makeView();
        EXPECT_TRUE(loadAndWait(*view, site.url(path)));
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

TEST_F(HeroImageWebKit, ThePagesSharingPictureOrItsLargestImageBecomesTheHero) {
    const struct {
        const char* path;
        bool skipMetaTags;
        const char* source;  // none: no hero
    } cases[] = {
        {"/article", false, "/pictures/share.svg"},
        {"/thumbs", false, nullptr},
        {"/fake-picture", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto found = hero(c.path, c.skipMetaTags);
        ASSERT_EQ(found.has_value(), c.source != nullptr);
        const auto stored = thumbnails->getCachedHeroImage(*Url::parse(site.url(c.path)));
        EXPECT_EQ(stored.has_value(), c.source != nullptr);
        if (!c.source) continue;
        ASSERT_TRUE(found->sourceURL);
        EXPECT_EQ(found->sourceURL->absoluteString(), site.url(c.source));
        EXPECT_NE(found->data.find("1200"), std::string::npos);
        EXPECT_EQ(*stored, found->data);
    }

    // Asked again, the stored picture is answered without a source; skipping the meta
    // tags on a fresh store picks the largest picture on the page.
    const auto again = hero("/article", false);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->sourceURL);
    thumbnails = std::make_unique<ThumbnailService>(dir / "fresh");
    const auto largest = hero("/article", true);
    ASSERT_TRUE(largest && largest->sourceURL);
    EXPECT_EQ(largest->sourceURL->absoluteString(), site.url("/pictures/wide.svg"));
}
