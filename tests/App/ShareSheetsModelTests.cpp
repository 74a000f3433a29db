#include "App/BrowserWindowModelPagesFixture.h"

#include "App/MapCommands.h"
#include "App/MapPickerEntries.h"
#include "App/ShareSheetsModel.h"
#include "Sharing/ShareBundleBuilder.h"
#include "Sharing/ShareBundleWriter.h"
#include "Platform/NotificationCenter.h"
#include "Support/AwaitTask.h"
#include "ViewModels/Sharing/ShareCoordinator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace ombrel::test {
namespace {

/// The share sheets as the window sees them, over a real view model and window model.
class ShareSheetsModelTest : public BrowserWindowModelPagesTest {
protected:
    void TearDown() override {
        for (auto& connection : connections) connection.disconnect();
        BrowserWindowModelPagesTest::TearDown();
    }
    /// Writes a share file of the topic holding `node` and opens it as the window's open
    /// dialog would; answers the share once it waits for the user.
    std::shared_ptr<const sharing::ShareBundle> openShareOf(const SiteNode& node, const std::string& name) {
        auto branch = *viewModel->findBranchContaining(node.id);
        branch.name = name;
        const auto bundle = sharing::ShareBundleBuilder::buildTopic(
            branch, graph().branches(), false, "test", Date::now(), sharing::ShareBundleBuilder::ImageLoader{},
            [](const Url& url) { return std::optional<Url>(url); });
        const auto file = dir / (name + ".ombrelshare");
        std::ofstream(file, std::ios::binary) << sharing::ShareBundleWriter::write(bundle);
        std::shared_ptr<const sharing::ShareBundle> pending;
        connections.push_back(root->sharing().onPendingImport(
            [&pending](const std::shared_ptr<const sharing::ShareBundle>& shown) { pending = shown; }));
        platform::spawn(root->sharing().openShareFile(file));
        for (int step = 0; step < 100 && !pending; ++step) {
            scheduler.waitForPosted(5.0);
            settle();
        }
        connections.back().disconnect();
        return pending;
    }

