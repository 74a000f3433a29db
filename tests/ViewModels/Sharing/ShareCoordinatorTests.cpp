// Sharing in the browser on its own, over a real graph and the site node on show (no
// browser view model, no topic summaries):
// what starts a share and shows the sheet, the menu's and the outside's requests (each
// carried out after the posting call has returned), and a share file opened from
// outside, over a real graph on the manual clock.

#include "ViewModels/Sharing/ShareCoordinator.h"

#include "Models/MindmapGraphFixture.h"
#include "Platform/Notification.h"
#include "Models/OmbrelDocURL.h"
#include "Sharing/ShareBundleBuilder.h"
#include "Sharing/ShareBundleWriter.h"
#include "Sharing/ShareNotifications.h"
#include "Support/MapMenuStateGuard.h"

#include <fstream>

using namespace ombrel;

namespace {

/// Map 1 ("Default Map") holds "Reading" (a site node of news.example) and "Cooking".
class ShareCoordinatorTest : public test::GraphTest {
protected:
    // The coordinator gets a pointer to the graph and the fixture's shown value. Tests change
    // shown afterwards and expect the coordinator to see it.
    void SetUp() override {
        GraphTest::SetUp();
        graph = &makeGraph();
        article = node("https://news.example/a", "Article");
        reading = addBranch(*graph, "Reading", {article});
        cooking = addBranch(*graph, "Cooking", {node("https://food.example/", "Soup")});
        coordinator = std::make_unique<ShareCoordinator>(ShareCoordinator::Parts{graph, shown});
    }
    // The tokens go first, so that no notification can reach a coordinator that is being
    // destroyed. The coordinator in turn goes before the graph it points to.
    void TearDown() override {
        tokens.clear();
        coordinator.reset();
        GraphTest::TearDown();
    }

    static void post(const char* name, std::any object = {}) {
        platform::NotificationCenter::defaultCenter().post(platform::Notification{name, std::move(object)});
    }

    // An empty string means that no subject has been chosen yet.
    std::string subjectName() {
        const auto& subject = coordinator->sharingViewModel().subject.get();
        return subject ? SharingViewModel::subjectName(*subject) : std::string();
    }

    test::MapMenuStateGuard menuState;
    MindmapGraph* graph = nullptr;
    Published<std::optional<SiteNode>> shown;
    SiteNode article;
    Uuid reading, cooking;
    std::unique_ptr<ShareCoordinator> coordinator;
    // Holding these keeps the coordinator's observers registered; clearing them ends the
    // observation.
    std::vector<platform::ObserverToken> tokens;
};

}  // namespace

// Calls the coordinator directly, without notifications, first with a map and then without one.
TEST_F(ShareCoordinatorTest, SharingATopicStartsTheExportAfreshAndShowsTheSheet) {
    EXPECT_FALSE(coordinator->showShareSheet.get());
    coordinator->beginShareBranch(Uuid::random());
    EXPECT_FALSE(coordinator->showShareSheet.get()) << "no topic has the id";

    coordinator->beginShareBranch(cooking);
    EXPECT_TRUE(coordinator->showShareSheet.get());
    EXPECT_EQ(subjectName(), "Cooking");
    // Starting a share picks the subject and opens the sheet, but does not run the export yet.
    EXPECT_EQ(coordinator->sharingViewModel().state.get().kind, SharingViewModel::ExportState::Kind::idle);
    EXPECT_EQ(&coordinator->sharingViewModel(), &coordinator->sharingViewModel()) << "one export state for the run";

    // The topic on show is the one holding the site node on show.
    EXPECT_FALSE(coordinator->currentBranchForSharing());
    shown = article;
    ASSERT_TRUE(coordinator->currentBranchForSharing());
    EXPECT_EQ(coordinator->currentBranchForSharing()->id, reading);

    // Without a map nothing is shared.
    ShareCoordinator mapless(ShareCoordinator::Parts{nullptr, shown});
    mapless.beginShareBranch(cooking);
    EXPECT_FALSE(mapless.showShareSheet.get());
    EXPECT_FALSE(mapless.currentBranchForSharing());
    EXPECT_EQ(mapless.currentMapName(), "Default");
}

TEST_F(ShareCoordinatorTest, OnlyAddressesARecipientCanOpenGoIntoAShare) {
    const Url page = *Url::parse("https://news.example/a?x=1");
    // A web address goes through unchanged, query included.
    EXPECT_EQ(ShareCoordinator::shareableURL(page), page);
    const Url summary = *Url::parse("ombrel-doc://topic-summary/" + reading.toString());
    // Makes sure the text really is a summary's address; otherwise the refusal below could merely
    // mean that it was malformed.
    ASSERT_TRUE(OmbrelDocURL::parse(summary));
    EXPECT_FALSE(ShareCoordinator::shareableURL(summary));
    EXPECT_FALSE(ShareCoordinator::shareableURL(OmbrelDocURL::agentPageURL(Uuid::random())));
}

