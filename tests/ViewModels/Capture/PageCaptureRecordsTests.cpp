// What a loaded page tells about itself, written by the page capture on its own: the
// title, description and hero image it declares, the source of its hero image (a web
// address of bounded length, its row written at once), and the title reported for a
// page filed moments ago, whose text then goes on for its vector.

#include "ViewModels/Capture/PageCaptureFixture.h"

#include "Platform/PageTitle.h"
#include "Platform/UnicodeText.h"
#include "Support/LogCapture.h"

#include <nlohmann/json.hpp>

#include <future>

using namespace ombrel;
using test::PageCaptureTest;

namespace {

class PageCaptureRecords : public PageCaptureTest {
protected:
    void SetUp() override {
        PageCaptureTest::SetUp();
        saveGraph();
    }
};

}  // namespace

TEST_F(PageCaptureRecords, OnlyAWebAddressOfBoundedLengthIsKeptAsHeroImage) {
    const struct {
        std::string hero;
        bool kept;
    } cases[] = {
        {"javascript:alert(1)", false},
        {"data:image/png;base64,AAAA", false},
        {"file:///etc/passwd", false},
        // Never a picture of this machine or its network: the address is fetched and shared later.
        {"http://127.0.0.1:631/admin.png", false},
        {"http://localhost/hero.jpg", false},
        {"http://[::1]/hero.jpg", false},
        {"http://192.168.1.1/hero.jpg", false},
        {"http://10.0.0.7/hero.jpg", false},
        {"http://router.local/hero.jpg", false},
        {"https://cdn.example.com/" + std::string(3000, 'a') + ".jpg", false},
        {"http://cdn.example.com/hero.jpg", true},
        {"https://cdn.example.com/second.jpg", false},  // the first one stays
    };
    std::optional<std::string> expected;
    for (const auto& c : cases) {
        capture->persistHeroImageURL(Url::parse(c.hero), url(kAddress), *view);
        if (c.kept) expected = c.hero;
        EXPECT_EQ(page().heroImageURL ? std::optional<std::string>(page().heroImageURL->absoluteString()) : std::nullopt,
                  expected)
            << c.hero.substr(0, 40);
        // The row is written at once, without waiting for the graph's save.
        EXPECT_EQ(column("SELECT hero_image_url FROM pages WHERE id = ?", N.pages[0].id), expected);
    }
}

// The hero's row goes through the map's store: made while a save holds the store, it
// returns at once and lands after that save (whose copy of the page has no hero), and
// the store then counts the row as saved.
TEST_F(PageCaptureRecords, AHeroFoundWhileASaveHoldsTheStoreLandsAfterItWithoutWaiting) {
    graph().editBranch(graph().branchIndex(topic).value(),
                       [](Branch& branch) { branch.siteNodes[0].pages[0].title = "Retitled"; });
    std::promise<void> started;
    std::promise<void> release;
    graph().persistence().runInBackground([&, held = release.get_future().share()] {
        std::lock_guard<std::recursive_mutex> lock(db.writeLock());
        started.set_value();
        held.wait();
    });
    started.get_future().wait();
    // The debounced save copies the page (no hero yet) and waits behind the hold.
    graph().save();
    scheduler.advance(0.6);
    scheduler.runUntilIdle();
    ASSERT_TRUE(graph().hasPendingSave());

    capture->persistHeroImageURL(url("https://cdn.example.com/late.jpg"), url(kAddress), *view);
    EXPECT_EQ(page().heroImageURL, url("https://cdn.example.com/late.jpg"));
    {
        // Nothing is written while the store is held.
        auto stored = db.prepare("SELECT title, hero_image_url FROM pages WHERE id = ?");
        stored.bind(N.pages[0].id);
        ASSERT_TRUE(stored.step().isRow());
        EXPECT_NE(stored.string(0), "Retitled");
        EXPECT_EQ(stored.string(1), std::nullopt);
    }

    release.set_value();
    saveGraph();
    EXPECT_EQ(column("SELECT title FROM pages WHERE id = ?", N.pages[0].id), "Retitled");
    EXPECT_EQ(column("SELECT hero_image_url FROM pages WHERE id = ?", N.pages[0].id), "https://cdn.example.com/late.jpg");

    // The row as written is the store's saved one: the next save writes nothing.
    const auto changes = db.totalChanges();
    saveGraph();
    EXPECT_EQ(db.totalChanges(), changes);
}

