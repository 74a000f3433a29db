/*
 * Feeds JSON arguments to the proposal decoder and checks either the exact error messages or the
 * decoded ops, then checks the wording of one prompt. Small builders produce op and id lists of a
 * chosen length, so the limits of 200 raw ops and 500 expanded ops can be tested right at their
 * edges. The decoder returns a variant, and each test looks at the alternative it expects.
 */
#include "Services/Organise/OrganiseProposal.h"
#include "Services/AI/AIText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ombrel {
namespace {

using nlohmann::json;

// An empty result means decoding succeeded, so a case expecting no errors also proves that the
// arguments were accepted.
std::vector<std::string> errorsOf(const std::optional<json>& params) {
    const auto result = OrganiseProposal::decode(params);
    if (const auto* errors = std::get_if<OrganiseValidationErrors>(&result)) return errors->messages;
    return {};
}

json ops(std::size_t count, const json& op = {{"op", "createTopic"}, {"name", "A"}}) {
    // Starting from an explicit array keeps a count of zero an empty array; a default json value
    // would be null.
    json list = json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back(op);
    return list;
}

json idList(std::size_t count) {
    json ids = json::array();
    for (std::size_t i = 0; i < count; ++i) ids.push_back("id" + std::to_string(i));
    return ids;
}

TEST(OrganiseProposalDecode, EveryProblemIsGatheredInOrder) {
    const std::string title = "title required (short human summary)";
    const std::string opsRequired = "ops required (non-empty array)";
    // The escapes are the UTF-8 bytes of a dash. The space after them matters: a hex escape
    // absorbs every hex digit that follows it.
    const std::string undecodable = "ops: could not decode op array \xE2\x80\x94 each op is an object with an 'op' string";
    struct Case {
        const char* what;
        std::optional<json> params;
        std::vector<std::string> errors;
    };
    // Expanded, these 300 ids plus the 200 single ops make exactly 500, which the second limit
    // allows. Only a check of the raw count, 201, can reject the list.
    json bulk300 = {{"op", "moveSiteNodes"}, {"siteNodeIds", idList(300)}};
    json raw201 = ops(200);
    raw201.push_back(bulk300);
    // Title and ops problems are reported together, title first, but broken bulk ops stop at the
    // first: the case with two of them expects only the movePages message.
    const Case cases[] = {
        {"no arguments", std::nullopt, {title, opsRequired}},
        {"blank title", json{{"title", " \n "}, {"ops", ops(1)}}, {title}},
        {"a string among the ops", json{{"title", "T"}, {"ops", {ops(1)[0], "x"}}}, {opsRequired}},
        {"200 are fine", json{{"title", "T"}, {"ops", ops(200)}}, {}},
        {"201 are not, and nothing is expanded", json{{"title", "T"}, {"ops", raw201}},
         {"ops: at most 200 per proposal (got 201)"}},
        {"501 after expansion", json{{"title", "T"}, {"ops", {{{"op", "moveSiteNodes"}, {"siteNodeIds", idList(501)}}}}},
         {"ops: at most 500 ops after bulk expansion (got 501)"}},
        {"a number where a text goes", json{{"title", "T"}, {"ops", {{{"op", "moveSiteNode"}, {"toTopicId", 3}}}}},
         {undecodable}},
        {"a missing op", json{{"title", "T"}, {"ops", {{{"topic", "A"}}}}}, {undecodable}},
        {"a broken bulk op with no title",
         json{{"ops", {{{"op", "movePages"}, {"pageIds", json::array()}}, {{"op", "moveSiteNodes"}}}}},
         {title, "ops: movePages requires a non-empty pageIds array"}},
        {"ids that are not all texts", json{{"title", "T"}, {"ops", {{{"op", "moveSiteNodes"}, {"siteNodeIds", {"a", 1}}}}}},
         {"ops: moveSiteNodes requires a non-empty siteNodeIds array"}},
    };
    for (const auto& c : cases) EXPECT_EQ(errorsOf(c.params), c.errors) << c.what;
}

TEST(OrganiseProposalDecode, BulkMovesBecomeOneMovePerIdInPlace) {
    const json params = {{"title", "  Tidy  "},
                         {"rationale", 5},
                         {"ops",
                          {{{"op", "createTopic"}, {"name", "New"}},
                           {{"op", "moveSiteNodes"}, {"siteNodeIds", {"aaaaaaaa", "bbbbbbbb"}}, {"toTopicId", "cccccccc"}},
                           {{"op", "MoveSiteNodes"}, {"siteNodeIds", {"dddddddd"}}}}}};
    const auto result = OrganiseProposal::decode(params);
    // Must be fatal, since std::get throws when the variant holds the errors.
    ASSERT_TRUE(std::holds_alternative<OrganiseProposal>(result));
    const auto& proposal = std::get<OrganiseProposal>(result);
    EXPECT_EQ(proposal.title, "Tidy");
    // A rationale of the wrong type is dropped without an error, unlike a number in an op's
    // toTopicId.
    EXPECT_EQ(proposal.rationale, "");
    // One plain op, two ids and one unexpanded op give 1 + 2 + 1 = 4.
    ASSERT_EQ(proposal.ops.size(), 4u);
    EXPECT_EQ(proposal.ops[1].op, "moveSiteNode");
    EXPECT_EQ(proposal.ops[1].siteNodeId, "aaaaaaaa");
    EXPECT_EQ(proposal.ops[2].siteNodeId, "bbbbbbbb");
    EXPECT_EQ(proposal.ops[2].toTopicId, "cccccccc");
    EXPECT_EQ(proposal.ops[3].op, "MoveSiteNodes");  // another case of the name is no bulk form
    // One raw op growing to 500 shows that the expansion limit is inclusive.
    const auto five = OrganiseProposal::decode(
        json{{"title", "T"}, {"rationale", " why "}, {"ops", {{{"op", "movePages"}, {"pageIds", idList(500)}}}}});
    ASSERT_TRUE(std::holds_alternative<OrganiseProposal>(five));
    EXPECT_EQ(std::get<OrganiseProposal>(five).ops.size(), 500u);
    // Unlike the title, the rationale keeps its surrounding spaces.
    EXPECT_EQ(std::get<OrganiseProposal>(five).rationale, " why ");
}

TEST(OrganisePrompt, TheTopicRequestNamesTheTopicAndItsId) {
    // The expected text calls the same wrapper for the topic name, so this fixes the sentence
    // around it and the bare id, not the wrapper's own format.
    EXPECT_EQ(organise_prompt::reorganiseTopic("Travel", "1a2b3c4d"),
              "Reorganize ONLY my topic \"\n" + AIText::untrusted("Travel") + "\n\" (topic id 1a2b3c4d). Restructure within it \xE2\x80\x94 group its "
              "sites into sensible subtopics, rename where helpful \xE2\x80\x94 but do not move anything into or out "
              "of it, and leave every other topic untouched.");
}

}  // namespace
}  // namespace ombrel
