// The suggested sites' tiles in a real window: a tile shows its site's icon and host
// until the hero cache holds the site's picture, fetched once from a real server on
// 127.0.0.1 (let through as public for the test), and the picture from then on; a
// picture that failed keeps the icon; a real click runs the tile's action.

#include "Views/Search/SuggestionTile.h"

#include "Models/SuggestedSite.h"

#include "Platform/HttpClient.h"
#include "Platform/Scheduler.h"
#include "PlatformGtk/GtkDisplayTest.h"
#include "Services/HeroImageRules.h"
#include "Support/LocalHttpServer.h"
#include "Support/TestImages.h"

#include <gtkmm/box.h>
#include <gtkmm/window.h>
#include <gtest/gtest.h>

#include <atomic>

using namespace ombrel;

namespace {

class SuggestionTileTest : public test::GtkDisplayTest {
protected:
    void SetUp() override {
        platform::Scheduler::setMain(&scheduler);
        hero_image::setLoopbackAllowedForTesting(true);
        window.set_default_size(520, 160);
        window.set_child(row);
    }
    void TearDown() override {
        window.destroy();
        drainMainLoop();
        hero_image::setLoopbackAllowedForTesting(false);
        platform::Scheduler::setMain(nullptr);
    }
    search::SuggestedSite site(const std::string& title, std::optional<std::string> hero, std::string reason = "Because") {
        search::SuggestedSite s;
        s.url = *Url::parse("https://kites.example/guide");
        s.title = title;
        s.reason = std::move(reason);
        s.heroURL = std::move(hero);
        return s;
    }
    SuggestionTile& add(search::SuggestedSite s, std::function<void()> onTap = {}) {
        auto* tile = Gtk::make_managed<SuggestionTile>(search::SuggestedSiteTile::of(s), std::move(onTap), cache);
        row.append(*tile);
        return *tile;
    }

    std::atomic<int> requests{0};
    test::LocalHttpServer server{[this](const test::LocalHttpServer::Request& request) {
        ++requests;
        test::LocalHttpServer::Response response;
        response.headers = {{"Content-Type", "image/png"}};
        if (request.target == "/hero.png") response.body = test::pngBytes(300, 100);
        else response.status = 404;
        return response;
    }};
    platform::HttpClient http{"OmbrelTests/1"};
    SuggestionHeroCache cache{SuggestionHeroCache::Environment{&http, {}}};
    Gtk::Window window;
    Gtk::Box row{Gtk::Orientation::HORIZONTAL, 8};
};

}  // namespace

TEST_F(SuggestionTileTest, ATileShowsItsHeroOnceFetchedAndKeepsTheIconForAFailedOneOrNone) {
    int taps = 0;
    auto& heroed = add(site("Kite guide", server.url("/hero.png")), [&] { ++taps; });
    auto& failed = add(site("Lost kite", server.url("/missing.png")));
    auto& plain = add(site("No picture", std::nullopt, ""));
    EXPECT_FALSE(heroed.showsHero());
    window.present();

    ASSERT_TRUE(runUntil([&] { return heroed.showsHero(); }));
    ASSERT_TRUE(runUntil([&] { return cache.isMissing(*Url::parse(server.url("/missing.png"))); }));
    ASSERT_TRUE(waitForFrames());
    EXPECT_FALSE(failed.showsHero());
    EXPECT_FALSE(plain.showsHero());
    EXPECT_EQ(cache.downloads(), 2u) << "a site without a hero address starts no download";
    EXPECT_EQ(requests.load(), 2);
    EXPECT_FALSE(plain.reasonLabel().get_visible()) << "an empty reason has no line";
    EXPECT_TRUE(heroed.reasonLabel().get_visible());

    // The same hero on a tile shown later is the picture held: no second download, and
    // the failed address is not tried again when its tile comes back.
    auto& again = add(site("Kite guide again", server.url("/hero.png")));
    auto& failedAgain = add(site("Lost kite again", server.url("/missing.png")));
    ASSERT_TRUE(waitForFrames());
    EXPECT_TRUE(again.showsHero());
    EXPECT_FALSE(failedAgain.showsHero());
    EXPECT_EQ(requests.load(), 2);

    // A real click runs the tile's action.
    clickWidget(heroed);
    ASSERT_TRUE(runUntil([&] { return taps == 1; }));
}

TEST_F(SuggestionTileTest, TheTitleKeepsToTwoLinesAndTheTooltipFallsBackToTheHost) {
    auto& tile = add(site(std::string(40, 'w') + " " + std::string(40, 'x') + " " + std::string(40, 'y') + " end",
                          std::nullopt));
    window.present();
    ASSERT_TRUE(runUntil([&] { return tile.get_mapped() && tile.get_width() > 0; }));
    ASSERT_TRUE(waitForFrames());
    const auto layout = const_cast<Gtk::Label&>(tile.titleLabel()).get_layout();
    EXPECT_LE(layout->get_line_count(), 2);
    EXPECT_TRUE(layout->is_ellipsized());
    EXPECT_LE(tile.get_width(), 150 + 2) << "the card keeps its width";
    EXPECT_EQ(tile.get_tooltip_text(), "kites.example") << "no rationale: the host";
}
