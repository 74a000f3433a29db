// The page tools on the real view model: navigation through its own load path (a probe,
// filed into the map), its loading state as the settle test, its topics, its page pane.

#include "../BrowserViewModelFixture.h"

#include "Services/Agent/PageToolExecutor.h"
#include "Support/AwaitTask.h"
#include "ViewModels/Agent/PageToolTargetAdapter.h"

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

class PageToolTargetAdapterTest : public BrowserViewModelTest {
protected:
    test::FakeWebView* probe() { return static_cast<test::FakeWebView*>(viewModel->probeWebView.get().get()); }
    AgentToolResult run(PageToolExecutor& tools, const std::string& tool, json input = json::object()) {
        auto outcome = test::awaitTask(scheduler, tools.execute({"c", tool, std::move(input)}));
        return outcome.value.value_or(AgentToolResult{"", "no result", true});
    }
};

}  // namespace

TEST_F(PageToolTargetAdapterTest, NavigatesThroughTheBrowsersLoadPathAndSettlesWhenItIsFiled) {
    auto& vm = launch();
    auto target = std::make_shared<PageToolTargetAdapter>(PageToolTargetAdapter::Parts{
        vm.webViewRegistry(), [&vm] { return vm.mindmapContents(); }, vm.isLoadingPage, vm.probeWebView,
        vm.historyNavigator(), vm.loader()});
    PageToolExecutor tools(target, nullptr, std::nullopt);
    EXPECT_FALSE(target->activeWebView());
    EXPECT_EQ(run(tools, "page_snapshot").content,
              "Invalid agent response: No page is open — use open_page or page_navigate first.");

    EXPECT_FALSE(run(tools, "page_navigate", {{"url", "https://www.first.test/"}}).isError);
    EXPECT_FALSE(vm.probeWebView.get()) << "the load starts after the tool's answer";
    scheduler.runUntilIdle();
    auto* view = probe();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->loadedUrls, std::vector<std::string>{"https://www.first.test/"});
    EXPECT_TRUE(target->isBusy());

    // The settle waits while the probe is out, and answers once the page is filed.
    auto outcome = std::make_shared<test::TaskOutcome<AgentToolResult>>();
    auto done = std::make_shared<bool>(false);
    platform::spawn(test::detail::driveTask(tools.execute({"s", "page_await_settle", json::object()}), outcome, done));
    scheduler.runUntilIdle();
    scheduler.advance(1.0);
    EXPECT_FALSE(*done);
    view->scriptResult = "5:100";
    view->setTitle("First");
    view->finishLoad(*Url::parse("https://www.first.test/"));
    for (int i = 0; i < 20 && !*done; ++i) {
        scheduler.advance(0.1);
        scheduler.runUntilIdle();
    }
    ASSERT_TRUE(*done);
    EXPECT_NE(outcome->value->content.find("\"settled\":true"), std::string::npos) << outcome->value->content;
    EXPECT_FALSE(target->isBusy());
    ASSERT_TRUE(vm.currentSiteNode.get());
    EXPECT_EQ(target->activeWebView().get(), view) << "the filed page is the one the tools act on";

    // A topic by id: only a live one, and the page is filed inside it.
    const SiteNode docs = addSiteNode("Docs", {"https://docs.test/a"});
    const auto topicId = vm.findBranchContaining(docs.id)->id;
    EXPECT_TRUE(target->hasLiveTopic(topicId));
    EXPECT_FALSE(target->hasLiveTopic(Uuid::random()));
    EXPECT_FALSE(
        run(tools, "page_navigate", {{"url", "https://docs.test/b"}, {"topicId", topicId.toString()}}).isError);
    scheduler.runUntilIdle();
    ASSERT_TRUE(probe());
    EXPECT_EQ(probe()->loadedUrls, std::vector<std::string>{"https://docs.test/b"});
    EXPECT_EQ(run(tools, "page_back").content, "Nothing to go back to.");
}
