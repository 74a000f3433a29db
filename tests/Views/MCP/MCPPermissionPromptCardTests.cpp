/*
 * Checks with real key presses and pointer clicks that the permission card gives each prompt one
 * answer, and only when the user means it. The test puts its prompts straight into the window's
 * coordinator, without a server or an agent, and the callbacks file the decisions under the
 * prompt's id. The card shows one waiting prompt at a time: answering it brings up the next, and
 * after the last the card goes away.
 */
#include "Views/MCP/MCPPermissionPromptCard.h"

#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "Views/App/RootViewGuiFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace ombrel;
using Decision = MCPPermissionDecision;

namespace {

class MCPPermissionPromptCardTest : public test::RootViewGuiTest {
protected:
    void TearDown() override {
        // The callbacks of waiting prompts write to answers, and the coordinator belongs to the
        // window's model, so the prompts are cancelled while both still exist.
        coordinator().cancelAll();
        RootViewGuiTest::TearDown();
    }
    MCPPermissionPromptCoordinator& coordinator() { return window->model().mcpPermissionCoordinator(); }

    MCPPermissionPromptCoordinator::Prompt ask(std::string client, std::string tool,
                                               std::optional<std::string> target, std::string summary) {
        MCPPermissionPromptCoordinator::Prompt prompt;
        prompt.client = std::move(client);
        prompt.toolName = std::move(tool);
        prompt.humanReadableTarget = std::move(target);
        prompt.argSummary = std::move(summary);
        // The id is copied into the callback, so an answer lands under the right prompt even with
        // several waiting. Decisions are appended, which lets a test notice a second answer to the
        // same prompt.
        coordinator().enqueue(prompt, [this, id = prompt.id](Decision d) { answers[id].push_back(d); });
        return prompt;
    }

    // Searches the widget tree depth first and returns the first card, or null when none is there.
    static views::MCPPermissionPromptCard* findCard(Gtk::Widget& root) {
        if (auto* card = dynamic_cast<views::MCPPermissionPromptCard*>(&root)) return card;
        for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
            if (auto* card = findCard(*child)) return card;
        return nullptr;
    }
    /// The card once it is laid out on screen.
    views::MCPPermissionPromptCard* shownCard() {
        views::MCPPermissionPromptCard* card = nullptr;
        runUntil([&] {
            card = findCard(*window);
            return card && card->allowOnceButton().get_mapped() && card->allowOnceButton().get_width() > 0;
        });
        waitForFrames(1);
        // Looked up again, since the card found above may have been replaced while the frame was
        // drawn.
        return findCard(*window);
    }
    void click(Gtk::Widget& widget) {
        double x = 0, y = 0;
        ASSERT_TRUE(widget.translate_coordinates(*window, widget.get_width() / 2.0, widget.get_height() / 2.0, x, y));
        // xdotool takes whole pixels relative to the window, so the middle is rounded: a widget at
        // 100 that is 81 wide is clicked at 141.
        xdotool("mousemove --window " + xid + " " + std::to_string(std::lround(x)) + " " +
                std::to_string(std::lround(y)) + " click 1");
        ASSERT_TRUE(waitForFrames());
    }

    // Indexing with an id adds an empty list for it, so the checks that the whole map is empty
    // have to come before the first lookup.
    std::map<Uuid, std::vector<Decision>> answers;
};

}  // namespace

// The card approves nothing by default: Return and Enter press no button even when
// "Allow once" has the focus; Escape refuses this call only, and the next prompt
// takes the card; a real click on "Allow once" answers once.
TEST_F(MCPPermissionPromptCardTest, ReturnApprovesNothingEscapeDeniesOnceAndTheNextPromptFollows) {
    openWindow();
    const auto first = ask("cursor", "delete_topic", "the topic \u201cKites\u201d", "{branchId=B-1}");
    const auto second = ask("zed", "pin_page", std::nullopt, "{}");
    auto* card = shownCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->headerText(), "Cursor wants to");
    EXPECT_EQ(card->actionText(), "Delete a topic");
    EXPECT_EQ(card->targetText(), "the topic \u201cKites\u201d");
    EXPECT_EQ(card->summaryText(), "{branchId=B-1}");

    card->allowOnceButton().grab_focus();
    ASSERT_TRUE(runUntil([&] { return card->allowOnceButton().has_focus(); }));
    xdotool("key Return");
    xdotool("key KP_Enter");
    // Give an answer every chance to arrive: it would come on an idle turn after the key.
    ASSERT_TRUE(waitForFrames(3));
    test::drainMainLoop();
    EXPECT_TRUE(answers.empty()) << "Return approved the agent's call";
    EXPECT_EQ(coordinator().pendingPrompts().size(), 2u);
    // A click beside the card, on the scrim, neither answers nor closes it.
    xdotool("mousemove --window " + xid + " 12 " + std::to_string(window->get_height() - 12) + " click 1");
    ASSERT_TRUE(waitForFrames(3));
    test::drainMainLoop();
    EXPECT_TRUE(answers.empty());
    EXPECT_NE(findCard(*window), nullptr);

    xdotool("key Escape");
    ASSERT_TRUE(runUntil([&] { return !answers[first.id].empty(); }));
    EXPECT_EQ(answers[first.id], std::vector<Decision>{Decision::denyOnce});
    // A card alone proves nothing here, as it could still be the first prompt's; the header tells
    // them apart.
    ASSERT_TRUE(runUntil([&] {
        auto* shown = findCard(*window);
        return shown && shown->headerText() == "Zed wants to";
    }));
    card = shownCard();
    // This tool has no phrase of its own, unlike delete_topic above, so the card falls back to the
    // tool's name.
    EXPECT_EQ(card->actionText(), "Run tool: pin_page");
    EXPECT_EQ(card->targetText(), "");
    EXPECT_EQ(card->summaryText(), "") << "an empty summary is left out";

    click(card->allowOnceButton());
    ASSERT_TRUE(runUntil([&] { return !answers[second.id].empty(); }));
    EXPECT_EQ(answers[second.id], std::vector<Decision>{Decision::once});
    EXPECT_TRUE(runUntil([&] { return findCard(*window) == nullptr; }));
}
