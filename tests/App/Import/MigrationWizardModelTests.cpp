// The import wizard without a display, over the real profiles in a fake home: default
// choices, counts and locks limiting what the cards show and what the import gets, the
// Import button's rule, re-detection, the screens and their texts, and the plain
// message while no map can be built from the links.

#include "App/Import/MigrationWizardModel.h"

#include "App/Import/MigrationWizardScreens.h"

#include "Models/SettingsManager.h"
#include "Models/SettingsSecretStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/EncryptedFileSecretStore.h"
#include "Services/Import/ImportSourceParser.h"
#include "Support/ImportFixtures.h"
#include "Support/ScriptedImportPipeline.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"
#include "Support/TestFiles.h"

#include <deque>

#include <gtest/gtest.h>

using namespace ombrel;
using Screen = MigrationWizardModel::Screen;
namespace fs = std::filesystem;

namespace {

class MigrationWizardModelTest : public test::MainSchedulerTest {
protected:
    MigrationWizardModel& wizard(ImportPipeline* pipeline = nullptr) {
        MigrationWizardModel::Environment environment;
        environment.home = home;
        environment.maps = [this] { return maps; };
        environment.hasLiveContentInDefaultMap = [this] { return liveContent; };
        environment.hasFullAIBackend = [this] { return fullAI; };
        environment.readSource = [this](DetectedBrowser b, std::optional<std::string> profile,
                                        std::function<void(ImportReadResult)> done) {
            reads.push_back([b, profile, done] { done(ImportSourceParser::parseAll(b, profile)); });
        };
        environment.pipeline = pipeline;
        environment.now = [] { return *Date::parseIso8601("2026-03-05T12:00:00Z"); };
        environment.monotonicNow = [this] { return clock; };
        model = std::make_unique<MigrationWizardModel>(settings, [this] { ++completions; }, environment);
        model->changed.connect([this] { ++changes; });
        return *model;
    }
    /// Answers every reading asked for so far, in order.
    void answerReads() {
        while (!reads.empty()) {
            auto read = std::move(reads.front());
            reads.pop_front();
            read();
        }
    }

    test::TempDir dir;
    platform::DefaultsStore defaults{dir.path() / "defaults.json"};
    PlatformSettingsSecretStore secrets{std::make_shared<platform::EncryptedFileSecretStore>(dir.path() / "secrets",
                                                                                            dir.path() / "secrets.key")};
    SettingsManager settings{defaults, secrets, [] { return std::optional<std::string>(); }};
    BrowserDetector::Home home = test::homeWithRealProfiles(dir / "home");
    std::vector<MigrationWizardModel::MapChoice> maps{{1, "Main"}, {7, "Travel"}};
    bool liveContent = true;
    bool fullAI = true;
    double clock = 100;
    std::deque<std::function<void()>> reads;
    std::unique_ptr<MigrationWizardModel> model;
    int completions = 0;
    int changes = 0;
};

}  // namespace

TEST_F(MigrationWizardModelTest, LoadingDetectsCountsAndOpensImportOnceASourceIsCounted) {
    auto& w = wizard();
    w.load();
    EXPECT_TRUE(settings.migrationResumeOnLaunch.get());
    ASSERT_EQ(w.detected().size(), 2u);
    EXPECT_EQ(w.selections().at(BrowserSource::chromium).profileDirectory, std::optional<std::string>("Default"));
    EXPECT_EQ(w.countingSources().size(), 2u);
    // Counting: both kinds available, yet Import waits for a count.
    EXPECT_TRUE(w.bookmarksShown(BrowserSource::firefox));
    EXPECT_EQ(w.effectiveSelections().size(), 2u);
    EXPECT_FALSE(w.importEnabled());
    answerReads();
    EXPECT_TRUE(w.countingSources().empty());
    EXPECT_EQ(w.counts().at(BrowserSource::firefox), (ImportCounts{14, 5, 2}));
    EXPECT_EQ(w.counts().at(BrowserSource::chromium), (ImportCounts{9, 0, 1}));
    EXPECT_TRUE(w.importEnabled());
    // Firefox gives its bookmarks and its open tabs; Chromium's tabs are never offered.
    EXPECT_TRUE(w.tabsAvailable(BrowserSource::firefox));
    EXPECT_FALSE(w.tabsShown(BrowserSource::chromium));
    const auto chosen = w.effectiveSelections();
    EXPECT_EQ(chosen.at(BrowserSource::firefox), (ImportSourceSelection{true, true, true, std::nullopt}));
    EXPECT_EQ(chosen.at(BrowserSource::chromium), (ImportSourceSelection{true, false, true, "Default"}));
}

