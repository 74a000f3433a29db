// The graph adapter's page searches and picture reads run on the shared page-search
// worker holding the view model's database and picture store by address: none may still
// be waiting there once the adapter is gone.

#include "Platform/SerialWorker.h"
#include "Platform/Task.h"
#include "Services/Search/PageSearchWorker.h"
#include "Services/ThumbnailService.h"
#include "Support/HeldWorker.h"
#include "ViewModels/BrowserViewModelFixture.h"
#include "ViewModels/MCP/MCPGraphAdapter.h"

namespace ombrel::test {
namespace {

class MCPGraphAdapterLifetime : public BrowserViewModelTest {
protected:
    void SetUp() override {
        BrowserViewModelTest::SetUp();
        pictures = std::make_unique<ThumbnailService>(dir / "pictures");
        ThumbnailService::setSharedForTesting(pictures.get());
        launch();
    }
    void TearDown() override {
        BrowserViewModelTest::TearDown();
        pictures->waitForBackgroundWork();
        ThumbnailService::setSharedForTesting(nullptr);
        pictures.reset();
    }
    std::unique_ptr<ThumbnailService> pictures;
};

TEST_F(MCPGraphAdapterLifetime, TheSearchesAndPictureReadsItQueuedHaveRunOnceTheViewModelIsGone) {
    addSiteNode("Kites", {"https://kites.example/stunt"});
    HeldWorker worker(search::pageSearchWorker());
    auto adapter = viewModel->mcpGraph().get();
    // A tool's calls, as the agent makes them; their answers come after the view model went.
    platform::spawn([adapter]() -> platform::Task<void> {
        auto searching = adapter->searchPages("stunt", SearchMode::fts, std::nullopt, 20);
        co_await searching;
    });
    platform::spawn([adapter]() -> platform::Task<void> {
        auto reading = adapter->pageImage(*Url::parse("https://kites.example/stunt"));
        co_await reading;
    });
    // The database and the picture store go after the view model.
    EXPECT_TRUE(worker.ranBy([&] { viewModel.reset(); }))
        << "the page-search worker still held the adapter's reads after the view model went";
}

}  // namespace
}  // namespace ombrel::test
