#include "App/Chat/ChatOrganiseReview.h"
#include "MCP/MCPSession.h"
#include "Services/Organise/OrganiseApprovalCoordinator.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace ombrel;

namespace {

class ChatOrganiseReviewTest : public test::MainSchedulerTest {
protected:
    // A proposal still waiting is answered, so the request that waits for it ends.
    void TearDown() override {
        coordinator.resolve(OrganiseVerdict::cancelled);
        MainSchedulerTest::TearDown();
    }

    /// A proposal from `client`, made in `conversation`, waits for review.
    void propose(std::string client, std::optional<Uuid> conversation) {
        platform::spawn([](OrganiseApprovalCoordinator& coordinator, std::string client, std::optional<Uuid> conversation,
                           std::vector<OrganiseVerdict>& verdicts) -> platform::Task<void> {
            OrganiseApprovalCoordinator::Pending pending;
            pending.client = std::move(client);
            pending.conversationId = conversation;
            auto asked = coordinator.requestApproval(std::move(pending));
            verdicts.push_back(co_await asked);
        }(coordinator, std::move(client), conversation, verdicts));
        scheduler.runUntilIdle();
    }

    OrganiseApprovalCoordinator coordinator;
    app::ChatOrganiseReview review{coordinator};
    std::vector<OrganiseVerdict> verdicts;
    const Uuid conversation = Uuid::random();
    const std::string agent = MCPSession::kApplicationAgentClient;
};

// A conversation says a proposal waits only for the in-app agent's proposal made in it:
// never for another conversation's, one of no conversation, or an outside client's.
TEST_F(ChatOrganiseReviewTest, AConversationSaysOnlyItsOwnAgentProposalWaits) {
    EXPECT_FALSE(review.waitsIn(conversation));
    propose("claude-desktop", conversation);
    EXPECT_FALSE(review.waitsIn(conversation)) << "an outside client's proposal";
    coordinator.cancelPending(conversation);
    scheduler.runUntilIdle();

    propose(agent, std::nullopt);
    EXPECT_FALSE(review.waitsIn(conversation)) << "a proposal of no conversation";
    coordinator.resolve(OrganiseVerdict::rejected);
    scheduler.runUntilIdle();

    propose(agent, Uuid::random());
    EXPECT_FALSE(review.waitsIn(conversation)) << "another conversation's proposal";
    coordinator.resolve(OrganiseVerdict::rejected);
    scheduler.runUntilIdle();

    propose(agent, conversation);
    EXPECT_TRUE(review.waitsIn(conversation));
}

// The conversation hears of every change of the waiting proposal, its end included.
TEST_F(ChatOrganiseReviewTest, TheConversationHearsTheProposalComeAndGo) {
    int changes = 0;
    auto connection = review.changed().connect([&] { ++changes; });
    propose(agent, conversation);
    EXPECT_EQ(changes, 1);
    coordinator.resolve(OrganiseVerdict::approved);
    scheduler.runUntilIdle();
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(review.waitsIn(conversation));
    EXPECT_EQ(verdicts, std::vector<OrganiseVerdict>{OrganiseVerdict::approved});
}

}  // namespace
