/*
 * Follows the cards laid over the window, from what raises them to what each answer leaves behind:
 * the prompt for a page from the past, the default browser offer, the update cards and the data
 * migration. A card counts as up when its layer is in the root's overlay stack, and the answers
 * are root actions or Escape. Two clocks are in play: `clock` is the time of day that Date::now
 * gives, which dates openings and closings, while the scheduler runs delays such as the offer's
 * half second. Choices meant to outlast the window are checked in the stored defaults.
 */
#include "App/BrowserWindowModel.h"

#include "App/AppNotifications.h"
#include "App/PromptCards.h"
#include "App/SandboxMigration.h"
#include "Platform/ColorPalette.h"
#include "App/AppTestSupport.h"
#include "Support/TestFiles.h"
#include "App/BrowserWindowModelFixture.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using app::BrowserWindowModel;
using app::DefaultBrowserOutcome;
using app::OverlayLayer;
namespace cards = app::prompt_cards;

/// A root view over a real view model, graph, settings and data folders on the
/// manual clock, with the wall clock under the test's hand.
class BrowserWindowModelPromptsTest : public BrowserWindowModelTestBase {
protected:
    void SetUp() override {
        BrowserWindowModelTestBase::SetUp();
        makeRoot();
    }
    // The provider reads `clock` anew at each call, so adding to it moves the time for whatever
    // asks afterwards.
    void beforeLaunch() override { Date::setNowProviderForTesting([this] { return Date::fromUnixSeconds(clock); }); }
    // The base is torn down first, still on the test's time. Then the provider is removed, because
    // it points into this fixture and must not outlive it.
    void TearDown() override {
        BrowserWindowModelTestBase::TearDown();
        Date::setNowProviderForTesting(nullptr);
    }
    // Looks through the whole stack, so a card counts as shown even when another layer lies over
    // it.
    bool shows(OverlayLayer layer) const {
        for (const auto& entry : root->overlayStack())
            if (entry.layer == layer) return true;
        return false;
    }
    // The reference points into the graph's own list of topics, so the tests copy the id out at
    // once, before they close or prune anything.
    const Branch& topicOf(const SiteNode& node) { return graph().branches()[branchIndexOf(node.id)]; }

    double clock = 1.7e9;
};

}  // namespace