TEST_F(PageCaptureRecords, ThePageTellsItsTitleDescriptionAndHero) {
    view->scriptResult = nlohmann::json(
        R"({"title":"Morning news","description":"What happened today","image":"https://cdn.example.com/h.jpg"})");
    host.shown = graph().branches()[graph().branchIndex(topic).value()].siteNodes[0];
    platform::spawn(capture->extractPageInfo(view, url(kAddress), N.id));
    scheduler.runUntilIdle();
    EXPECT_EQ(page().title, "Morning news");
    EXPECT_EQ(page().description, "What happened today");
    EXPECT_EQ(page().heroImageURL, url("https://cdn.example.com/h.jpg"));
    ASSERT_TRUE(host.shown);
    EXPECT_EQ(host.shown->pages[0].title, "Morning news") << "the node on show follows";

    // A placeholder title never replaces a stored one; a stored description stays.
    view->scriptResult = nlohmann::json(R"({"title":"Loading...","description":"Other","image":""})");
    platform::spawn(capture->extractPageInfo(view, url(kAddress), N.id));
    scheduler.runUntilIdle();
    EXPECT_EQ(page().title, "Morning news");
    EXPECT_EQ(page().description, "What happened today");

    // A title the page itself reports is bounded like one the engine hands over.
    view->scriptResult = nlohmann::json{{"title", "Flood " + std::string(5000, 'y')}, {"description", ""}, {"image", ""}}.dump();
    platform::spawn(capture->extractPageInfo(view, url(kAddress), N.id));
    scheduler.runUntilIdle();
    EXPECT_TRUE(page().title.starts_with("Flood y"));
    EXPECT_LE(page().title.size(), 300u);

    // What the page answers after its web view went on to another page is dropped.
    view->scriptResult = nlohmann::json(R"({"title":"Next story","description":"","image":""})");
    view->setUrl(url("https://news.example.com/next"));
    platform::spawn(capture->extractPageInfo(view, url(kAddress), N.id));
    scheduler.runUntilIdle();
    EXPECT_TRUE(page().title.starts_with("Flood y"));
}

TEST_F(PageCaptureRecords, APendingPageTakesTheTitleItsWebViewReportsAndGoesOnForItsVector) {
    registry().setPendingNavigation(*view, PendingNavigationInfo{N.id, topic, std::nullopt, std::nullopt, N.pages[0].id});
    graph().editBranch(graph().branchIndex(topic).value(),
                       [](Branch& branch) { branch.siteNodes[0].pages[0].description = "old"; });

    EXPECT_TRUE(capture->updatePendingPageInfo("", std::string("ignored"), view));
    EXPECT_EQ(page().title, std::string("Title of ") + kAddress) << "an empty title changes nothing";
    EXPECT_TRUE(host.embedded.empty());

    const std::string longDescription(80, 'd');
    EXPECT_TRUE(capture->updatePendingPageInfo("Fresh title", longDescription, view));
    EXPECT_EQ(page().title, "Fresh title");
    EXPECT_EQ(page().description, longDescription) << "stored whole";
    EXPECT_EQ(host.embedded, std::vector<Uuid>{N.pages[0].id}) << "the page's new text goes on for its vector";
    ASSERT_TRUE(host.shown) << "the web view on screen shows the node";
    EXPECT_EQ(host.shown->pages[0].title, "Fresh title");

    // A page without an id in the pending navigation is left alone.
    registry().setPendingNavigation(*view, PendingNavigationInfo{N.id, topic, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_TRUE(capture->updatePendingPageInfo("Another", std::nullopt, view));
    EXPECT_EQ(page().title, "Fresh title");
    EXPECT_EQ(host.embedded.size(), 1u);

    // A web view that went on to another page drops its pending navigation.
    registry().setPendingNavigation(*view, PendingNavigationInfo{N.id, topic, std::nullopt, std::nullopt, N.pages[0].id});
    view->setUrl(url("https://news.example.com/next"));
    EXPECT_FALSE(capture->updatePendingPageInfo("Next story", std::nullopt, view));
    EXPECT_EQ(page().title, "Fresh title");
    EXPECT_FALSE(registry().getPendingNavigation(*view));
    EXPECT_EQ(host.embedded.size(), 1u);
}

TEST_F(PageCaptureRecords, EachSaveOfTheGraphLetsWaitingVectorsBeStoredOnceConnected) {
    graph().editBranch(graph().branchIndex(topic).value(),
                       [](Branch& branch) { branch.siteNodes[0].pages[0].title = "Before"; });
    saveGraph();
    EXPECT_EQ(host.embeddingCatchUps, 0) << "not before the capture watches the saves";
    capture->connectPageEmbeddingUpkeep();
    capture->connectPageEmbeddingUpkeep();
    graph().editBranch(graph().branchIndex(topic).value(),
                       [](Branch& branch) { branch.siteNodes[0].pages[0].title = "After"; });
    saveGraph();
    EXPECT_EQ(host.embeddingCatchUps, 1) << "once a save, however often it was connected";
    capture.reset();
    graph().editBranch(graph().branchIndex(topic).value(),
                       [](Branch& branch) { branch.siteNodes[0].pages[0].title = "Gone"; });
    saveGraph();
    EXPECT_EQ(host.embeddingCatchUps, 1) << "a capture gone watches nothing";
}

// What a page declares goes through the same rules as every other way in: a picture on
// this machine is not its hero, and its description is bounded.
TEST_F(PageCaptureRecords, APagesDeclaredPictureAndDescriptionAreCheckedAndBounded) {
    std::string description;
    while (description.size() < 5000) description += "Crème brûlée. ";
    view->scriptResult = nlohmann::json{
        {"title", "Morning news"}, {"description", description}, {"image", "http://127.0.0.1:8080/hero.png"}}.dump();
    platform::spawn(capture->extractPageInfo(view, url(kAddress), N.id));
    scheduler.runUntilIdle();
    EXPECT_EQ(page().title, "Morning news");
    EXPECT_FALSE(page().heroImageURL);
    EXPECT_EQ(column("SELECT hero_image_url FROM pages WHERE id = ?", N.pages[0].id), std::nullopt);
    ASSERT_TRUE(page().description);
    EXPECT_LE(unicode::characterCount(*page().description), platform::PageDescription::kMaxCharacters);
    EXPECT_GT(unicode::characterCount(*page().description), platform::PageDescription::kMaxCharacters - 2);
    EXPECT_TRUE(description.starts_with(*page().description));
}