    std::vector<sigc::connection> connections;
};

// Sharing a topic from the map asks for the export sheet, whose state holds the topic;
// the sheet's close lets it go.
TEST_F(ShareSheetsModelTest, TheExportSheetIsAskedForWithTheTopicAndLetGoWhenItCloses) {
    auto& sheets = root->sharing();
    std::vector<bool> asked;
    connections.push_back(sheets.onExportSheetAsked([&](bool shown) { asked.push_back(shown); }));
    const SiteNode node = addNode({page("https://kites.example/stunt", 0)});
    const auto branch = viewModel->findBranchContaining(node.id);
    ASSERT_TRUE(branch);

    root->mapCommands().shareTopic(branch->id);
    settle();
    EXPECT_EQ(asked, std::vector<bool>{true});
    const auto& subject = sheets.exportModel().subject.get();
    ASSERT_TRUE(subject && std::holds_alternative<Branch>(*subject));
    EXPECT_EQ(std::get<Branch>(*subject).id, branch->id);

    sheets.exportSheetClosed();
    settle();
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
    EXPECT_FALSE(viewModel->sharing().showShareSheet.get());
}

// What the export sheet shows follows the export: its title names the topic, each
// stage of the export and the size estimate come through, the mode is chosen and an
// error is dismissed back to idle.
TEST_F(ShareSheetsModelTest, TheExportSheetShowsTheExportAsItGoes) {
    auto& model = root->sharing().exportModel();
    EXPECT_EQ(model.shown().title, "Share");
    EXPECT_FALSE(model.shown().hasSubject);
    int followed = 0;
    for (auto& connection : model.followShown([&] { ++followed; })) connections.push_back(connection);
    const SiteNode node = addNode({page("https://kites.example/stunt", 0)});
    const auto branch = viewModel->findBranchContaining(node.id);
    ASSERT_TRUE(branch);
    root->mapCommands().shareTopic(branch->id);
    settle();
    EXPECT_GT(followed, 0);
    EXPECT_TRUE(model.shown().hasSubject);
    EXPECT_EQ(model.shown().title, "Share \"" + app::ShareExportModel::subjectName(*model.subject.get()) + "\"");
    EXPECT_EQ(model.proposedFileName(), app::ShareExportModel::proposedFileName(model.subject.get()));

    struct Case {
        sharing::ShareExportState::Kind kind;
        app::ShareExportShown::Stage stage;
    };
    const Case cases[] = {
        {sharing::ShareExportState::Kind::working, app::ShareExportShown::Stage::working},
        {sharing::ShareExportState::Kind::confirm, app::ShareExportShown::Stage::confirm},
        {sharing::ShareExportState::Kind::success, app::ShareExportShown::Stage::success},
        {sharing::ShareExportState::Kind::error, app::ShareExportShown::Stage::error},
    };
    for (const auto& c : cases) {
        model.state.set({c.kind, "", "what happened"});
        EXPECT_EQ(model.shown().stage, c.stage);
        EXPECT_EQ(model.shown().message, "what happened");
    }
    model.dismissError();
    EXPECT_EQ(model.state.get().kind, sharing::ShareExportState::Kind::idle);
    EXPECT_EQ(model.shown().stage, app::ShareExportShown::Stage::idle);

    model.chooseFileMode(true);
    EXPECT_EQ(model.mode.get(), sharing::ShareMode::file);
    EXPECT_TRUE(model.shown().fileMode);
    model.estimate.set(sharing::ShareSizeEstimate{3 * 1'048'576 + 104'858, 12 * 1024});
    EXPECT_EQ(model.shown().sizeText, "With images: ~3.1 MB \u00b7 Text-only: ~12 KB");
    model.estimate.set(std::nullopt);
    EXPECT_EQ(model.shown().sizeText, "Working out the size\u2026");
    model.chooseFileMode(false);
    EXPECT_EQ(model.mode.get(), sharing::ShareMode::link);
}

// The map picker's "Share Map..." asks for the export sheet with the map on show; the
// picker's other entries do not.
TEST_F(ShareSheetsModelTest, ThePickersShareMapEntryAsksForTheExportSheetOfTheMapOnShow) {
    auto& sheets = root->sharing();
    std::vector<bool> asked;
    connections.push_back(sheets.onExportSheetAsked([&](bool shown) { asked.push_back(shown); }));
    addNode({page("https://kites.example/delta", 0)});
    auto& center = platform::NotificationCenter::defaultCenter();

    app::map_picker::postMapAction(center, app::map_picker::EntryKind::organise);
    app::map_picker::postMapAction(center, app::map_picker::EntryKind::separator);
    settle();
    EXPECT_TRUE(asked.empty());

    app::map_picker::postMapAction(center, app::map_picker::EntryKind::shareMap);
    settle();
    EXPECT_EQ(asked, std::vector<bool>{true});
    const auto& subject = sheets.exportModel().subject.get();
    ASSERT_TRUE(subject && std::holds_alternative<Map>(*subject));
    EXPECT_EQ(std::get<Map>(*subject).id, graph().currentMapId.get());
}

// Each request for the open dialog of share files is heard once and taken down before
// the dialog shows, so the next request is heard again.
TEST_F(ShareSheetsModelTest, EachRequestForTheShareFileDialogIsHeardOnceAndTakenDown) {
    auto& sheets = root->sharing();
    int asked = 0;
    bool raisedWhileAsked = true;
    connections.push_back(sheets.onOpenShareFileAsked([&] {
        ++asked;
        raisedWhileAsked = viewModel->sharing().showOpenShareFilePanel.get();
    }));

    viewModel->sharing().showOpenShareFilePanel = true;
    settle();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(raisedWhileAsked);
    EXPECT_FALSE(viewModel->sharing().showOpenShareFilePanel.get());

    viewModel->sharing().showOpenShareFilePanel = true;
    settle();
    EXPECT_EQ(asked, 2);
}

// A share file opened from the dialog waits for the user; the import sheet's card names
// the topic, the map on show and a new map, and importing into a new map stores the
// topic there and shows it.
TEST_F(ShareSheetsModelTest, AnOpenedShareFileIsShownOnTheCardAndImportedIntoANewMap) {
    const SiteNode node = addNode({page("https://kites.example/stunt", 0)});
    const std::string onShow = root->sharing().currentMapName();
    const auto bundle = openShareOf(node, "Kite Notes");
    ASSERT_TRUE(bundle);

    const app::ShareImportCard card = root->sharing().importCard(*bundle);
    EXPECT_TRUE(card.topic);
    EXPECT_NE(card.title.find("Kite Notes"), std::string::npos) << card.title;
    EXPECT_NE(card.subtitle.find("A topic with 1 page"), std::string::npos) << card.subtitle;
    EXPECT_NE(card.currentMapChoice.find(onShow), std::string::npos) << card.currentMapChoice;
    EXPECT_NE(card.newMapChoice.find("Kite Notes"), std::string::npos) << card.newMapChoice;
    EXPECT_TRUE(card.mapNote.empty());

    const std::size_t mapsBefore = graph().maps.get().size();
    const auto outcome = awaitTask(scheduler, root->sharing().runImport(bundle, true));
    ASSERT_TRUE(outcome.value.value_or(false));
    const auto& maps = graph().maps.get();
    ASSERT_EQ(maps.size(), mapsBefore + 1);
    EXPECT_EQ(maps.back().name, "Kite Notes");
    EXPECT_EQ(graph().currentMapId.get(), maps.back().id);
    EXPECT_EQ(graph().branches().back().mapId, maps.back().id);
}

// A topic imported without asking for a new map goes into the map on show.
TEST_F(ShareSheetsModelTest, AnOpenedTopicShareGoesIntoTheMapOnShowUnlessANewMapIsChosen) {
    const SiteNode node = addNode({page("https://kites.example/box", 0)});
    const auto bundle = openShareOf(node, "Box Kites");
    ASSERT_TRUE(bundle);
    const std::int64_t onShow = graph().currentMapId.get();
    const std::size_t mapsBefore = graph().maps.get().size();
    const std::size_t topicsBefore = graph().branches().size();

    const auto outcome = awaitTask(scheduler, root->sharing().runImport(bundle, false));
    ASSERT_TRUE(outcome.value.value_or(false));
    EXPECT_EQ(graph().maps.get().size(), mapsBefore);
    EXPECT_EQ(graph().currentMapId.get(), onShow);
    ASSERT_EQ(graph().branches().size(), topicsBefore + 1);
    EXPECT_EQ(graph().branches().back().name, "Box Kites");
    EXPECT_EQ(graph().branches().back().mapId, onShow);
}

}  // namespace
}  // namespace ombrel::test
