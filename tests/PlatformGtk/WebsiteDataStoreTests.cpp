#include "WebViewGuiFixture.h"

#include "Platform/DefaultsStore.h"
#include "Support/TestFiles.h"
#include "ViewModels/Maps/MapDataStores.h"

#include <webkit/webkit.h>

#include <mutex>
#include <sys/stat.h>

using namespace ombrel;
using namespace ombrel::test;
using platform::gtk::GtkWebsiteDataStore;
namespace fs = std::filesystem;

namespace {

/// A site on 127.0.0.1 that sets a lasting cookie on /set and records the cookies
/// each request carries.
class LastingCookieSite {
public:
    LastingCookieSite()
        : server([this](const LocalHttpServer::Request& request) {
              LocalHttpServer::Response response;
              // The engine also asks for each page's icon, at a moment of its own: only
              // the pages' requests count.
              if (request.target != "/favicon.ico") {
                  std::lock_guard lock(mutex);
                  cookies.push_back(request.headers.count("cookie") ? request.headers.at("cookie") : "");
              }
              if (request.target == "/set") response.headers["Set-Cookie"] = "kept=yes; Path=/; Max-Age=86400";
              response.body = "<!doctype html><title>ok</title>";
              return response;
          }) {}

    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return cookies;
    }

    std::mutex mutex;
    std::vector<std::string> cookies;
    LocalHttpServer server;
};

using ombrel::test::modeOf;

std::string dataDirectoryOf(WebKitWebView* view) {
    WebKitNetworkSession* session = webkit_web_view_get_network_session(view);
    const char* dir = webkit_website_data_manager_get_base_data_directory(
        webkit_network_session_get_website_data_manager(session));
    return dir ? dir : "";
}

}  // namespace

using GtkWebsiteDataStores = WebViewGuiTest;

// A map's cookies outlive its session: a new session over the same folder (the
// next run) sends them.
TEST_F(GtkWebsiteDataStores, CookiesSurviveTheSessionsEnd) {
    LastingCookieSite site;
    const fs::path folder = dir / "support/WebsiteData/map";
    {
        auto store = std::make_shared<GtkWebsiteDataStore>(folder);
        auto view = makeView(store);
        ASSERT_TRUE(loadAndWait(*view, site.server.url("/set")));
        views.clear();
        view.reset();
    }
    EXPECT_TRUE(runUntil([&] { return fs::exists(GtkWebsiteDataStore::cookieFile(folder)); }));

    auto again = std::make_shared<GtkWebsiteDataStore>(folder);
    auto view = makeView(again);
    ASSERT_TRUE(loadAndWait(*view, site.server.url("/read")));
    const auto seen = site.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], "kept=yes");
}

// A view made without a map's store (the database could not be read) keeps its data
// in an owner-only folder of ours, never in the engine's shared default folders.
TEST_F(GtkWebsiteDataStores, ViewsOfNoMapUseAnOwnerOnlyFolderOfOurs) {
    platform::WebViewConfiguration bare;
    auto fromFactory = makeView();                                          // no shared configuration
    auto direct = std::make_shared<platform::gtk::DownloadableWebView>(bare);  // no store at all
    const std::string expected = (GtkWebsiteDataStore::defaultFolder() / "Data").string();
    for (WebKitWebView* view : {fromFactory->webKitView(), direct->webKitView()}) {
        EXPECT_NE(webkit_web_view_get_network_session(view), webkit_network_session_get_default());
        EXPECT_EQ(dataDirectoryOf(view), expected);
    }
    EXPECT_EQ(modeOf(GtkWebsiteDataStore::defaultFolder()), 0700u);
    EXPECT_EQ(modeOf(GtkWebsiteDataStore::defaultFolder() / "Data"), 0700u);
    EXPECT_EQ(modeOf(GtkWebsiteDataStore::defaultFolder().parent_path()), 0700u);
}

// A map's folder made looser by hand is tightened when its session opens.
TEST_F(GtkWebsiteDataStores, LooseMapFoldersAreTightened) {
    const Uuid map = Uuid::random();
    const fs::path folder = GtkWebsiteDataStore::folder(map);
    fs::create_directories(folder / "Data");
    fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
    fs::permissions(folder / "Data", fs::perms(0755), fs::perm_options::replace);
    auto store = webPlatform->dataStore(map);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "Data"), 0700u);
}

// When no map can be read in a later run, views keep the current map's own
// owner-only folder (its cookies included) instead of a folder of no map.
TEST_F(GtkWebsiteDataStores, WithoutAReadableMapViewsKeepTheLastMapsOwnFolder) {
    platform::DefaultsStore memory(dir / "config/defaults.json");
    const Uuid map = Uuid::random();
    {
        platform::gtk::GtkWebViewPlatform earlierRun(&memory);
        earlierRun.dataStore(map);
    }
    platform::gtk::GtkWebViewPlatform laterRun(&memory);
    auto store = std::dynamic_pointer_cast<GtkWebsiteDataStore>(laterRun.defaultDataStore());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->identifier(), map);
    EXPECT_EQ(store->dataFolder(), GtkWebsiteDataStore::folder(map));
    EXPECT_EQ(modeOf(GtkWebsiteDataStore::folder(map)), 0700u);

    // With nothing remembered, the folder of no map.
    platform::DefaultsStore empty(dir / "config/other.json");
    platform::gtk::GtkWebViewPlatform firstRun(&empty);
    auto fallback = std::dynamic_pointer_cast<GtkWebsiteDataStore>(firstRun.defaultDataStore());
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->dataFolder(), GtkWebsiteDataStore::defaultFolder());
}

// Each map browses in its own store: a cookie set while map 1 is on show is not sent
// while map 2 is, is sent again once map 1 is back, and is still sent in a later run.
TEST_F(GtkWebsiteDataStores, ACookieStaysWithItsMapAcrossSwitchesAndRuns) {
    LastingCookieSite site;
    Map one;
    one.id = 1;
    one.dataStoreId = Uuid::random();
    Map two;
    two.id = 2;
    two.dataStoreId = Uuid::random();
    auto visit = [&](const Map& map, const std::string& path) {
        auto view = makeView(MapDataStores::of(map));
        EXPECT_TRUE(loadAndWait(*view, site.server.url(path)));
        return site.seen().back();
    };
    WebViewFactory::shared().setPlatform(webPlatform);
    visit(one, "/set");
    EXPECT_EQ(visit(two, "/read"), "");
    EXPECT_EQ(visit(one, "/read"), "kept=yes");
    EXPECT_EQ(visit(two, "/read"), "");

    // The next run: a new engine, new sessions over the same folders.
    views.clear();
    drainMainLoop();
    WebViewFactory::shared().setPlatform(std::make_shared<platform::gtk::GtkWebViewPlatform>());
    EXPECT_EQ(visit(one, "/read"), "kept=yes");
    EXPECT_EQ(visit(two, "/read"), "");
    views.clear();
    WebViewFactory::shared().setPlatform(nullptr);
}
