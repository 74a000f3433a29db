/*
 * Checks that a typed web address is matched against filed branches by the title of the page
 * behind it. A local HTTP server stands in for the site, and the test moves the scheduler's clock
 * by hand, so the pause after typing ends only when the test says so.
 */
#include "BrowserViewModelFixture.h"

#include "Services/URLMetadataService.h"
#include "Support/AwaitTask.h"
#include "Support/LocalHttpServer.h"
#include "ViewModels/Filing/SemanticMatcher.h"

using namespace ombrel;

namespace {

class BrowserViewModelSemanticMatch : public test::BrowserViewModelTest {
protected:
    void TearDown() override {
        // The cache sits in a shared service and would outlast this test, so it is emptied before
        // the fixture goes down.
        URLMetadataService::shared().clearCache();
        test::BrowserViewModelTest::TearDown();
    }
};

}  // namespace

TEST_F(BrowserViewModelSemanticMatch, ATypedAddressIsMatchedByItsPagesTitleFetchedOnceTheUserStopsTyping) {
    launch();
    addSiteNode("Bouldering", {"https://boulders.example/"});
    addSiteNode("Cooking", {"https://food.example/"});
    test::LocalHttpServer site([](const test::LocalHttpServer::Request&) {
        test::LocalHttpServer::Response response;
        response.body = "<html><head><title>Bouldering guide</title></head></html>";
        return response;
    });

    // Typed on: the first address is overtaken before its pause ends and fetches nothing.
    std::vector<std::optional<std::vector<search::SemanticMatch>>> results(2);
    const std::string typed[] = {site.url("/guide"), site.url("/guides")};
    // The lambda captures nothing and takes everything as parameters: its closure dies with this
    // statement, while parameters live on in the coroutine's frame. The results vector has its
    // full size beforehand, so the references into it stay valid.
    for (int i = 0; i < 2; ++i)
        platform::spawn([](BrowserViewModel& vm, std::string query,
                           std::optional<std::vector<search::SemanticMatch>>& out) -> platform::Task<void> {
            auto finding = vm.semanticMatcher().findSemanticMatches(std::move(query), 2);
            out = co_await finding;
        }(*viewModel, typed[i], results[i]));
    scheduler.runUntilIdle();
    EXPECT_TRUE(site.requests().empty()) << "nothing is fetched while the user types";
    scheduler.advance(SemanticMatcher::kTypedAddressFetchDelay);
    test::runMainUntil(scheduler, [&] { return results[0] && results[1]; });

    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/guides");
    EXPECT_NE(requests[0].headers.at("user-agent").find("Safari"), std::string::npos);
    // The overtaken search still completes, with an empty list rather than no value.
    EXPECT_TRUE(results[0]->empty()) << "the host's words alone match nothing";
    ASSERT_EQ(results[1]->size(), 1u);
    EXPECT_EQ(results[1]->front().branchName, "Bouldering");

    // An address that is not complete yet is never fetched.
    auto partial = viewModel->semanticMatcher().findSemanticMatches("bouldering.c", 2);
    const auto found = test::awaitTask(scheduler, std::move(partial));
    ASSERT_TRUE(found.value);
    EXPECT_EQ(site.requests().size(), 1u);
}