TEST_F(MigrationWizardModelTest, TheStoredWishStaysWhileCountsAndLocksLimitWhatIsShown) {
    auto& w = wizard();
    w.load();
    answerReads();
    w.setEnabled(BrowserSource::firefox, false);
    EXPECT_FALSE(w.enabledShown(BrowserSource::firefox));
    EXPECT_EQ(w.effectiveSelections().count(BrowserSource::firefox), 0u);
    EXPECT_TRUE(w.selections().at(BrowserSource::firefox).includeBookmarks);
    w.setIncludeBookmarks(BrowserSource::chromium, false);
    EXPECT_FALSE(w.importEnabled());
    EXPECT_TRUE(w.effectiveSelections().empty());
    w.setEnabled(BrowserSource::firefox, true);
    EXPECT_TRUE(w.importEnabled());
}

TEST_F(MigrationWizardModelTest, ASourceWithNothingToImportIsEmptyAndADamagedOneSaysSo) {
    const auto bookmarks = dir / "home/.config/chromium/Default/Bookmarks";
    test::write(bookmarks, "{\"roots\": {\"bookmark_bar\": ");
    auto& w = wizard();
    w.load();
    answerReads();
    EXPECT_TRUE(w.isEmpty(BrowserSource::chromium));
    EXPECT_FALSE(w.enabledShown(BrowserSource::chromium));
    EXPECT_EQ(w.effectiveSelections().count(BrowserSource::chromium), 0u);
    ASSERT_EQ(w.problems().count(BrowserSource::chromium), 1u);
    EXPECT_NE(w.problems().at(BrowserSource::chromium).find("damaged or cut short"), std::string::npos);
    // Firefox still imports.
    EXPECT_TRUE(w.importEnabled());
}

TEST_F(MigrationWizardModelTest, AFolderThatMayNotBeReadLocksItsCardUntilReDetectionFindsItReadable) {
    const auto places = dir / "home" / test::kFixtureFirefoxProfile / "places.sqlite";
    fs::remove(dir / "home" / test::kFixtureFirefoxProfile / "sessionstore-backups/recovery.jsonlz4");
    fs::permissions(places, fs::perms::none);
    auto& w = wizard();
    {
        test::FilePermissionsEnforced enforced;
        w.load();
        answerReads();
    }
    EXPECT_TRUE(w.isLocked(BrowserSource::firefox));
    EXPECT_FALSE(w.enabledShown(BrowserSource::firefox));
    EXPECT_FALSE(w.bookmarksShown(BrowserSource::firefox));
    EXPECT_EQ(w.effectiveSelections().count(BrowserSource::firefox), 0u);
    fs::permissions(places, fs::perms::owner_read | fs::perms::owner_write);
    // Two activations within two seconds re-detect once.
    w.applicationActivated();
    clock += 1;
    w.applicationActivated();
    answerReads();
    EXPECT_FALSE(w.isLocked(BrowserSource::firefox));
    EXPECT_EQ(w.counts().at(BrowserSource::firefox).bookmarks, 14);
    fs::permissions(places, fs::perms::none);
    clock += 0.5;
    {
        test::FilePermissionsEnforced enforced;
        w.applicationActivated();
        answerReads();
    }
    EXPECT_FALSE(w.isLocked(BrowserSource::firefox)) << "throttled: no re-detection within two seconds";
}