// The prompt offers what it can bring back: a closed topic wins over a closed
// website; with neither closed it returns to the present. The flags are read from
// the live map, the texts from the site node and topic as they stood.
TEST_F(BrowserWindowModelPromptsTest, HistoricalPromptOffersWhatWasClosedSince) {
    // The two flags are the topic's and then the website's, so {false, true} means that only the
    // website is closed.
    struct Case {
        const char* name;
        bool closeWebsite;
        bool closeTopic;
        BrowserWindowModel::HistoricalPromptFlags flags;
        cards::HistoricalCase kind;
        std::optional<std::string> warning;
        std::string firstTitle;
    };
    const Case cases[] = {
        {"nothing closed", false, false, {false, false}, cards::HistoricalCase::nothingClosed, std::nullopt,
         "Return to Present"},
        {"website closed", true, false, {false, true}, cards::HistoricalCase::websiteClosed,
         "This website was closed", "Bring Back This Website"},
        // Closing a topic closes its websites with it.
        {"topic closed", false, true, {true, true}, cards::HistoricalCase::topicClosed, "This topic was closed",
         "Bring Back This Topic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SiteNode node = addSiteNode(std::string("Kites ") + c.name, {"https://kites.example/a"});
        addSiteNodeBeside(node, "https://kites.example/b");  // the topic outlives its first website
        const Uuid topicId = topicOf(node).id;
        // Taken while website and topic are both open. The closing comes 60 seconds later and the
        // request another 60 after that, so the prompt looks back to a moment at which both still
        // stood.
        const Date seen = Date::now();
        clock += 60;
        if (c.closeWebsite) graph().pruneSiteNode(node.id, false);
        if (c.closeTopic) graph().closeBranch(topicId);
        clock += 60;
        root->handleDeletedSearchResult({node.id, topicId, "Page", node.pages[0].url, seen});
        // Stops the test if the card is not up, before the page and topic it should hold are read
        // below.
        ASSERT_TRUE(shows(OverlayLayer::historicalPrompt));
        EXPECT_EQ(root->historicalPromptFlags(), c.flags);

        const auto& s = root->state();
        const auto content = cards::historicalPromptContent(*s.historicalPromptPage, *s.historicalPromptBranch,
                                                            root->currentPalette(), c.flags.isBranchDeleted,
                                                            c.flags.isSiteNodeDeleted);
        EXPECT_EQ(content.kind, c.kind);
        EXPECT_EQ(content.warning, c.warning);
        EXPECT_EQ(content.firstAction.title, c.firstTitle);
        // Title and topic name must come out the same in all three rows, closed or not, because
        // they are taken from the records the prompt holds.
        EXPECT_EQ(content.websiteTitle, "Page https://kites.example/a");
        EXPECT_EQ(content.topicName, std::string("Kites ") + c.name);
        EXPECT_EQ(content.newTopic.title, "Start New Topic");
        // The prompt has to go before the next row, which raises its own on the same root.
        root->dismissHistoricalPromptAction();
        EXPECT_FALSE(shows(OverlayLayer::historicalPrompt));
    }
}

TEST(HistoricalPromptContent, TitlesSubtitlesAndColoursFollowTheRecords) {
    Branch topic("Kites", 1, 2, 0.0);
    const std::vector<RgbaColor> palette = colors(ColorPalette::defaultPalette);
    // The title falls back step by step: the page's own title, then the host without its port
    // (kites.example:8443 gives kites.example), then "Unknown" when the address has no host. A
    // node without pages gives "Page".
    struct Case {
        const char* name;
        std::vector<Page> pages;
        std::string websiteTitle;
    };
    const Case cases[] = {
        {"titled page", {Page(*Url::parse("https://kites.example/a"), "Stunt kites")}, "Stunt kites"},
        {"untitled page", {Page(*Url::parse("https://kites.example:8443/a"), "")}, "kites.example"},
        {"untitled page without a host", {Page(*Url::parse("about:blank"), "")}, "Unknown"},
        {"no pages", {}, "Page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SiteNode node(c.pages);
        EXPECT_EQ(cards::historicalWebsiteTitle(node), c.websiteTitle);
    }
    SiteNode node({Page(*Url::parse("https://kites.example/a"), "Stunt kites")});
    // The last two arguments say whether the topic and the website are closed. With both true, as
    // further down, the offer is for the topic.
    const auto website = cards::historicalPromptContent(node, topic, palette, false, true);
    EXPECT_EQ(website.firstAction.subtitle, "Restore this website to 'Kites'");
    EXPECT_EQ(website.topicColor, palette[2]);
    const auto closedTopic = cards::historicalPromptContent(node, topic, palette, true, true);
    EXPECT_EQ(closedTopic.firstAction.subtitle, "Restore 'Kites' with its pages");
    // Colour index 99 is expected to give the first colour, and an empty palette, which has no
    // first colour, gives gray. The index is changed only here because the cards above are built
    // from the same topic and expect palette[2].
    topic.colorIndex = 99;
    EXPECT_EQ(cards::historicalPromptContent(node, topic, palette, false, false).topicColor, palette[0]);
    EXPECT_EQ(cards::historicalPromptContent(node, topic, {}, false, false).topicColor, RgbaColor::gray());
}

// Each answer clears the prompt before it acts; bringing a closed website back makes
// it live again and opens it, with the map back in the present.
TEST_F(BrowserWindowModelPromptsTest, HistoricalAnswersClearThePromptThenAct) {
    const SiteNode node = addSiteNode("Kites", {"https://kites.example/a"});
    // A second website keeps the topic open when the first is pruned, so the prompt is about the
    // website alone.
    addSiteNodeBeside(node, "https://kites.example/b");
    const Uuid topicId = topicOf(node).id;
    const Date seen = Date::now();
    clock += 60;
    graph().pruneSiteNode(node.id, false);
    clock += 60;
    root->handleDeletedSearchResult({node.id, topicId, "Page", node.pages[0].url, seen});
    EXPECT_FALSE(root->state().isViewingPresent);
    bool clearedFirst = false;
    // Becomes true at a change notice where page and topic are both gone from the state; a notice
    // with only the page gone does not count.
    auto watch = root->changed().connect([&] {
        if (!clearedFirst && !root->state().historicalPromptPage) clearedFirst = root->state().historicalPromptBranch ==
                                                                                 std::nullopt;
    });
    // The same action answers for a closed website: with the topic still open, it is the website
    // that comes back.
    root->bringBackTopicAction();
    scheduler.runUntilIdle();
    // Disconnected here so that the second prompt further down does not reach the watcher.
    watch.disconnect();
    EXPECT_TRUE(clearedFirst);
    EXPECT_FALSE(shows(OverlayLayer::historicalPrompt));
    EXPECT_TRUE(root->state().isViewingPresent);
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_FALSE(graph().isSiteNodeDeleted(viewModel->currentSiteNode.get()->id));
    // Compared by address and not by id, so the test does not ask for the very same site node
    // back.
    EXPECT_EQ(viewModel->currentSiteNode.get()->pages.front().url, node.pages[0].url);

    // Start New Topic from the past: the address opens as a new search in the present.
    root->handleDeletedSearchResult({node.id, topicId, "Page", node.pages[0].url, seen});
    root->newTopicFromHistoricalPageAction();
    EXPECT_FALSE(shows(OverlayLayer::historicalPrompt));
    EXPECT_TRUE(root->state().isViewingPresent);
}

// The offer comes half a second after the window shows, only when still wanted; the
// check box is kept whichever way the card closes; a refusal keeps the card, saying so.
TEST_F(BrowserWindowModelPromptsTest, DefaultBrowserOfferAndAnswers) {
    int asked = 0;
    // The question is put when the delay runs out, not when the offer is scheduled: nothing shows
    // at 0.4 seconds, and at 0.5 it has been asked once.
    root->scheduleDefaultBrowserOffer([&] {
        ++asked;
        return true;
    });
    scheduler.advance(0.4);
    EXPECT_FALSE(root->state().showDefaultBrowserPrompt);
    scheduler.advance(0.1);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(shows(OverlayLayer::defaultBrowserPrompt));

    // Answered with no while the first card is up; that card must still be there for the refusal
    // below.
    root->scheduleDefaultBrowserOffer([] { return false; });
    scheduler.advance(1.0);

    // Refused: the card stays with the desktop's answer, nothing is stored.
    root->setDontShowDefaultBrowserAgain(true);
    // An outcome that names schemes is a refusal for those schemes, and an empty one, as in the
    // rows below, is success.
    root->acceptDefaultBrowserAction([] { return DefaultBrowserOutcome{{"https"}}; });
    EXPECT_TRUE(shows(OverlayLayer::defaultBrowserPrompt));
    ASSERT_TRUE(root->state().defaultBrowserRefusal);
    EXPECT_NE(root->state().defaultBrowserRefusal->find("did not make Ombrel the default browser for https"),
              std::string::npos);
    // The box is ticked, but the choice is stored only when the card closes, and a refusal keeps
    // it open.
    EXPECT_FALSE(defaults.boolValue("SuppressDefaultBrowserPrompt"));

    struct Case {
        const char* name;
        bool tick;
        std::function<void()> answer;
        bool suppressed;
    };
    const Case cases[] = {
        {"accepted without the tick", false,
         [&] { root->acceptDefaultBrowserAction([] { return DefaultBrowserOutcome{}; }); }, false},
        {"Not now with the tick", true, [&] { root->dismissDefaultBrowserPromptAction(); }, true},
        {"Escape with the tick", true, [&] { root->handleEscape(); }, true},
        {"accepted with the tick", true,
         [&] { root->acceptDefaultBrowserAction([] { return DefaultBrowserOutcome{}; }); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier row may have stored the suppression, which would hide whether this row stores
        // it.
        defaults.remove("SuppressDefaultBrowserPrompt");
        root->scheduleDefaultBrowserOffer([] { return true; });
        scheduler.advance(0.5);
        root->setDontShowDefaultBrowserAgain(c.tick);
        c.answer();
        EXPECT_FALSE(shows(OverlayLayer::defaultBrowserPrompt));
        // The first row starts with the refusal from above still in the state, so it must be gone
        // once that row's answer is given.
        EXPECT_FALSE(root->state().defaultBrowserRefusal);
        EXPECT_EQ(defaults.boolValue("SuppressDefaultBrowserPrompt"), c.suppressed);
    }
}

// "HAVE IT" and "Later" answer the pending update; Escape only hides the card.
TEST_F(BrowserWindowModelPromptsTest, UpdateOfferAnswers) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Records only the two answers, so the post that raises the card does not turn up among them.
    NotificationRecorder answers({notifications::proceedWithUpdate, notifications::dismissUpdate});
    struct Case {
        const char* name;
        std::function<void()> answer;
        std::vector<std::string> posted;
    };
    const Case cases[] = {
        {"HAVE IT", [&] { root->proceedWithUpdateAction(); }, {notifications::proceedWithUpdate}},
        {"Later", [&] { root->dismissUpdateAvailableAction(); }, {notifications::dismissUpdate}},
        {"Escape", [&] { root->handleEscape(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.posts.clear();
        center.post(notifications::showUpdateAvailable, {{"version", "2.0"}});
        ASSERT_TRUE(shows(OverlayLayer::updateAvailable));
        c.answer();
        EXPECT_FALSE(shows(OverlayLayer::updateAvailable));
        std::vector<std::string> posted;
        for (const auto& post : answers.posts) posted.push_back(post.name);
        // The whole list is compared, so a doubled or additional post fails too, and Escape must
        // post nothing.
        EXPECT_EQ(posted, c.posted);
    }
    center.post(notifications::showUpdateError, {{"error", "Offline."}});
    EXPECT_EQ(root->state().showUpdateErrorMessage, "Offline.");
    root->handleEscape();
    EXPECT_FALSE(shows(OverlayLayer::updateError));
}

// Retry copies the earlier build's data (real folders) before it restarts; a retry
// that copied nothing keeps the prompt and says why.
TEST_F(BrowserWindowModelPromptsTest, MigrationRetryRestartsOnlyAfterACopy) {
    const auto& paths = viewModel->sandboxPaths();
    int restarts = 0;
    // Runs the job and hands its result on at once, so the outcome of a retry can be checked as
    // soon as the call returns.
    root->migrationHooks.runInBackground = [](std::function<SandboxCopyResult()> job,
                                              std::function<void(SandboxCopyResult)> done) { done(job()); };
    // Counts restarts in place of making one, and checks the order from inside the call.
    root->migrationHooks.announceRestart = [&] {
        EXPECT_FALSE(root->isShowingMigrationPrompt());  // the prompt is gone first
        ++restarts;
    };
    viewModel->showMigrationPrompt = true;
    ASSERT_TRUE(shows(OverlayLayer::migrationPrompt));

    // There is no old database file yet, so this retry finds nothing to copy: no restart, and no
    // database folder left in staging.
    root->retryMigrationAction();
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(shows(OverlayLayer::migrationPrompt));
    EXPECT_EQ(root->state().migrationRetryMessage, "There is no old data to copy any more.");
    EXPECT_FALSE(std::filesystem::exists(paths.stagingFolder / "database"));
    EXPECT_FALSE(root->wantsEscape()) << "only its buttons close it";
    EXPECT_FALSE(root->handleEscape() == app::EscapeStep::closeOverlay);
    EXPECT_TRUE(shows(OverlayLayer::migrationPrompt));

    // With a file in the old place the same retry now copies it, which shows that the failed
    // attempt did not use the prompt up.
    write(paths.oldDatabaseFile, "old database");
    root->retryMigrationAction();
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(shows(OverlayLayer::migrationPrompt));
    EXPECT_EQ(platform::readFile(paths.stagingFolder / "database/ombrel.db"), "old database");
    // The retry leaves its copy in the staging folder and does not mark the migration as done;
    // skipping, in the next test, does set that mark.
    EXPECT_FALSE(defaults.boolValue("sandbox.dataMigrated"));
}

TEST_F(BrowserWindowModelPromptsTest, SkippingTheMigrationIsRemembered) {
    viewModel->showMigrationPrompt = true;
    root->skipMigrationAction();
    EXPECT_FALSE(shows(OverlayLayer::migrationPrompt));
    EXPECT_TRUE(defaults.boolValue("sandbox.dataMigrated"));
    // The next start asks nothing even though the old data is still there.
    write(viewModel->sandboxPaths().oldDatabaseFile, "old database");
    // The root was built over the first start's view model, so it goes before the second start.
    // With old data present, the stored mark is what keeps the prompt away.
    root.reset();
    launch();
    EXPECT_FALSE(viewModel->showMigrationPrompt.get());
}

}  // namespace ombrel::test
