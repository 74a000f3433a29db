// The topics' suggestions as the view model wires them: they read its map, AI backend,
// database and search provider, and the topic upkeep's requests for refreshes reach them.

#include "BrowserViewModelNamingFixture.h"
#include "ViewModels/Suggestions/TopicSuggestions.h"

#include <chrono>

using namespace ombrel;

namespace {

class BrowserViewModelSuggestions : public test::BrowserViewModelNamingTest {};

}  // namespace

TEST_F(BrowserViewModelSuggestions, TheyReadTheViewModelsMapBackendDatabaseAndSearchProvider) {
    auto& vm = launch();
    const auto node = addSiteNode("Reading", {"https://www.news.test/today"});
    const auto branchId = vm.findBranchContaining(node.id)->id;
    EXPECT_FALSE(vm.suggestions().suggestionInputs(branchId, std::nullopt, {})) << "no AI backend: nothing to ask";
    EXPECT_FALSE(vm.suggestions().chatSuggestionsAvailable());

    launchWithBackend();
    settings->defaultSearchProvider.set(SearchProvider::bing);
    auto& suggestions = viewModel->suggestions();
    const auto inputs = suggestions.suggestionInputs(branchId, std::nullopt, {});
    ASSERT_TRUE(inputs);
    EXPECT_EQ(inputs->name, "Reading");
    EXPECT_EQ(inputs->backend, viewModel->aiBackendSelector().current());
    EXPECT_EQ(inputs->provider, SearchProvider::bing);
    EXPECT_TRUE(suggestions.chatSuggestionsAvailable()) << "Claude runs the agent loop";

    // The rows served come from the view model's database.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    auto st = database->prepare(
        "INSERT INTO topic_suggestions (id, branch_id, kind, url, registrable_domain, title, added_at) "
        "VALUES ('row', ?, 'site', 'https://other.test/', 'other.test', 'Other', ?)");
    st.bind(branchId).bind(static_cast<long long>(now));
    st.stepWrite();
    int refreshes = 0;
    suggestions.refreshSuggestions = [&](const Uuid&, const std::optional<Uuid>&, bool) { ++refreshes; };
    auto suggesting = suggestions.suggestNextSites(branchId, std::nullopt, false);
    const auto served = test::awaitTask(scheduler, std::move(suggesting));
    ASSERT_TRUE(served.value);
    ASSERT_EQ(served.value->size(), 1u);
    EXPECT_EQ(served.value->front().title, "Other");
    EXPECT_EQ(refreshes, 0) << "a fresh row asks for no refresh";
}

TEST_F(BrowserViewModelSuggestions, ANewSummaryInTheTopicAsksForAChatRefreshThirtySecondsLater) {
    launchWithBackend();
    const auto node = addSiteNode("Climbing", {"https://www.climbing.org/gear"});
    const auto branchId = viewModel->findBranchContaining(node.id)->id;
    std::vector<std::tuple<Uuid, bool, double>> chatAsks;
    viewModel->suggestions().refreshChatSuggestions = [&](const Uuid& id, bool bypass, double debounce) {
        chatAsks.emplace_back(id, bypass, debounce);
    };
    std::vector<std::tuple<Uuid, std::optional<Uuid>, bool>> siteAsks;
    viewModel->suggestions().refreshSuggestions = [&](const Uuid& id, const std::optional<Uuid>& subtopicId,
                                                      bool force) { siteAsks.emplace_back(id, subtopicId, force); };
    viewModel->topicUpkeep().propagateSummaryFromSiteNode(node.id, branchId, false, true);
    EXPECT_EQ(chatAsks, (std::vector<std::tuple<Uuid, bool, double>>{{branchId, false, 30.0}}));
    EXPECT_EQ(siteAsks, (std::vector<std::tuple<Uuid, std::optional<Uuid>, bool>>{{branchId, std::nullopt, false}}));
}