// Posts each request, checks that nothing has changed yet, then lets the scheduler run and looks
// at the result. The last part repeats this without tokens.
TEST_F(ShareCoordinatorTest, TheMenusRequestsAreCarriedOutOnTheNextTurnWhileTheTokensLive) {
    tokens = coordinator->observeNotifications();
    EXPECT_EQ(coordinator->currentMapName(), "Default Map");
    shown = article;

    post(notifications::ombrelShareCurrentTopic);
    EXPECT_FALSE(coordinator->showShareSheet.get()) << "not inside the posting call";
    scheduler.runUntilIdle();
    EXPECT_TRUE(coordinator->showShareSheet.get());
    EXPECT_EQ(subjectName(), "Reading");

    // Set back to false, so that the next true can only come from the new request.
    coordinator->showShareSheet = false;
    post(notifications::ombrelShareCurrentMap);
    scheduler.runUntilIdle();
    EXPECT_TRUE(coordinator->showShareSheet.get());
    EXPECT_EQ(subjectName(), "Default Map");

    // Nothing on show: the topic request does nothing.
    coordinator->showShareSheet = false;
    shown = std::nullopt;
    post(notifications::ombrelShareCurrentTopic);
    scheduler.runUntilIdle();
    EXPECT_FALSE(coordinator->showShareSheet.get());

    // The menu's "Open Share File…" (no file given) asks the window for the dialog; a
    // share link that is no address is ignored.
    post(notifications::ombrelOpenShareFile);
    post(notifications::ombrelOpenShareURL, std::string("not an address"));
    // Both requests are still waiting at this point. The run below handles them together, and the
    // bad address must not keep the dialog from being asked for.
    EXPECT_FALSE(coordinator->showOpenShareFilePanel.get());
    scheduler.runUntilIdle();
    EXPECT_TRUE(coordinator->showOpenShareFilePanel.get());

    // With the tokens gone, the same kinds of request that worked above must leave both flags
    // false.
    tokens.clear();
    coordinator->showOpenShareFilePanel = false;
    post(notifications::ombrelOpenShareFile);
    post(notifications::ombrelShareCurrentMap);
    scheduler.runUntilIdle();
    EXPECT_FALSE(coordinator->showOpenShareFilePanel.get());
    EXPECT_FALSE(coordinator->showShareSheet.get());
}

// Writes a real share file, opens it through the notification, and expects the parsed bundle to
// wait as pending, with nothing imported by the test itself.
TEST_F(ShareCoordinatorTest, AShareFileFromOutsideIsReadAndAwaitsTheUsersChoice) {
    tokens = coordinator->observeNotifications();
    // No image loader is given, and the link function returns each address as it is, so the bundle
    // needs neither pictures nor a publishing service.
    const auto bundle = sharing::ShareBundleBuilder::buildTopic(
        byId(*graph, reading), graph->branches(), false, "test", Date::now(),
        sharing::ShareBundleBuilder::ImageLoader{}, [](const Url& url) { return std::optional<Url>(url); });
    const auto file = dir / "Reading.ombrelshare";
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // file is complete before anyone is told to open it.
    std::ofstream(file, std::ios::binary) << sharing::ShareBundleWriter::write(bundle);

    post(notifications::ombrelOpenShareFile, *Url::parse("file://" + file.string()));
    // The bundle arrives through work posted to the scheduler, so a single run could come too
    // early. Each step waits for posted work and then runs it. The loop ends once the bundle is
    // there and gives up after 100 steps, leaving the failure to the ASSERT below.
    for (int step = 0; step < 100 && !coordinator->pendingImportBundle.get(); ++step) {
        scheduler.waitForPosted(5.0);
        scheduler.runUntilIdle();
    }
    ASSERT_TRUE(coordinator->pendingImportBundle.get());
    EXPECT_FALSE(coordinator->showOpenShareFilePanel.get()) << "the file was given: no dialog";
    // The coordinator shows the import coordinator's own pending bundle, not a second one read
    // separately.
    EXPECT_EQ(coordinator->pendingImportBundle.get(), coordinator->importCoordinator().pendingBundle.get());
}


TEST_F(ShareCoordinatorTest, ClosingTheImportSheetLetsTheShareGo) {
    const auto bundle = sharing::ShareBundleBuilder::buildTopic(
        byId(*graph, reading), graph->branches(), false, "test", Date::now(),
        sharing::ShareBundleBuilder::ImageLoader{}, [](const Url& url) { return std::optional<Url>(url); });
    const auto file = dir / "Reading.ombrelshare";
    std::ofstream(file, std::ios::binary) << sharing::ShareBundleWriter::write(bundle);
    // Opens the file through the import coordinator directly, so no observers or tokens are needed
    // here.
    platform::spawn(coordinator->importCoordinator().openBundle(file));
    for (int step = 0; step < 100 && !coordinator->pendingImportBundle.get(); ++step) {
        scheduler.waitForPosted(5.0);
        scheduler.runUntilIdle();
    }
    ASSERT_TRUE(coordinator->pendingImportBundle.get());
    // A weak pointer, so that the test does not keep the share alive itself. The bundle built
    // above is a separate object and does not count.
    std::weak_ptr<const sharing::ShareBundle> held = coordinator->pendingImportBundle.get();
    coordinator->dismissImport();
    // Work already posted may still hold the bundle, so the queue is emptied before the check.
    scheduler.runUntilIdle();
    EXPECT_TRUE(held.expired()) << "the closed sheet's share is still held";
}

