#include "App/BrowserWindowModelPagesFixture.h"

#include "App/MapCommands.h"
#include "App/ShareSheetsModel.h"
#include "ViewModels/Sharing/ShareCoordinator.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ombrel::test
