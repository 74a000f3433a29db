// Site icons from a real engine: a page on a local server (plain http, a port of its
// own) shown in a real web view gives its site the icon it declares, and a page that
// declares none the "/favicon.ico" of its own origin.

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
    };
    platform::HttpClient client{"OmbrelTests/1"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string icon = pngBytes(c.size.first, c.size.second);
        LocalHttpServer server([&](const LocalHttpServer::Request& request) {
            LocalHttpServer::Response response;
            if (request.target == "/page.html") {
                response.body = "<html><head><title>Icon</title>" + c.head + "</head><body>page</body></html>";
            } else if (request.target == c.iconPath) {
                response.headers = {{"Content-Type", "image/png"}};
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
        // A view of the site asks as it appears.
        cache.resolve("127.0.0.1", 64);
        ASSERT_TRUE(runUntil([&] { return cache.image("127.0.0.1").has_value(); }));
        EXPECT_EQ(pngSize(*cache.image("127.0.0.1")), c.size);
        bool askedForIcon = false;
        for (const auto& request : server.requests()) askedForIcon |= request.target == c.iconPath;
        EXPECT_TRUE(askedForIcon) << "on the page's own origin: " << server.url("/");
        following.disconnect();
        views.clear();
    }
}
