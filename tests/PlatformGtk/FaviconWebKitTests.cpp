// Site icons from a real engine: a page on a local server (plain http, a port of its
// own) shown in a real web view gives its site (that origin) the icon it declares, drawn
// here when it is an SVG the engine does not draw, and a page that declares none the
// "/favicon.ico" of its own origin.

#include "PlatformGtk/GtkSvgRasterizer.h"
#include "Services/Favicons/FaviconCache.h"
#include "Support/TestImages.h"
#include "WebViewGuiFixture.h"

using namespace ombrel;
using namespace ombrel::test;

namespace {

class FaviconWebKit : public WebViewGuiTest {};

/// The width and height a PNG file says it has.
std::pair<int, int> pngSize(const std::string& png) {
    if (png.size() < 24 || png.compare(0, 4, "\x89PNG") != 0) return {0, 0};
    const auto number = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    return {number(16), number(20)};
}

}  // namespace

TEST_F(FaviconWebKit, ThePagesIconArrivesFromTheEngineElseTheFaviconOfItsOwnOrigin) {
    struct Case {
        const char* name;
        std::string head;
        std::string iconPath;
        std::pair<int, int> size;
    };
    const Case cases[] = {
        {"declared", R"(<link rel="icon" href="/img/my-icon.png">)", "/img/my-icon.png", {24, 20}},
        {"none declared", "", "/favicon.ico", {18, 12}},
        {"declared svg",
         R"(<link rel="icon" href="/img/icon.svg" type="image/svg+xml">)",
         "/img/icon.svg",
         {FaviconCache::kSvgIconPixels, FaviconCache::kSvgIconPixels}},
    };
    platform::HttpClient client{"OmbrelTests/1"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool svg = c.iconPath.ends_with(".svg");
        const std::string icon = svg ? std::string("<svg xmlns='http://www.w3.org/2000/svg' width='32' "
                                                   "height='32' viewBox='0 0 32 32'><rect width='32' "
                                                   "height='32' fill='red'/></svg>")
                                     : pngBytes(c.size.first, c.size.second);
        LocalHttpServer server([&](const LocalHttpServer::Request& request) {
            LocalHttpServer::Response response;
            if (request.target == "/page.html") {
                response.body = "<html><head><title>Icon</title>" + c.head + "</head><body>page</body></html>";
            } else if (request.target == c.iconPath) {
                response.headers = {{"Content-Type", svg ? "image/svg+xml" : "image/png"}};
                response.body = icon;
            } else {
                response.status = 404;
            }
            return response;
        });
        FaviconCache cache(client);
        auto view = makeView();
        auto following = cache.follow(*view);
        ASSERT_TRUE(loadAndWait(*view, server.url("/page.html")));
        const std::string site = FaviconCache::siteKey(*Url::parse(server.url("/")));
        // A view of the site asks as it appears.
        cache.resolve(site, 64);
        ASSERT_TRUE(runUntil([&] { return cache.image(site).has_value(); }, 20));
        EXPECT_EQ(pngSize(*cache.image(site)), c.size);
        bool askedForIcon = false;
        for (const auto& request : server.requests()) askedForIcon |= request.target == c.iconPath;
        EXPECT_TRUE(askedForIcon) << "on the page's own origin: " << server.url("/");
        following.disconnect();
        views.clear();
    }
}

// An SVG document is drawn fitted inside the side asked for, whatever size it claims
// (a page's icon claiming a vast size is not drawn at that size first); what is no SVG
// is not drawn.
TEST(GtkSvgRasterizer, DrawsAnSvgFittedInsideTheSideAskedFor) {
    const auto document = [](const std::string& size) {
        return "<svg xmlns='http://www.w3.org/2000/svg' " + size +
               "><rect width='100%' height='100%' fill='red'/></svg>";
    };
    const std::pair<std::string, std::optional<std::pair<int, int>>> cases[] = {
        {document("width='32' height='32' viewBox='0 0 32 32'"), std::pair{64, 64}},
        {document("width='100000' height='50000'"), std::pair{64, 32}},
        {document("viewBox='0 0 10 40'"), std::pair{16, 64}},
        {"<html>not an icon</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [svg, size] : cases) {
        const auto png = platform::gtk::rasterizeSvg(svg, 64);
        ASSERT_EQ(png.has_value(), size.has_value()) << svg;
        if (png) {
            EXPECT_EQ(pngSize(*png), *size) << svg;
        }
    }
}
