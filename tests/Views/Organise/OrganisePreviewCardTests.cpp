#include "Views/Organise/OrganisePreviewCard.h"

#include "Models/MindmapGraph.h"
#include "ViewModels/Organise/OrganiseFlow.h"
#include "Views/App/RootViewGuiFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

using namespace ombrel;
using nlohmann::json;

namespace {

class OrganisePreviewCardTest : public test::RootViewGuiTest {
protected:
    static views::OrganisePreviewCard* findCard(Gtk::Widget& root) {
        if (auto* card = dynamic_cast<views::OrganisePreviewCard*>(&root)) return card;
        for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
            if (auto* card = findCard(*child)) return card;
        return nullptr;
    }
    views::OrganisePreviewCard* shownCard() {
        views::OrganisePreviewCard* card = nullptr;
        runUntil([&] {
            card = findCard(*window);
            return card && card->applyButton().get_mapped() && card->applyButton().get_width() > 0;
        });
        waitForFrames(1);
        return findCard(*window);
    }
    void addTopic(const std::string& name, const std::vector<std::string>& urls) {
        Branch branch(name, viewModel->mindmap()->currentMapId.get(), 0, 0.0);
        for (const auto& url : urls) branch.siteNodes.push_back(SiteNode({Page(*Url::parse(url), url)}));
        viewModel->mindmap()->editBranches([&](std::vector<Branch>& list) { list.push_back(branch); });
    }
    std::shared_ptr<std::optional<json>> propose(json ops) {
        auto answer = std::make_shared<std::optional<json>>();
        platform::spawn(run(json{{"title", "Tidy the map"}, {"ops", std::move(ops)}}, answer));
        return answer;
    }
    platform::Task<void> run(json arguments, std::shared_ptr<std::optional<json>> answer) {
        auto task = viewModel->organise().proposeFromArguments(std::move(arguments), "Claude Desktop", std::nullopt);
        *answer = co_await task;
    }
    bool liveTopic(const std::string& name) {
        const auto& all = viewModel->mindmap()->branches();
        return std::any_of(all.begin(), all.end(), [&](const Branch& b) { return b.isLive() && b.name == name; });
    }
    static bool holds(const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

TEST_F(OrganisePreviewCardTest, AnOutsideAgentsProposalIsReviewedAndAppliedWithThePointer) {
    skipPinHints();
    openWindow();
    addTopic("Travel", {"https://a.example/", "https://b.example/"});
    addTopic("Cooking", {"https://c.example/"});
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
    waitForFrames();
    EXPECT_TRUE(window->model().organiseCoordinator().pending());
    EXPECT_FALSE(*answer);

    clickOn(card->applyButton());
    ASSERT_TRUE(runUntil([&] { return answer->has_value(); }));
    EXPECT_EQ((**answer)["status"], "approved");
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
    EXPECT_TRUE(liveTopic("Cooking"));
    EXPECT_FALSE(liveTopic("Food"));
}

}  // namespace
