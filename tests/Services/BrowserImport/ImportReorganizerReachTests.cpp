// Moves applied to the topics they may reach only give the plan that applying them to
// the whole plan gives: each list here is applied both ways and the plans compared.

#include "Services/BrowserImport/ImportReorganizer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace ombrel {
namespace {

namespace ir = import_reorganizer;
using nlohmann::json;

// Ids whose texts begin alike ("11111111-…") in two topics, so that an 8-character
// reference names both.
Uuid id(int topic, int item) {
    // A UUID's text is 36 characters, and the array has one more for the closing null. id(2, 1)
    // gives 00002001-0000-4000-8000-000000000201; item 99 puts 11111111 in front for any topic,
    // while the last group still differs, ending in 399 for topic 3 and 499 for topic 4.
    char text[37];
    std::snprintf(text, sizeof text, "%08d-0000-4000-8000-%012d", item == 99 ? 11111111 : topic * 1000 + item,
                  topic * 100 + item);
    return *Uuid::parse(text);
}

// Items 0 to 2 number the sites and 10 to 18 their pages, clear of the 90, 91 and 99 that plan()
// uses: id(3, 11) is the second page of Delta's first site.
PlanSiteNode site(int topic, int n) {
    const std::string domain = "s" + std::to_string(topic) + "-" + std::to_string(n) + ".com";
    std::vector<PlanPage> pages;
    for (int p = 0; p < 3; ++p)
        pages.push_back(PlanPage{*Url::parse("https://" + domain + "/" + std::to_string(p)), "P" + std::to_string(p),
                                 std::nullopt, id(topic, 10 + n * 3 + p)});
    return PlanSiteNode{domain, std::move(pages), id(topic, n)};
}

// Eight filed topics, each with two sites and a subtopic "Group" holding a third; topic 5
// is called "gamma" beside topic 2's "Gamma", topic 6 "Caf\u00e9" composed; topics 3 and
// 4 each hold a page whose id begins "11111111".
ImportPlan plan() {
    const std::vector<std::string> names{"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "gamma", "Caf\xC3\xA9", "Eta"};
    ImportPlan out{"", {}};
    for (int t = 0; t < 8; ++t) {
        PlanTopic topic{names[static_cast<std::size_t>(t)], {}, {site(t, 0), site(t, 1)}, false, id(t, 90)};
        topic.subtopics.push_back(PlanSubtopic{"Group", {}, {site(t, 2)}, id(t, 91)});
        if (t == 3 || t == 4)
            topic.siteNodes[0].pages.push_back(PlanPage{*Url::parse("https://x.com/"), "X", std::nullopt, id(t, 99)});
        out.topics.push_back(std::move(topic));
    }
    return out;
}

// The reached topics put back in their places, then the made ones.
ImportPlan putBack(const ImportPlan& whole, const ir::ReachedApplyReport& report) {
    // Walks the plan and the reached positions side by side, which works only if those positions
    // ascend. An edited topic is found by its id, so ids must be present and unique; a reached
    // topic that was merged or nested away matches none and leaves no gap.
    ImportPlan out{whole.mapName, {}};
    std::size_t next = 0;
    for (std::size_t t = 0; t < whole.topics.size(); ++t) {
        if (next < report.reached.size() && report.reached[next] == t) {
            ++next;
            for (const auto& edited : report.topics)
                if (edited.sourceBranchId == whole.topics[t].sourceBranchId) out.topics.push_back(edited);
            continue;
        }
        out.topics.push_back(whole.topics[t]);
    }
    // A topic without an id was made by a move, and such topics come last, as they do when the
    // whole plan is edited.
    for (const auto& edited : report.topics)
        if (!edited.sourceBranchId) out.topics.push_back(edited);
    return out;
}

// Each object must decode, as its result is dereferenced directly.
std::vector<ir::Move> moves(const json& list) {
    std::vector<ir::Move> out;
    for (const auto& object : list) out.push_back(*ir::decodeMove(object));
    return out;
}

TEST(ImportReorganizerReach, MovesOnTheTopicsTheyReachGiveTheWholePlansResult) {
    const auto whole = plan();
    const std::string alpha = id(0, 90).toString(), beta = id(1, 90).toString();
    struct Case {
        const char* what;
        json moves;
        int floor;
        /// At most this many topics are copied.
        std::size_t reachedAtMost;
    };
    // With a floor of 6, eight filed topics allow two merges, 8 to 7 to 6, and no third removal.
    // At most six topics are reached in that case, so counting those alone would refuse even the
    // first merge. The rename case needs a similar look beyond the named topics: Alpha may not
    // become GAMMA, though no move there acts on Gamma itself.
    const std::vector<Case> cases{
        {"sites and pages by id",
         {{{"op", "moveSiteNode"}, {"siteNodeId", id(2, 1).toString()}, {"toTopicId", beta}},
          {{"op", "movePage"}, {"pageId", id(3, 11).toString()}, {"toTopicId", alpha}, {"toSubtopic", "Group"}}},
         0, 4},
        {"an id prefix two topics' pages share names neither",
         {{{"op", "movePage"}, {"pageId", id(3, 99).toString().substr(0, 8)}, {"toTopic", "Alpha"}}}, 0, 3},
        {"a rename onto a name in another letter case is refused",
         {{{"op", "renameTopic"}, {"topicId", alpha}, {"name", "GAMMA"}},
          {{"op", "createTopic"}, {"name", "gAmma"}},
          {{"op", "renameTopic"}, {"topic", "Eta"}, {"name", "Cafe\xCC\x81"}}},
         0, 5},
        {"a subtopic renamed by name in every topic",
         {{{"op", "renameSubtopic"}, {"subtopic", "Group"}, {"name", "Set"}}}, 0, 8},
        {"merges stop at the floor counting the topics not reached",
         {{{"op", "mergeTopics"}, {"from", "Alpha"}, {"into", "Beta"}},
          {{"op", "mergeTopics"}, {"from", "Delta"}, {"into", "Epsilon"}},
          {{"op", "nestTopic"}, {"topic", "Eta"}, {"underTopic", "Delta"}}},
         6, 6},
        {"made, split, nested and moved boxes",
         {{{"op", "createTopic"}, {"name", "Zeta"}},
          {{"op", "splitTopic"}, {"topic", "Beta"}, {"newName", "Beta Two"}, {"siteNodeDomains", {"s1-0.com"}}},
          {{"op", "moveSubtopic"}, {"subtopicId", id(7, 91).toString()}, {"toTopic", "Zeta"}},
          {{"op", "createSubtopic"}, {"topicId", alpha}, {"name", "Own"}, {"siteNodeDomains", {"s0-1.com"}}},
          {{"op", "moveSiteNode"}, {"domain", "s2-0.com"}, {"fromTopic", "Gamma"}, {"toTopic", "Beta Two"}},
          {{"op", "nestTopic"}, {"topicId", id(6, 90).toString()}, {"underTopic", "Zeta"}, {"name", "Cafe"}}},
         0, 6},
    };
    for (const auto& c : cases) {
        const auto list = moves(c.moves);
        const auto expected = ir::applyWithReport(list, whole, c.floor);
        const auto reached = ir::applyToReachedTopics(list, whole, c.floor);
        EXPECT_EQ(putBack(whole, reached), expected.plan) << c.what;
        // These are positions in the list of moves, not topics, so both ways must give the same
        // numbers.
        EXPECT_EQ(reached.unmatched, expected.unmatched) << c.what;
        // Equal plans alone would also come from reaching everything; the bound makes too wide a
        // reach fail.
        EXPECT_LE(reached.reached.size(), c.reachedAtMost) << c.what;
    }
}

TEST(ImportReorganizerReach, TopicsSharingAnIdAreReachedTogetherAndATopicWithoutAnIdReachesAll) {
    // Takes the first page of Alpha's first site to Beta, so before the changes below only those
    // two topics have a part in it.
    const auto list = moves({{{"op", "movePage"}, {"pageId", id(0, 10).toString()}, {"toTopic", "Beta"}}});
    struct Case {
        const char* what;
        std::function<void(ImportPlan&)> change;
        std::size_t reached;
    };
    // Doubling the moved page adds just Eta to the two, making 3. Doubling a page the move doesn't
    // name, dropping a topic's id or sharing one makes the result cover all eight.
    const std::vector<Case> cases{
        {"the page moved is doubled in Eta: both are reached",
         [](ImportPlan& p) { p.topics[7].siteNodes[0].pages.push_back(p.topics[0].siteNodes[0].pages[0]); }, 3},
        {"another page of Alpha is doubled in Eta: all are reached",
         [](ImportPlan& p) { p.topics[7].siteNodes[0].pages.push_back(p.topics[0].siteNodes[0].pages[1]); }, 8},
        {"Eta has no id: all are reached", [](ImportPlan& p) { p.topics[7].sourceBranchId.reset(); }, 8},
        {"Beta has Alpha's id: all are reached", [](ImportPlan& p) { p.topics[1].sourceBranchId = id(0, 90); }, 8},
    };
    for (const auto& c : cases) {
        auto whole = plan();
        c.change(whole);
        const auto reached = ir::applyToReachedTopics(list, whole, 0);
        EXPECT_EQ(reached.reached.size(), c.reached) << c.what;
        const auto expected = ir::applyWithReport(list, whole, 0).plan;
        // putBack needs present and unique ids, so when all topics are reached the edited list is
        // compared directly. Eta without an id would go in at its place and again among the made
        // topics, nine instead of eight; a shared id would put Alpha and Beta in at both of their
        // places.
        if (c.reached == whole.topics.size()) EXPECT_EQ(reached.topics, expected.topics) << c.what;
        else EXPECT_EQ(putBack(whole, reached), expected) << c.what;
    }
}

}  // namespace
}  // namespace ombrel
