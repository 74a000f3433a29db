/*
 * Puts proposals for reorganising the map into a real window and answers them with mouse clicks on
 * the preview card. A helper coroutine hands a JSON list of operations to the organise flow and
 * stays suspended until the proposal is decided; the decision then lands in a shared optional that
 * the test polls. Topics have to be on the map before the proposal, since operations name them and
 * their sites by text. After the click the tests compare the map, and in the largest case also the
 * database file, the history and the past timeline, with what was asked.
 */
#include "Views/Organise/OrganisePreviewCard.h"

#include "Models/MindmapGraph.h"
#include "ViewModels/Organise/OrganiseFlow.h"
#include "ViewModels/History/NavigationHistory.h"
#include "Views/App/RootViewGuiFixture.h"

#include "Support/ProgramUnderTest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>

using namespace ombrel;
using nlohmann::json;

namespace {

// The helpers look the card up in the widget tree instead of storing it in the fixture, because it
// leaves the tree once a proposal is decided.
class OrganisePreviewCardTest : public test::RootViewGuiTest {
protected:
    // Walks the tree depth first and returns the first card met, or null; a null result is also
    // how the tests see that the card has closed.
    static views::OrganisePreviewCard* findCard(Gtk::Widget& root) {
        if (auto* card = dynamic_cast<views::OrganisePreviewCard*>(&root)) return card;
        for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
            if (auto* card = findCard(*child)) return card;
        return nullptr;
    }
    // Returns null when the tree holds no card, so callers assert on the result before they use
    // it.
    views::OrganisePreviewCard* shownCard() {
        views::OrganisePreviewCard* card = nullptr;
        runUntil([&] {
            card = findCard(*window);
            // A button can be in the tree before layout gives it a size, and a click needs an area
            // to hit.
            return card && card->applyButton().get_mapped() && card->applyButton().get_width() > 0;
        });
        // After one more frame the tree is searched again, so the caller gets the card that is
        // there now.
        waitForFrames(1);
        return findCard(*window);
    }
    // Gives each address a site node of its own with one page, titled with the address. The
    // addresses must parse, as the result is dereferenced unchecked.
    void addTopic(const std::string& name, const std::vector<std::string>& urls) {
        Branch branch(name, viewModel->mindmap()->currentMapId.get(), 0, 0.0);
        for (const auto& url : urls) branch.siteNodes.push_back(SiteNode({Page(*Url::parse(url), url)}));
        viewModel->mindmap()->editBranches([&](std::vector<Branch>& list) { list.push_back(branch); });
    }
    // Returns at once with an empty optional, which is filled when the proposal is decided.
    // Ownership is shared because the coroutine may still be running when the caller has let go of
    // its pointer.
    std::shared_ptr<std::optional<json>> propose(json ops) {
        auto answer = std::make_shared<std::optional<json>>();
        platform::spawn(run(json{{"title", "Tidy the map"}, {"ops", std::move(ops)}}, answer));
        return answer;
    }
    // Takes its parameters by value: they then live in the coroutine frame, whereas references to
    // the caller's locals would dangle after the first suspension.
    platform::Task<void> run(json arguments, std::shared_ptr<std::optional<json>> answer) {
        auto task = viewModel->organise().proposeFromArguments(std::move(arguments), "Claude Desktop", std::nullopt);
        *answer = co_await task;
    }
    // The list can still hold topics that are no longer live, so a match by name alone is not
    // enough.
    bool liveTopic(const std::string& name) {
        const auto& all = viewModel->mindmap()->branches();
        return std::any_of(all.begin(), all.end(), [&](const Branch& b) { return b.isLive() && b.name == name; });
    }
    // Compares whole strings: "1 move" is not found in a text such as "11 moves".
    static bool holds(const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

TEST_F(OrganisePreviewCardTest, AnOutsideAgentsProposalIsReviewedAndAppliedWithThePointer) {
    skipPinHints();
    openWindow();
    addTopic("Travel", {"https://a.example/", "https://b.example/"});
    addTopic("Cooking", {"https://c.example/"});
    // The order counts: "Bees" is created first, so the move after it can name it as its target.
    auto answer = propose({{{"op", "createTopic"}, {"name", "Bees"}},
                           {{"op", "moveSiteNode"}, {"domain", "b.example"}, {"fromTopic", "Travel"}, {"toTopic", "Bees"}},
                           {{"op", "renameTopic"}, {"topic", "Cooking"}, {"name", "Food"}}});
    auto* card = shownCard();
    ASSERT_TRUE(card);
    const auto texts = card->texts();
    EXPECT_TRUE(holds(texts, "Ombrel Organize"));
    EXPECT_TRUE(holds(texts, "Tidy the map"));
    EXPECT_TRUE(holds(texts, "1 new"));
    EXPECT_TRUE(holds(texts, "1 move"));
    EXPECT_TRUE(holds(texts, "Proposed by Claude Desktop"));
    EXPECT_TRUE(holds(texts, "from Travel"));
    screenshot("organise-preview");

    // Return approves nothing.
    xdotool("key --window " + xid + " Return");
    // Gives the key press time to take effect; without the wait the checks below could pass before
    // it was handled.
    waitForFrames();
    EXPECT_TRUE(window->model().organiseCoordinator().pending());
    // Tests whether the optional is empty, not the JSON inside it: no decision has been delivered.
    EXPECT_FALSE(*answer);

    clickOn(card->applyButton());
    // An assertion, because the next line dereferences the optional.
    ASSERT_TRUE(runUntil([&] { return answer->has_value(); }));
    EXPECT_EQ((**answer)["status"], "approved");
    // The card may leave the tree some time after the answer arrives, so its absence is waited
    // for.
    EXPECT_TRUE(runUntil([&] { return findCard(*window) == nullptr; }));
    EXPECT_TRUE(liveTopic("Bees"));
    EXPECT_TRUE(liveTopic("Food"));
}

TEST_F(OrganisePreviewCardTest, RejectLeavesTheMapAsItWas) {
    skipPinHints();
    openWindow();
    addTopic("Travel", {"https://a.example/"});
    addTopic("Cooking", {"https://c.example/"});
    auto answer = propose({{{"op", "renameTopic"}, {"topic", "Cooking"}, {"name", "Food"}}});
    auto* card = shownCard();
    ASSERT_TRUE(card);
    clickOn(card->rejectButton());
    ASSERT_TRUE(runUntil([&] { return answer->has_value(); }));
    EXPECT_EQ((**answer)["status"], "rejected");
    // The two checks belong together: the old name is still live and the proposed one never came
    // into being.
    EXPECT_TRUE(liveTopic("Cooking"));
    EXPECT_FALSE(liveTopic("Food"));
}


TEST_F(OrganisePreviewCardTest, AProposalOfManyMovesShowsItsOverflowAndItsApplyIsKeptFollowedByTheHistoryAndNotByThePast) {
    skipPinHints();
    openWindow();
    std::vector<std::string> travel;
    for (int i = 0; i < 30; ++i) travel.push_back("https://site" + std::to_string(i) + ".example/");
    addTopic("Travel", travel);
    addTopic("Cooking", {"https://c.example/"});
    auto* graph = viewModel->mindmap();
    const auto mapId = graph->currentMapId.get();
    const auto travelAt = std::find_if(graph->branches().begin(), graph->branches().end(),
                                       [](const Branch& b) { return b.name == "Travel"; });
    ASSERT_NE(travelAt, graph->branches().end());
    // A copy, since applying the plan edits the branch list and could invalidate the iterator.
    const Branch travelBefore = *travelAt;
    // A visit of a page that the plan moves, in the history file.
    const SiteNode visitedNode = travelBefore.siteNodes.at(3);
    const Page visitedPage = visitedNode.pages.front();
    viewModel->history().push(visitedPage.url, visitedNode.id, visitedPage.id, false);
    const auto file = database.databasePath();
    // The row must be in the file under the old page id before the plan is applied; the check of
    // the rows at the end then shows an entry that was changed, not one written late.
    ASSERT_TRUE(runUntil([&] {
        return !test::firstColumn(file, "SELECT id FROM navigation_history WHERE page_id = '" +
                                            visitedPage.id.toString() + "'")
                    .empty();
    }));
    // Taken after the topics exist and before the proposal is made, so this moment lies between
    // the two states of the map.
    const Date beforeApply = Date::now();

    // An explicit array, so each push_back below appends one operation object: 1 creation and 30
    // moves, 31 in all.
    json ops = json::array({{{"op", "createTopic"}, {"name", "Bees"}}});
    for (int i = 0; i < 30; ++i)
        ops.push_back({{"op", "moveSiteNode"},
                       {"domain", "site" + std::to_string(i) + ".example"},
                       {"fromTopic", "Travel"},
                       {"toTopic", "Bees"}});
    auto answer = propose(std::move(ops));
    auto* card = shownCard();
    ASSERT_TRUE(card);
    // 25 moves of the group are listed, the rest counted.
    EXPECT_TRUE(holds(card->texts(), "\u2026and 5 more")) << ::testing::PrintToString(card->texts());
    screenshot("organise-preview-overflow");
    clickOn(card->applyButton());
    ASSERT_TRUE(runUntil([&] { return answer->has_value(); }));
    ASSERT_EQ((**answer)["status"], "approved") << answer->value().dump();
    ASSERT_TRUE(runUntil([&] { return findCard(*window) == nullptr; }));
    waitForFrames();
    screenshot("organise-applied");

    // The map now: the moved sites in "Bees", and the page's copy there.
    std::optional<std::pair<Uuid, Uuid>> copy;  // site node, page
    int beesSites = 0;
    for (const auto& b : graph->branches()) {
        // Names are not unique across maps or deleted topics, so all three conditions are needed
        // to pick the new topic.
        if (!b.isLive() || b.mapId != mapId || b.name != "Bees") continue;
        for (const auto& n : b.siteNodes) {
            if (n.deletedAt) continue;
            ++beesSites;
            for (const auto& p : n.pages)
                if (!p.deletedAt && p.url == visitedPage.url) copy = {n.id, p.id};
        }
    }
    EXPECT_EQ(beesSites, 30);
    ASSERT_TRUE(copy);
    // And in the file.
    EXPECT_TRUE(runUntil([&] {
        // COUNT(*) yields a row even when nothing matches, so at(0) is valid on each poll. The
        // value comes back as text, hence the comparison with "30".
        return test::firstColumn(file, "SELECT COUNT(*) FROM site_nodes s JOIN branches b ON s.branch_id = b.id WHERE "
                                       "b.name = 'Bees' AND b.deleted_at IS NULL AND s.deleted_at IS NULL")
                   .at(0) == "30";
    }));
    // The history follows the page to its copy: Back and Forward land on it.
    const auto current = viewModel->history().currentEntry();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->siteNodeId, copy->first);
    EXPECT_EQ(current->pageId, copy->second);
    std::vector<std::vector<std::string>> rows;
    EXPECT_TRUE(runUntil([&] {
        // Declared outside the lambda, rows keeps the last read for the failure message. Exactly
        // one row may carry the address: the entry was redirected, with no second one beside it.
        rows = test::queryRows(file, "SELECT page_id, site_node_id FROM navigation_history WHERE url = '" +
                                         visitedPage.url.absoluteString() + "'");
        return rows.size() == 1 && rows[0].size() == 2 && rows[0][0] == copy->second.toString() &&
               rows[0][1] == copy->first.toString();
    })) << ::testing::PrintToString(rows);
    // The timeline before the apply still shows the map as it was.
    std::set<std::string> past;
    // Comparing the whole set also proves that "Bees" is absent from the past.
    for (const auto& b : graph->branchesAt(beforeApply))
        if (b.mapId == mapId) past.insert(b.name);
    EXPECT_EQ(past, (std::set<std::string>{"Travel", "Cooking"}));
    // All 30 sites moved away, and the emptied topic does not stay live.
    EXPECT_FALSE(liveTopic("Travel"));
}

}  // namespace
