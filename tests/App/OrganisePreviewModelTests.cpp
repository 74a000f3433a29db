/*
 * Checks how a proposed reorganisation becomes the text and rows of its preview card. Two tests
 * build a diff by hand and pass its parts straight to the model. The last one sends a proposal
 * through the approval coordinator, where a coroutine waits for the verdict, and reads the card
 * while it is waiting and again after it is resolved. Running the scheduler until idle is what
 * moves that coroutine on.
 */
#include "App/OrganisePreviewModel.h"
#include "Models/TopicNameFormatter.h"
#include "Platform/Task.h"
#include "Services/Organise/OrganiseApprovalCoordinator.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

using app::OrganisePreviewModel;

// Leaves fromApplicationAgent at its default, which the tests count on to mean an outside client,
// named on the card.
OrganiseApprovalCoordinator::Pending pendingWith(OrganiseDiff diff) {
    OrganiseApprovalCoordinator::Pending pending;
    pending.client = "Claude Desktop";
    pending.proposal.title = "Tidy the map";
    pending.diff = std::move(diff);
    return pending;
}

/// The card of a waiting proposal, as the coordinator holds it.
OrganisePreviewModel previewOf(const OrganiseApprovalCoordinator::Pending& pending, std::size_t paletteSize) {
    // No client name means no "Proposed by" line, so an application agent's proposal drops its
    // client even when one is set.
    const auto client = pending.fromApplicationAgent ? std::nullopt : std::optional<std::string>(pending.client);
    return OrganisePreviewModel::of(pending.proposal.title, pending.diff, pending.topicColorIndices, client,
                                    paletteSize);
}

TEST(OrganisePreviewModelTest, ChipsSectionsAndAnnotationsFollowTheDiff) {
    OrganiseDiff diff;
    const Uuid a = Uuid::random();
    // The leading spaces are deliberate: the card has to show the normalized name, not the
    // proposed text.
    diff.topicChanges = {OrganiseDiff::Created{"New", std::nullopt}, OrganiseDiff::RenamedOnly{a, "old", "  travel plans"},
                         OrganiseDiff::Rebuilt{"Mixed", std::nullopt}};
    diff.topicAnnotations["New"] = {1, {}};
    diff.topicAnnotations["Mixed"] = {0, {"A", "B", "C", "D"}};
    diff.dissolvedNames = {"Gone"};
    auto pending = pendingWith(diff);
    // Colours are keyed by topic name, and a rename is keyed by its old name. With a palette of 5,
    // index 2 is valid while 9 is dropped.
    pending.topicColorIndices = {{"New", 2}, {"Mixed", 9}, {"old", 1}};
    const auto model = previewOf(pending, 5);
    EXPECT_EQ(model.chips, (std::vector<std::string>{"1 new", "1 renamed", "1 reorganized", "1 dissolved"}));
    // New, rebuilt and dissolved topics each get a section. The rename has a chip but is listed in
    // model.renames instead.
    ASSERT_EQ(model.topicSections.size(), 3u);
    EXPECT_EQ(model.topicSections[0].title, "New topics");
    EXPECT_EQ(model.topicSections[0].topics[0].annotation, "1 site");
    EXPECT_EQ(model.topicSections[0].topics[0].colorIndex, 2);
    // Only the first three source names are written out; the fourth, D, becomes the ellipsis.
    EXPECT_EQ(model.topicSections[1].topics[0].annotation, "0 sites \xC2\xB7 from A, B, C, \xE2\x80\xA6");
    EXPECT_FALSE(model.topicSections[1].topics[0].colorIndex);  // beyond the palette
    EXPECT_EQ(model.topicSections[2].title, "Dissolved into others");
    ASSERT_EQ(model.renames.size(), 1u);
    EXPECT_EQ(model.renames[0].newName, TopicNameFormatter::normalize("  travel plans"));  // as it will be stored
    EXPECT_EQ(model.renames[0].colorIndex, 1);  // the old name's colour
    EXPECT_EQ(model.proposedBy, "Proposed by Claude Desktop");
    pending.fromApplicationAgent = true;
    EXPECT_FALSE(previewOf(pending, 5).proposedBy);
}