TEST_F(MigrationWizardModelTest, ANewerCountOfASourceDropsTheOlderOnesAnswer) {
    test::write(dir / "home/.config/chromium/Profile 1/Bookmarks",
                R"j({"roots":{"other":{"children":[{"type":"url","name":"W","url":"https://work.example/"}]}}})j");
    test::write(dir / "home/.config/chromium/Local State",
                R"j({"profile":{"info_cache":{"Default":{"name":"Home"},"Profile 1":{"name":"Work"}}}})j");
    auto& w = wizard();
    w.load();
    w.setProfileDirectory(BrowserSource::chromium, "Profile 1");
    w.setProfileDirectory(BrowserSource::chromium, "Default");
    w.setProfileDirectory(BrowserSource::chromium, "Profile 1");
    answerReads();
    EXPECT_EQ(w.counts().at(BrowserSource::chromium).bookmarks, 1);
}

TEST_F(MigrationWizardModelTest, FirstRunFillsTheDefaultMapOtherwiseTheTargetAndNameRowsShow) {
    const struct {
        const char* name;
        MigrationWizardState state;
        bool liveContent;
        bool firstRun;
    } cases[] = {
        {"new user", MigrationWizardState::notSeen, false, true},
        {"a live topic in map 1", MigrationWizardState::notSeen, true, false},
        {"put off before", MigrationWizardState::deferred, false, false},
        {"completed before", MigrationWizardState::completed, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.migrationWizardState.set(c.state);
        liveContent = c.liveContent;
        auto& w = wizard();
        w.load();
        EXPECT_EQ(w.isFirstRun(), c.firstRun);
        EXPECT_EQ(w.targetMapId(), c.firstRun ? std::optional<std::int64_t>(1) : std::nullopt);
        EXPECT_EQ(w.showsTargetRow(), !c.firstRun);
        EXPECT_EQ(w.showsNameRow(), !c.firstRun);
        reads.clear();
    }
    auto& w = *model;
    w.setTargetMapId(7);
    EXPECT_FALSE(w.showsNameRow());
    w.setTargetMapId(std::nullopt);
    EXPECT_TRUE(w.showsNameRow());
    EXPECT_EQ(w.effectiveNewMapName(), "Imported Mar 5");
    w.setNewMapName("   \n");
    EXPECT_EQ(w.effectiveNewMapName(), "Imported Mar 5");
    w.setNewMapName("  Old Browser  ");
    EXPECT_EQ(w.effectiveNewMapName(), "Old Browser");
}

TEST_F(MigrationWizardModelTest, WithoutAWayToBuildTheMapImportSaysPlainlyThatItCannotFinish) {
    auto& w = wizard();
    w.load();
    answerReads();
    w.start();
    EXPECT_EQ(w.screen(), Screen::done);
    ASSERT_TRUE(w.unfinishedNotice().has_value());
    EXPECT_EQ(*w.unfinishedNotice(),
              "Ombrel found 23 bookmarks and 5 open tabs to import, but it cannot build a map from them yet: that "
              "part of importing is not in this version. Nothing was imported and your maps are unchanged.");
    w.finish();
    EXPECT_EQ(completions, 1);
    // Nothing was imported: the wizard stays on offer.
    EXPECT_EQ(settings.migrationWizardState.get(), MigrationWizardState::notSeen);
}

TEST_F(MigrationWizardModelTest, ImportPreparesReviewsAndBuildsThroughThePipeline) {
    test::ScriptedImportPipeline pipeline;
    auto& w = wizard(&pipeline);
    w.load();
    answerReads();
    w.setNewMapName(" From Firefox ");
    w.start();
    w.start();
    EXPECT_EQ(w.screen(), Screen::progress);
    EXPECT_EQ(pipeline.prepares, 1);
    EXPECT_EQ(pipeline.lastMapName, "From Firefox");
    EXPECT_EQ(pipeline.lastSelections.size(), 2u);
    ASSERT_TRUE(pipeline.pendingPrepare);
    pipeline.pendingPrepare(ImportPreparation{test::twoTopicPlan(), false});
    scheduler.runUntilIdle();
    ASSERT_EQ(w.screen(), Screen::review);
    EXPECT_EQ(w.reviewHeaderText(), "2 topics will be created in \"Imported Mar 5\"");
    EXPECT_EQ(MigrationWizardModel::pageCount(w.reviewPlan()->topics[0]), 7);
    EXPECT_EQ(MigrationWizardModel::pageCount(w.reviewPlan()->topics[1]), 1);
    fullAI = false;
    w.build();
    scheduler.runUntilIdle();
    EXPECT_EQ(w.screen(), Screen::done);
    EXPECT_FALSE(pipeline.lastAiOrganized);
    EXPECT_EQ(pipeline.reanalyses, 1);
    EXPECT_EQ(w.doneSummary()->topicCount, 2);
    EXPECT_EQ(settings.migrationWizardState.get(), MigrationWizardState::completed);
}

TEST_F(MigrationWizardModelTest, TheReviewListsLinksWhoseSiteCouldNotBeFoundAndTheUsersChoiceReachesTheImport) {
    const auto link = [](const std::string& url, const std::string& title) {
        ImportedItem item;
        item.url = *Url::parse(url);
        item.title = title;
        return item;
    };
    struct Case {
        const char* name;
        bool leaveOut;
        std::size_t links;
        bool leftOut;
        std::string text;
        std::size_t rows;
        std::string last;
    };
    const std::vector<Case> cases{
        {"none", false, 0, false, "", 0, ""},
        {"one kept", false, 1, false, "1 link whose site could not be found is kept:", 1, "Old shop \u2014 gone0.example"},
        {"twelve left out", true, 12, true, "12 links whose site could not be found were left out:", 11,
         "\u2026and 2 more"},
        {"asked, but no site answered", true, 2, false,
         "2 links whose site could not be found are kept, because no site answered and the network may be down:", 2,
         "Old shop \u2014 gone1.example"},
    };
    for (const auto& c : cases) {
        test::ScriptedImportPipeline pipeline;
        auto& w = wizard(&pipeline);
        w.load();
        answerReads();
        EXPECT_FALSE(w.leaveOutUnreachable()) << c.name;
        w.setLeaveOutUnreachable(c.leaveOut);
        w.start();
        ASSERT_TRUE(pipeline.pendingPrepare) << c.name;
        EXPECT_EQ(pipeline.lastLeaveOutUnreachable, c.leaveOut) << c.name;
        ImportPreparation prepared{test::twoTopicPlan(), false};
        for (std::size_t i = 0; i < c.links; ++i)
            prepared.unreachable.push_back(link("https://gone" + std::to_string(i) + ".example/a", "Old shop"));
        prepared.unreachableLeftOut = c.leftOut;
        pipeline.pendingPrepare(prepared);
        scheduler.runUntilIdle();
        ASSERT_EQ(w.screen(), Screen::review) << c.name;
        EXPECT_EQ(w.unreachableText(), c.text) << c.name;
        const auto rows = w.unreachableEntries();
        ASSERT_EQ(rows.size(), c.rows) << c.name;
        if (!rows.empty()) {
            EXPECT_EQ(rows.back(), c.last) << c.name;
        }
    }
}

// What the preparation found besides its plan is said on the review: links already in
// the map, links kept unchecked (local ones, or every one without a connection), and an
// AI that could not be reached. Turning the link checks off reaches the import.
TEST_F(MigrationWizardModelTest, TheReviewSaysWhatWasKeptUncheckedAndWhetherTheAIWasReached) {
    struct Case {
        const char* name;
        bool checkLinks;
        ImportPreparation found;
        std::vector<std::string> notes;
    };
    const auto with = [](auto set) {
        ImportPreparation prepared{test::twoTopicPlan(), false};
        set(prepared);
        return prepared;
    };
    const std::vector<Case> cases{
        {"nothing to say", true, with([](ImportPreparation&) {}), {}},
        {"local links", true, with([](ImportPreparation& p) { p.localKept = 4; }),
         {"4 links on this computer or your local network are kept without checking"}},
        {"one local link", true, with([](ImportPreparation& p) { p.localKept = 1; }),
         {"1 link on this computer or your local network is kept without checking"}},
        {"no connection", true, with([](ImportPreparation& p) {
             p.noConnection = true;
             p.localKept = 2;
         }),
         {"No connection: links are kept without checking"}},
        {"the AI not reached, bookmarks in folders", true, with([](ImportPreparation& p) {
             p.aiUnreachable = true;
             p.plannedByFolders = true;
         }),
         {"The AI could not be reached; topics follow your bookmark folders."}},
        {"links the map holds, checks off", false, with([](ImportPreparation& p) { p.alreadyInMap = 2; }),
         {"2 links are in the map already and are not imported again."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedImportPipeline pipeline;
        auto& w = wizard(&pipeline);
        w.load();
        answerReads();
        EXPECT_TRUE(w.checkLinks());
        w.setCheckLinks(c.checkLinks);
        w.start();
        ASSERT_TRUE(pipeline.pendingPrepare);
        EXPECT_EQ(pipeline.lastCheckLinks, c.checkLinks);
        pipeline.pendingPrepare(c.found);
        scheduler.runUntilIdle();
        ASSERT_EQ(w.screen(), Screen::review);
        EXPECT_EQ(w.reviewNotes(), c.notes);
    }
}

TEST_F(MigrationWizardModelTest, PreparationsEndingsRouteTheWizard) {
    test::ScriptedImportPipeline pipeline;
    auto& w = wizard(&pipeline);
    w.load();
    answerReads();
    // Cancelled: back on the sources with every choice kept; the late answer is dropped.
    w.setEnabled(BrowserSource::chromium, false);
    w.start();
    w.cancelPrep();
    EXPECT_EQ(w.screen(), Screen::sources);
    EXPECT_EQ(pipeline.cancels, 1);  // its fetches and AI requests stop
    pipeline.pendingPrepare(ImportPreparation{test::twoTopicPlan(), false});
    scheduler.runUntilIdle();
    EXPECT_EQ(w.screen(), Screen::sources);
    EXPECT_FALSE(w.selections().at(BrowserSource::chromium).enabled);
    // Access refused and nothing read: back on the sources, counts taken again.
    w.start();
    pipeline.pendingPrepare(ImportPreparation{std::nullopt, true});
    scheduler.runUntilIdle();
    EXPECT_EQ(w.screen(), Screen::sources);
    EXPECT_FALSE(reads.empty());
    answerReads();
    // Another import was under way: back on the sources, nothing recorded.
    w.start();
    pipeline.pendingPrepare(ImportPreparation{std::nullopt, false, true});
    scheduler.runUntilIdle();
    EXPECT_EQ(w.screen(), Screen::sources);
    EXPECT_EQ(completions, 0);
    answerReads();
    // Nothing to import: the wizard closes and is not offered again.
    w.start();
    pipeline.pendingPrepare(ImportPreparation{std::nullopt, false});
    scheduler.runUntilIdle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(settings.migrationWizardState.get(), MigrationWizardState::completed);
}

TEST_F(MigrationWizardModelTest, MergingNamesTheTargetMapAndAFailedBuildReturnsToTheSources) {
    test::ScriptedImportPipeline pipeline;
    pipeline.buildResult.reset();
    auto& w = wizard(&pipeline);
    w.load();
    answerReads();
    w.setTargetMapId(7);
    w.start();
    pipeline.pendingPrepare(ImportPreparation{test::twoTopicPlan(), false});
    scheduler.runUntilIdle();
    EXPECT_EQ(w.reviewHeaderText(), "2 topics will be added to \"Travel\"");
    w.build();
    scheduler.runUntilIdle();
    EXPECT_EQ(pipeline.mergedInto, std::optional<std::int64_t>(7));
    EXPECT_EQ(w.screen(), Screen::sources);
    EXPECT_EQ(settings.migrationWizardState.get(), MigrationWizardState::notSeen);
    maps.clear();
    EXPECT_EQ(w.reviewHeaderText(), "2 topics will be added to \"the map\"");
}

// What the wizard's view shows comes through its screens: each card's name, counts,
// status and tooltip, the tabs a Chromium-family browser cannot give, the target picker,
// the review's topics and the done screen's text.
TEST_F(MigrationWizardModelTest, TheScreensShowTheCardsTheReviewAndTheEndAsTexts) {
    using Screens = app::MigrationWizardScreens;
    test::ScriptedImportPipeline pipeline;
    wizard(&pipeline);
    Screens screens(std::move(model));
    int changed = 0;
    auto following = screens.onChange([&] { ++changed; });
    screens.load();
    EXPECT_GT(changed, 0);
    EXPECT_EQ(screens.screen(), Screens::Screen::sources);
    const auto cards = screens.sourceCards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(screens.sources(), (std::vector<BrowserSource>{cards[0].source, cards[1].source}));
    for (const auto& card : cards) {
        SCOPED_TRACE(card.name);
        EXPECT_EQ(card.name, card.source == BrowserSource::firefox ? "Firefox" : "Chromium");
        EXPECT_EQ(card.readsTabs, card.source == BrowserSource::firefox);
        EXPECT_EQ(card.profileNames.size(), card.profileDirectories.size());
        EXPECT_EQ(screens.cardState(card.source).status, "counting\u2026");
        EXPECT_EQ(screens.cardState(card.source).bookmarksLabel, "Bookmarks") << "no count yet";
    }
    answerReads();
    const auto firefox = screens.cardState(BrowserSource::firefox);
    EXPECT_EQ(firefox.bookmarksLabel, "Bookmarks (14)");
    EXPECT_EQ(firefox.tabsLabel, "Tabs (5)");
    EXPECT_TRUE(firefox.tabs && firefox.tabsSensitive);
    EXPECT_EQ(firefox.status, "2 skipped");
    EXPECT_FALSE(firefox.statusTooltip.empty());
    EXPECT_FALSE(firefox.locked || firefox.problem);
    const auto chromium = screens.cardState(BrowserSource::chromium);
    EXPECT_EQ(chromium.bookmarksLabel, "Bookmarks (9)");
    EXPECT_EQ(chromium.tabsLabel, "Tabs (n/a)");
    EXPECT_FALSE(chromium.tabs || chromium.tabsSensitive);
    EXPECT_EQ(chromium.status, "1 skipped");
    const auto wish = screens.model().selections().at(BrowserSource::chromium);
    screens.setIncludeTabs(BrowserSource::chromium, !wish.includeTabs);
    EXPECT_EQ(screens.model().selections().at(BrowserSource::chromium), wish) << "its tabs are not read";
    screens.setEnabled(BrowserSource::firefox, false);
    EXPECT_FALSE(screens.cardState(BrowserSource::firefox).enabled);
    screens.setEnabled(BrowserSource::firefox, true);

    const auto targets = screens.targetEntries();
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].name, "New Map");
    EXPECT_FALSE(targets[0].mapId);
    EXPECT_EQ(targets[2].name, "Travel");
    EXPECT_EQ(targets[2].mapId, std::optional<std::int64_t>(7));

    screens.start();
    EXPECT_EQ(screens.screen(), Screens::Screen::progress);
    ASSERT_TRUE(pipeline.pendingPrepare);
    pipeline.pendingPrepare(ImportPreparation{test::twoTopicPlan(), false});
    scheduler.runUntilIdle();
    ASSERT_EQ(screens.screen(), Screens::Screen::review);
    const auto topics = screens.reviewTopics();
    ASSERT_EQ(topics.size(), 2u);
    EXPECT_EQ(topics[0].name, screens.model().reviewPlan()->topics[0].name);
    EXPECT_EQ(topics[0].pages, "7 pages");
    EXPECT_EQ(topics[1].pages, "1 page");
    screens.build();
    scheduler.runUntilIdle();
    EXPECT_EQ(screens.screen(), Screens::Screen::done);
    EXPECT_FALSE(screens.doneWarns());
    EXPECT_EQ(screens.doneText(), "Imported 2 topics into \"" + screens.model().doneSummary()->mapName + "\".");
    following.disconnect();
}

TEST_F(MigrationWizardModelTest, SkipCompletesTheWizard) {
    auto& w = wizard();
    w.load();
    w.skip();
    EXPECT_EQ(settings.migrationWizardState.get(), MigrationWizardState::completed);
    EXPECT_EQ(completions, 1);
}

TEST(MigrationWizardTexts, ProgressFollowsTheStage) {
    using S = ImportProgress::Stage;
    const struct {
        ImportProgress::State state;
        const char* title;
        double fraction;
        const char* detail;
        const char* pruned;
        bool cancel;
    } cases[] = {
        {{S::idle, 0, 0, 0, "", ""}, "Reading your pages\u2026", 0.0, " ", "", true},
        {{S::fetching, 0, 0, 0, "", ""}, "Reading your pages\u2026", 0.05, "Reading 0/0", "", true},
        {{S::fetching, 3, 4, 1, "", ""}, "Reading your pages\u2026", 0.35, "Reading 3/4", "1 dead link removed", true},
        {{S::fetching, 3, 4, 2, "a.example", ""}, "Reading your pages\u2026", 0.35, "Reading 3/4 \u2014 a.example",
         "2 dead links removed", true},
        {{S::clustering, 0, 0, 3, "", ""}, "Organizing into topics\u2026", 0.6, " ", "", true},
        {{S::summarizing, 0, 0, 0, "", "Round 2"}, "Summarizing\u2026", 0.72, "Round 2", "", true},
        {{S::refining, 0, 0, 0, "", ""}, "Refining the structure\u2026", 0.86, " ", "", false},
        {{S::building, 0, 0, 0, "", ""}, "Building your map\u2026", 0.95, " ", "", false},
        {{S::done, 0, 0, 0, "", ""}, "Done", 1.0, " ", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(MigrationWizardModel::stageTitle(c.state), c.title);
        EXPECT_DOUBLE_EQ(MigrationWizardModel::overallFraction(c.state), c.fraction);
        EXPECT_EQ(MigrationWizardModel::detailText(c.state), c.detail);
        EXPECT_EQ(MigrationWizardModel::prunedText(c.state), c.pruned);
        EXPECT_EQ(MigrationWizardModel::showsCancel(c.state), c.cancel);
    }
    EXPECT_EQ(MigrationWizardModel::labeled("Bookmarks", 128), "Bookmarks (128)");
    EXPECT_EQ(MigrationWizardModel::labeled("Bookmarks", std::nullopt), "Bookmarks");
}