TEST(OrganisePreviewModelTest, MovesGroupByDestinationAndStopAtTwentyFive) {
    OrganiseDiff diff;
    for (int i = 0; i < 26; ++i) diff.moves.push_back({"site" + std::to_string(i), "d", "From", "Big"});
    // Placed between the first two moves to "Big", so grouping has to gather rows that are not
    // adjacent. Groups keep the order of first appearance: Big, then Small.
    diff.moves.insert(diff.moves.begin() + 1, OrganiseDiff::MoveRow{"one", "d", "From", "Small"});
    const auto model = previewOf(pendingWith(diff), 5);
    EXPECT_EQ(model.chips, std::vector<std::string>{"27 moves"});
    ASSERT_EQ(model.moveGroups.size(), 2u);
    EXPECT_EQ(model.moveGroups[0].topic, "Big");
    // The count is of all moves in the group, not of the 25 rows kept: 26 moves, 25 rows and "1
    // more".
    EXPECT_EQ(model.moveGroups[0].countText, "26 moves");
    EXPECT_EQ(model.moveGroups[0].rows.size(), 25u);
    // The literal is split because a hex escape takes in every hex digit that follows, and the "a"
    // of "and" is one.
    EXPECT_EQ(model.moveGroups[0].overflowText, "\xE2\x80\xA6" "and 1 more");
    EXPECT_EQ(model.moveGroups[1].countText, "1 move");
    EXPECT_FALSE(model.moveGroups[1].overflowText);
}

using OrganisePreviewOfCoordinatorTest = test::MainSchedulerTest;

TEST_F(OrganisePreviewOfCoordinatorTest, TheCardShowsTheProposalWaitingOnTheCoordinator) {
    OrganiseApprovalCoordinator coordinator;
    EXPECT_TRUE(OrganisePreviewModel::of(coordinator, 5).title.empty()) << "nothing waits";
    OrganiseDiff diff;
    diff.moves = {{"example.com (3 pages)", "example.com", "From", "Travel"}};
    auto pending = pendingWith(diff);
    pending.topicColorIndices = {{"Travel", 3}};
    std::vector<OrganiseVerdict> verdicts;
    // The captures live in the lambda object and not in the coroutine frame, so ask has to be a
    // named local that outlives the waiting coroutine. The proposal is taken by value and
    // therefore belongs to the frame.
    auto ask = [&](OrganiseApprovalCoordinator::Pending waiting) -> platform::Task<void> {
        verdicts.push_back(co_await coordinator.requestApproval(std::move(waiting)));
    };
    platform::spawn(ask(pending));
    // The request reaches the coordinator only once the scheduler has run; reading the card
    // earlier could find nothing waiting.
    scheduler.runUntilIdle();

    const auto model = OrganisePreviewModel::of(coordinator, 5);
    EXPECT_EQ(model.title, "Tidy the map");
    EXPECT_EQ(model.chips, std::vector<std::string>{"1 move"});
    EXPECT_EQ(model.proposedBy, "Proposed by Claude Desktop");
    ASSERT_EQ(model.moveGroups.size(), 1u);
    EXPECT_EQ(model.moveGroups[0].colorIndex, 3);
    EXPECT_EQ(model.moveGroups[0].rows, (std::vector<OrganisePreviewModel::MoveRow>{
                                            {"example.com (3 pages)", "example.com", "From", "Travel"}}));

    coordinator.resolve(OrganiseVerdict::rejected);
    // resolve() hands over the verdict, and the coroutine then needs the scheduler to resume and
    // record it.
    scheduler.runUntilIdle();
    EXPECT_EQ(verdicts, std::vector<OrganiseVerdict>{OrganiseVerdict::rejected});
    EXPECT_TRUE(OrganisePreviewModel::of(coordinator, 5).title.empty());

    // The application's own agent is not named on the card.
    pending.fromApplicationAgent = true;
    platform::spawn(ask(pending));
    scheduler.runUntilIdle();
    EXPECT_FALSE(OrganisePreviewModel::of(coordinator, 5).proposedBy);
    // The second request is answered too, so no coroutine is left suspended with references to
    // locals that are about to go.
    coordinator.resolve(OrganiseVerdict::cancelled);
    scheduler.runUntilIdle();
}

}  // namespace
}  // namespace ombrel
