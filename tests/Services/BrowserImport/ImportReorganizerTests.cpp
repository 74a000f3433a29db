/*
 * Checks how a text reply becomes a list of moves, how those moves change an import plan, and how
 * the plan is tidied afterwards. parseMoves cuts out the reply's JSON and decodes it;
 * applyWithReport takes the moves in order, each on the plan left by those before it, and reports
 * the positions of the refused ones; the cleanup passes then prune, merge, flatten and dissolve
 * boxes. The tests build their plans from samplePlan and a few small builders, which return fresh
 * values, so no test sees another's edits. Plan equality is what shows that a refused move changed
 * nothing.
 */
#include "Services/BrowserImport/ImportReorganizer.h"
#include "Platform/UnicodeText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace ombrel {
namespace {

namespace ir = import_reorganizer;
using nlohmann::json;

// Both topic ids begin with AAAAAAAA, so eight characters name neither and "aaaaaaaa-1111" is
// needed to pick the first. The site and page ids pair up the same way, while kSubA has a first
// group of its own, so "bbbbbbbb" is enough for it. Changing these prefixes changes what the
// reference tests prove.
const Uuid kTopicA = *Uuid::parse("AAAAAAAA-1111-4111-8111-000000000001");
const Uuid kTopicB = *Uuid::parse("AAAAAAAA-2222-4222-8222-000000000002");
const Uuid kSubA = *Uuid::parse("BBBBBBBB-1111-4111-8111-000000000001");
const Uuid kNodeA = *Uuid::parse("CCCCCCCC-1111-4111-8111-000000000001");
const Uuid kNodeDeep = *Uuid::parse("CCCCCCCC-9999-4999-8999-000000000009");
const Uuid kPageA = *Uuid::parse("DDDDDDDD-1111-4111-8111-000000000001");
const Uuid kPageDeep = *Uuid::parse("DDDDDDDD-9999-4999-8999-000000000009");

// The URL doubles as the title. Without an id the page can't be the target of a movePage by
// pageId.
PlanPage page(const std::string& url, std::optional<Uuid> id = std::nullopt) {
    return PlanPage{*Url::parse(url), url, std::nullopt, id};
}

PlanSiteNode site(const std::string& domain, std::vector<PlanPage> pages, std::optional<Uuid> id = std::nullopt) {
    return PlanSiteNode{domain, std::move(pages), id};
}

// Travel (id A): its own site a.com (id), subtopic Flights (id) holding b.com and a
// nested subtopic Deep holding deep.com; Cooking (id B) holding c.com; an unfiled topic.
ImportPlan samplePlan() {
    // deep.com and its page carry ids although they sit two levels down, so a refusal to move them
    // comes from their depth and not from a missing id. b.com, c.com and u.com have no ids and are
    // named by domain.
    PlanSubtopic deep{"Deep", {}, {site("deep.com", {page("https://deep.com/1", kPageDeep)}, kNodeDeep)}, std::nullopt};
    PlanSubtopic flights{"Flights", {deep}, {site("b.com", {page("https://b.com/1")})}, kSubA};
    PlanTopic travel{"Travel", {flights}, {site("a.com", {page("https://a.com/1", kPageA)}, kNodeA)}, false, kTopicA};
    PlanTopic cooking{"Cooking", {}, {site("c.com", {page("https://c.com/1")})}, false, kTopicB};
    PlanTopic unfiled{"Unfiled", {}, {site("u.com", {page("https://u.com/1")})}, true, std::nullopt};
    return ImportPlan{"Map", {travel, cooking, unfiled}};
}

// Uses EXPECT because GoogleTest's ASSERT macros need a function that returns void. A move that
// fails to decode is recorded as a failure and the test goes on with an empty one.
ir::Move move(const json& object) {
    auto decoded = ir::decodeMove(object);
    EXPECT_TRUE(decoded) << object.dump();
    return decoded.value_or(ir::Move{});
}

std::vector<std::string> topicNames(const ImportPlan& plan) {
    std::vector<std::string> names;
    for (const auto& t : plan.topics) names.push_back(t.name);
    return names;
}

TEST(ImportReorganizerReplies, TheFirstBalancedObjectIsCutAndReadStrictly) {
    struct Case {
        const char* reply;
        std::optional<std::size_t> moves;  // none: the reply is unusable
    };
    // An unusable reply differs from an empty list: {"moves": []} gives zero moves, while one bad
    // entry makes the whole reply unusable, good entries included. Unknown fields such as "x" are
    // ignored, but a known field of the wrong type is not.
    const Case cases[] = {
        {"Here you go:\n```json\n{\"moves\":[{\"op\":\"renameTopic\",\"topic\":\"A\",\"name\":\"B\",\"x\":1}]}\n```",
         1},
        {"{\"moves\": []}", 0},
        {"{\"moves\":[{\"topic\":\"A\"}]}", std::nullopt},                                 // no op
        {"{\"moves\":[{\"op\":\"createTopic\",\"name\":\"A\"},{\"op\":\"renameTopic\",\"topic\":3}]}",
         std::nullopt},                                                                    // one bad field
        {"I would {maybe} do {\"moves\": []}", std::nullopt},                             // first object tried only
        {"[{\"op\":\"createTopic\",\"name\":\"A\"}]", std::nullopt},                       // no envelope, no object
        {"{\"moves\":[{\"op\":\"renameTopic\",\"topic\":\"a } b\",\"name\":\"q\\\"}\\\\\"}]}", 1},  // braces in strings
        {"{\"moves\":[{\"op\":\"createTopic\",\"name\":\"A\"}", std::nullopt},             // cut off
        {"{\"moves\":[{\"op\":\"createTopic\",\"subtopics\":\"one\"}]}", std::nullopt},    // text for a list
        {"{\"moves\":[{\"op\":\"createTopic\",\"subtopics\":[\"one\",2]}]}", std::nullopt},
        {"no braces at all", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto moves = ir::parseMoves(c.reply);
        // Must stop here on a mismatch, since the size check below dereferences the expected
        // count.
        ASSERT_EQ(moves.has_value(), c.moves.has_value()) << c.reply;
        if (moves) {
            EXPECT_EQ(moves->size(), *c.moves) << c.reply;
        }
    }
    // The brace inside the string doesn't close the object, and the text on both sides is dropped.
    EXPECT_EQ(ir::extractJSONObject("x {\"a\":\"}\"} y"), std::optional<std::string>("{\"a\":\"}\"}"));
}

TEST(ImportReorganizerReplies, AMoveRoundTripsAndNullIsAbsent) {
    const auto m = move({{"op", "splitTopic"}, {"topic", "T"}, {"newName", "N"}, {"subtopics", {"a", "b"}},
                         {"siteNodeDomains", json::array()}, {"name", nullptr}, {"toTopicId", "abcdef12"}});
    // A null field reads as absent, and encoding then leaves the key out instead of writing null
    // back.
    EXPECT_FALSE(m.name);
    ASSERT_TRUE(m.subtopics);
    EXPECT_EQ(*m.subtopics, (std::vector<std::string>{"a", "b"}));
    const json encoded = ir::encodeMove(m);
    EXPECT_FALSE(encoded.contains("name"));
    EXPECT_EQ(ir::decodeMove(encoded), m);
    // Goes through text on purpose: encodeMoves has to write the same envelope that parseMoves
    // demands of a reply.
    const auto payload = ir::parseMoves(ir::encodeMoves({m, m}).dump());
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->size(), 2u);
    EXPECT_EQ(payload->at(1), m);
    // A different case of a known kind still decodes: applying it is what refuses it.
    EXPECT_TRUE(ir::decodeMove({{"op", "RenameTopic"}}));
}

TEST(ImportReorganizerApply, MovesThatCannotBeAppliedAreListedAndChangeNothing) {
    struct Case {
        const char* what;
        json move;
    };
    // An id that is given decides alone: "aaa" is too short, and the good name beside it is not
    // tried instead. Sites and pages are found by id in a topic and its direct subtopics, no
    // deeper. A missing destination subtopic refuses the move instead of dropping the site into
    // the topic itself, and createSubtopic looks only at the topic's own sites, so b.com, held by
    // Flights, gives it nothing to take.
    const Case cases[] = {
        {"no known kind", {{"op", "moveSiteNodes"}}},
        {"letter case of a kind", {{"op", "RenameTopic"}, {"topic", "Travel"}, {"name", "X"}}},
        {"rename without name", {{"op", "renameTopic"}, {"topic", "Travel"}}},
        {"short id, good name", {{"op", "renameTopic"}, {"topicId", "aaa"}, {"topic", "Travel"}, {"name", "X"}}},
        {"shared 8-character prefix", {{"op", "renameTopic"}, {"topicId", "aaaaaaaa"}, {"name", "X"}}},
        {"merge into itself", {{"op", "mergeTopics"}, {"from", "Travel"}, {"into", "Travel"}}},
        {"create an existing name", {{"op", "createTopic"}, {"name", "Travel"}}},
        {"create without a name", {{"op", "createTopic"}, {"name", ""}}},
        {"site node two levels down", {{"op", "moveSiteNode"}, {"siteNodeId", kNodeDeep.toString()}, {"toTopic", "Cooking"}}},
        {"page two levels down", {{"op", "movePage"}, {"pageId", kPageDeep.toString()}, {"toTopic", "Cooking"}}},
        {"destination subtopic missing",
         {{"op", "moveSiteNode"}, {"domain", "a.com"}, {"fromTopic", "Travel"}, {"toTopic", "Cooking"}, {"toSubtopic", "Nope"}}},
        {"create subtopic from nested domains only",
         {{"op", "createSubtopic"}, {"topic", "Travel"}, {"name", "S"}, {"siteNodeDomains", {"b.com"}}}},
        {"move subtopic into its own topic",
         {{"op", "moveSubtopic"}, {"subtopic", "Flights"}, {"fromTopic", "Travel"}, {"intoTopic", "Travel"}}},
        {"nest under itself", {{"op", "nestTopic"}, {"topic", "Cooking"}, {"underTopic", "Cooking"}}},
    };
    const ImportPlan plan = samplePlan();
    for (const auto& c : cases) {
        // Each move runs alone with a floor of 0, so the floor can't be the reason for a refusal
        // and the only position to report is 0.
        const auto report = ir::applyWithReport({move(c.move)}, plan, 0);
        EXPECT_EQ(report.unmatched, std::vector<std::size_t>{0}) << c.what;
        EXPECT_EQ(report.plan, plan) << c.what;
    }
}

TEST(ImportReorganizerApply, AListGoesOnPastAMoveThatFails) {
    const auto report = ir::applyWithReport({move({{"op", "renameTopic"}, {"topic", "Travel"}, {"name", ""}}),
                                             move({{"op", "renameTopic"}, {"topic", "Nowhere"}, {"name", "X"}}),
                                             move({{"op", "createTopic"}, {"name", "Baking"}})},
                                            samplePlan(), 0);
    // A blank name is refused like a missing topic; the list goes on past both.
    EXPECT_EQ(report.unmatched, (std::vector<std::size_t>{0, 1}));
    // A created topic goes to the very end, even after the unfiled one.
    EXPECT_EQ(topicNames(report.plan), (std::vector<std::string>{"Travel", "Cooking", "Unfiled", "Baking"}));
    // An empty list is valid input and gives the plan back unchanged.
    EXPECT_EQ(ir::applyWithReport({}, samplePlan(), 0).plan, samplePlan());
}

TEST(ImportReorganizerApply, IdReferencesWinOverNamesInAnyCase) {
    std::string full = kTopicB.toString();
    // The first move has the id of Cooking beside the name Travel, and Cooking is the one renamed.
    // The second gives a lower-case prefix of 13 characters, long enough to tell the two topic ids
    // apart.
    const auto report = ir::applyWithReport(
        {move({{"op", "renameTopic"}, {"topicId", full}, {"topic", "Travel"}, {"name", "Food"}}),
         move({{"op", "renameTopic"}, {"topicId", "aaaaaaaa-1111"}, {"name", "Trips"}})},
        samplePlan(), 0);
    EXPECT_TRUE(report.unmatched.empty());
    EXPECT_EQ(topicNames(report.plan), (std::vector<std::string>{"Trips", "Food", "Unfiled"}));
}

TEST(ImportReorganizerApply, TheFloorCountsFiledTopicsAsTheListGoes) {
    const auto merge = move({{"op", "mergeTopics"}, {"from", "Cooking"}, {"into", "Travel"}});
    // Two filed topics and a floor of 2: refused; a topic made first lets the merge through once.
    EXPECT_EQ(ir::applyWithReport({merge}, samplePlan(), 2).unmatched, std::vector<std::size_t>{0});
    // Creating New raises the filed count from 2 to 3, the merge brings it back to 2, and the
    // nesting, which would also remove a filed topic, is refused at the floor. The count is
    // therefore taken afresh at each move, not once for the list.
    const auto report = ir::applyWithReport(
        {move({{"op", "createTopic"}, {"name", "New"}}), merge,
         move({{"op", "nestTopic"}, {"topic", "New"}, {"underTopic", "Travel"}})},
        samplePlan(), 2);
    EXPECT_EQ(report.unmatched, std::vector<std::size_t>{2});
    // The unfiled topic does not count, but can itself be merged away.
    const auto unfiled = ir::applyWithReport({move({{"op", "mergeTopics"}, {"from", "Unfiled"}, {"into", "Cooking"}})},
                                             samplePlan(), 1);
    EXPECT_TRUE(unfiled.unmatched.empty());
    // Cooking keeps c.com and gains u.com; both filed topics are still there.
    EXPECT_EQ(unfiled.plan.topics[1].siteNodes.size(), 2u);
}

TEST(ImportReorganizerApply, EachKindMovesWhatItNames) {
    {
        // Merge: the source's subtopics and site nodes follow the target's; the target keeps its fields.
        const auto r = ir::applyWithReport({move({{"op", "mergeTopics"}, {"topic", "Travel"}, {"toTopicId", kTopicB.toString()}})},
                                           samplePlan(), 0);
        // This merge names its ends with topic and toTopicId, where others use from and into; both
        // spellings have to work. Travel is gone, so Cooking has moved up to position 0.
        ASSERT_EQ(r.plan.topics.size(), 2u);
        const auto& cooking = r.plan.topics[0];
        EXPECT_EQ(cooking.sourceBranchId, kTopicB);
        EXPECT_EQ(cooking.subtopics.size(), 1u);
        // c.com was there first, and a.com from Travel comes after it.
        ASSERT_EQ(cooking.siteNodes.size(), 2u);
        EXPECT_EQ(cooking.siteNodes[1].domain, "a.com");
    }
    {
        // Split into a new topic, then into an existing one.
        auto r = ir::applyWithReport({move({{"op", "splitTopic"}, {"topic", "Travel"}, {"newName", "Air"},
                                            {"subtopics", {"Flights"}}, {"siteNodeDomains", {"zzz.com"}}}),
                                      move({{"op", "splitTopic"}, {"topic", "Travel"}, {"newName", "Cooking"},
                                            {"siteNodeDomains", {"a.com"}}}),
                                      move({{"op", "splitTopic"}, {"topic", "Nowhere"}, {"newName", "X"}})},
                                     samplePlan(), 0);
        // A split doesn't report what it fails to find: zzz.com is passed over, and even the split
        // of the missing topic Nowhere counts as applied. The names below show that it made no
        // topic X.
        EXPECT_TRUE(r.unmatched.empty());
        EXPECT_EQ(topicNames(r.plan), (std::vector<std::string>{"Travel", "Cooking", "Unfiled", "Air"}));
        EXPECT_TRUE(r.plan.topics[0].siteNodes.empty());
        // The second split gives the name of a topic that exists, so a.com joins c.com there and
        // no second Cooking appears.
        EXPECT_EQ(r.plan.topics[1].siteNodes.size(), 2u);
        EXPECT_EQ(r.plan.topics[3].subtopics.at(0).name, "Flights");
    }
    {
        // A site node moved to where it is counts as applied; into a subtopic by id.
        auto r = ir::applyWithReport(
            {move({{"op", "moveSiteNode"}, {"domain", "a.com"}, {"fromTopic", "Travel"}, {"toTopic", "Travel"}}),
             move({{"op", "moveSiteNode"}, {"siteNodeId", "cccccccc-1111"}, {"toTopic", "Travel"},
                   {"toSubtopicId", kSubA.toString()}}),
             move({{"op", "moveSiteNode"}, {"domain", "b.com"}, {"fromTopic", "Travel"}, {"fromSubtopic", "Flights"},
                   {"toTopic", "Cooking"}})},
            samplePlan(), 0);
        // The order matters: the first move leaves a.com in Travel, where the second finds it by
        // id and takes it into Flights. The third then takes b.com out of Flights, which leaves
        // a.com as the only site there.
        EXPECT_TRUE(r.unmatched.empty());
        EXPECT_TRUE(r.plan.topics[0].siteNodes.empty());
        ASSERT_EQ(r.plan.topics[0].subtopics[0].siteNodes.size(), 1u);
        EXPECT_EQ(r.plan.topics[0].subtopics[0].siteNodes[0].domain, "a.com");
        EXPECT_EQ(r.plan.topics[1].siteNodes.back().domain, "b.com");
    }
    {
        // A page joins the destination's site of its own domain, else a new one; the old node stays.
        ImportPlan plan = samplePlan();
        // Gives Cooking a site of the moved page's domain, so that the page has one to join. The
        // second run below uses the plain sample, where Unfiled has no such site.
        plan.topics[1].siteNodes.push_back(site("a.com", {page("https://a.com/other")}));
        auto r = ir::applyWithReport({move({{"op", "movePage"}, {"pageId", kPageA.toString()}, {"toTopic", "Cooking"}})},
                                     plan, 0);
        EXPECT_TRUE(r.unmatched.empty());
        // The emptied a.com site stays in Travel; removing it is left to pruneEmptyNodes.
        EXPECT_TRUE(r.plan.topics[0].siteNodes[0].pages.empty());
        ASSERT_EQ(r.plan.topics[1].siteNodes.size(), 2u);
        EXPECT_EQ(r.plan.topics[1].siteNodes[1].pages.size(), 2u);
        auto fresh = ir::applyWithReport(
            {move({{"op", "movePage"}, {"pageId", "DDDDDDDD-1111-4111-8111-000000000001"}, {"toTopic", "Unfiled"}})},
            samplePlan(), 0);
        EXPECT_TRUE(fresh.unmatched.empty());
        ASSERT_EQ(fresh.plan.topics[2].siteNodes.size(), 2u);
        EXPECT_EQ(fresh.plan.topics[2].siteNodes[1].domain, "a.com");
        // The new site has no source id, although the one the page came from has one: it stands
        // for no site of the original plan.
        EXPECT_FALSE(fresh.plan.topics[2].siteNodes[1].sourceSiteNodeId);
    }
    {
        // Nesting makes the child the parent's last subtopic; createSubtopic takes top-level sites.
        auto r = ir::applyWithReport(
            {move({{"op", "nestTopic"}, {"topic", "Cooking"}, {"toTopicId", kTopicA.toString()}, {"name", "Food"}}),
             move({{"op", "createSubtopic"}, {"topic", "Travel"}, {"name", "Sites"},
                   {"siteNodeDomains", {"a.com", "missing.com"}}}),
             move({{"op", "renameSubtopic"}, {"subtopicId", "bbbbbbbb"}, {"name", "Planes"}}),
             move({{"op", "moveSubtopic"}, {"subtopic", "Food"}, {"fromTopic", "Travel"}, {"intoTopic", "Unfiled"}})},
            samplePlan(), 0);
        // The last move names Food, which exists only because the first nested Cooking under that
        // name, so the list must be applied in order. missing.com is passed over because a.com was
        // found; with no domain found the createSubtopic would be refused.
        EXPECT_TRUE(r.unmatched.empty());
        ASSERT_EQ(r.plan.topics.size(), 2u);
        const auto& travel = r.plan.topics[0];
        // Flights, now Planes, and Sites are left, as Food went on to Unfiled.
        ASSERT_EQ(travel.subtopics.size(), 2u);
        EXPECT_EQ(travel.subtopics[0].name, "Planes");
        EXPECT_EQ(travel.subtopics[1].name, "Sites");
        EXPECT_EQ(travel.subtopics[1].siteNodes.at(0).domain, "a.com");
        EXPECT_TRUE(travel.siteNodes.empty());
        ASSERT_EQ(r.plan.topics[1].subtopics.size(), 1u);
        EXPECT_EQ(r.plan.topics[1].subtopics[0].name, "Food");
        // Cooking's topic id is not carried over as a subtopic id when the topic is nested.
        EXPECT_FALSE(r.plan.topics[1].subtopics[0].sourceSubtopicId);
    }
}

TEST(ImportReorganizerApply, NamesMatchAcrossComposedAndDecomposedLetters) {
    ImportPlan plan = samplePlan();
    plan.topics[0].name = "Caf\xC3\xA9";  // é composed
    // The move spells the name as e plus a combining accent, while the plan holds the single
    // composed letter; the two differ as bytes but must match as names.
    const auto r = ir::applyWithReport({move({{"op", "renameTopic"}, {"topic", "Cafe\xCC\x81"}, {"name", "Bar"}})}, plan, 0);
    EXPECT_TRUE(r.unmatched.empty());
    EXPECT_EQ(r.plan.topics[0].name, "Bar");
    ImportPlan decomposed = plan;
    decomposed.topics[0].name = "Cafe\xCC\x81";
    // Plan equality follows the same rule, so a comparison of plans can't show a change between
    // these two spellings. A differing isUnfiled flag, set next, does make plans unequal.
    EXPECT_EQ(plan, decomposed);
    decomposed.topics[0].isUnfiled = true;
    EXPECT_NE(plan, decomposed);
}

PlanSubtopic box(const std::string& name, std::vector<PlanSubtopic> subs, std::vector<PlanSiteNode> nodes) {
    return PlanSubtopic{name, std::move(subs), std::move(nodes), std::nullopt};
}

TEST(ImportReorganizerCleanup, EmptyBoxesGoAndPagelessSitesStayBesidePages) {
    const auto empty = site("empty.com", {});
    const auto full = site("full.com", {page("https://full.com/")});
    // Hollow holds nothing but pageless sites at both of its levels, so it goes with its Inner
    // box, and the topic Gone goes whole. Kept has one page, which is enough to keep empty.com
    // beside it.
    ImportPlan plan{"M",
                    {PlanTopic{"Keep", {box("Hollow", {box("Inner", {}, {empty})}, {empty}), box("Kept", {}, {empty, full})},
                               {}, false, std::nullopt},
                     PlanTopic{"Gone", {box("Hollow", {}, {empty})}, {empty}, false, std::nullopt}}};
    const auto pruned = ir::pruneEmptyNodes(plan);
    ASSERT_EQ(pruned.topics.size(), 1u);
    ASSERT_EQ(pruned.topics[0].subtopics.size(), 1u);
    EXPECT_EQ(pruned.topics[0].subtopics[0].siteNodes.size(), 2u);
    // Each cleanup pass has to be stable: a second run on its own result changes nothing.
    EXPECT_EQ(ir::pruneEmptyNodes(pruned), pruned);
    EXPECT_TRUE(ir::pruneEmptyNodes(ImportPlan{"M", {}}).topics.empty());
}

TEST(ImportReorganizerCleanup, SiblingsMergeByLetterCaseDepthFirst) {
    const auto s1 = site("one.com", {page("https://one.com/")});
    const auto s2 = site("two.com", {page("https://two.com/")});
    ImportPlan plan{"M",
                    {PlanTopic{"T",
                               {box("News", {box("Tech", {}, {s1})}, {s1}), box("news ", {}, {s2}),
                                box("NEWS", {box("tech", {}, {s2})}, {s2})},
                               {},
                               false,
                               std::nullopt}}};
    // News and NEWS differ only in letter case and become one, keeping the first one's name and
    // place. Tech and tech become siblings only through that merge, so the same pass has to merge
    // them as well.
    const auto merged = ir::mergeSiblingSubtopics(plan);
    const auto& subs = merged.topics[0].subtopics;
    ASSERT_EQ(subs.size(), 2u);  // "news " differs by a space
    EXPECT_EQ(subs[0].name, "News");
    EXPECT_EQ(subs[0].siteNodes.size(), 2u);
    ASSERT_EQ(subs[0].subtopics.size(), 1u);
    // One site from each of Tech and tech.
    EXPECT_EQ(subs[0].subtopics[0].siteNodes.size(), 2u);
    EXPECT_EQ(ir::mergeSiblingSubtopics(merged), merged);
}

TEST(ImportReorganizerCleanup, LoneSubtopicsFlattenAndSingleSitesDissolve) {
    const auto s1 = site("one.com", {page("https://one.com/")});
    const auto s2 = site("two.com", {page("https://two.com/")});
    ImportPlan wrapped{"M", {PlanTopic{"T", {box("A", {box("B", {}, {s1, s2})}, {})}, {}, false, kTopicA},
                             PlanTopic{"U", {box("A", {}, {s1})}, {s2}, false, std::nullopt}}};
    // T has no sites and one subtopic, A, which itself holds only B, so both layers go in one pass
    // and B's two sites end up in the topic. The topic keeps its own name and id, not those of a
    // dissolved box.
    const auto flat = ir::flattenSingletonSubtopics(wrapped);
    EXPECT_EQ(flat.topics[0].name, "T");
    EXPECT_EQ(flat.topics[0].sourceBranchId, kTopicA);
    EXPECT_TRUE(flat.topics[0].subtopics.empty());
    EXPECT_EQ(flat.topics[0].siteNodes.size(), 2u);
    EXPECT_EQ(flat.topics[1].subtopics.size(), 1u);  // it has a site of its own

    // A chain dissolves in one pass; two sites, or a site beside a nested box, stay.
    ImportPlan chain{"M", {PlanTopic{"T",
                                     {box("Chain", {box("Single", {}, {s1})}, {}), box("Pair", {}, {s1, s2}),
                                      box("Mixed", {box("Empty", {}, {})}, {s2})},
                                     {s2},
                                     false,
                                     std::nullopt}}};
    // Works from the inside out: Single gives one.com to Chain, which then holds one site and no
    // boxes and gives it on to the topic. Going from the outside in, Chain would still hold a box
    // when looked at and would stay.
    const auto dissolved = ir::dissolveSingletonSubtopics(chain);
    const auto& t = dissolved.topics[0];
    ASSERT_EQ(t.siteNodes.size(), 2u);
    // The dissolved site follows the topic's own two.com.
    EXPECT_EQ(t.siteNodes[1].domain, "one.com");
    ASSERT_EQ(t.subtopics.size(), 2u);
    EXPECT_EQ(t.subtopics[0].name, "Pair");
    EXPECT_EQ(t.subtopics[1].name, "Mixed");
    EXPECT_EQ(ir::dissolveSingletonSubtopics(dissolved), dissolved);
}

TEST(ImportReorganizerCleanup, TheCatchAllTopicIsAddedOnceAndPrunedWhenUnused) {
    const auto withMisc = ir::withMiscellaneousTopic(samplePlan());
    ASSERT_EQ(withMisc.topics.size(), 4u);
    EXPECT_EQ(withMisc.topics.back().name, "Miscellaneous");
    // Marked as unfiled, so it doesn't count towards the floor on filed topics.
    EXPECT_TRUE(withMisc.topics.back().isUnfiled);
    ImportPlan lower = samplePlan();
    lower.topics[1].name = "miscellaneous";
    // A topic of that name in other letter case is enough, and it is left as it is: neither its
    // name nor its unfiled flag changes.
    EXPECT_EQ(ir::withMiscellaneousTopic(lower), lower);
    EXPECT_EQ(ir::pruneEmptyNodes(withMisc).topics.size(), 3u);
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

TEST(ImportReorganizerApply, NamesGivenByMovesAreNeverBlankNorASiblingsName) {
    struct Case {
        const char* what;
        json move;
        bool applied;
    };
    // A split with a blank new name counts as applied, yet it makes no topic; the name check in
    // the loop covers that. A topic may take its own name in other letter case, since only the
    // other topics are looked at for a clash.
    const Case cases[] = {
        {"blank topic name", {{"op", "renameTopic"}, {"topic", "Travel"}, {"name", " \n\t"}}, false},
        {"empty topic name", {{"op", "renameTopic"}, {"topic", "Travel"}, {"name", ""}}, false},
        {"another topic's name in other case", {{"op", "renameTopic"}, {"topic", "Travel"}, {"name", "cooking"}}, false},
        {"its own name in other case", {{"op", "renameTopic"}, {"topic", "Travel"}, {"name", "TRAVEL"}}, true},
        {"blank subtopic name", {{"op", "renameSubtopic"}, {"topic", "Travel"}, {"subtopic", "Flights"}, {"name", "  "}},
         false},
        {"blank new topic of a split",
         {{"op", "splitTopic"}, {"topic", "Travel"}, {"newName", " "}, {"siteNodeDomains", {"a.com"}}}, true},
        {"blank new subtopic", {{"op", "createSubtopic"}, {"topic", "Travel"}, {"name", "\n"}}, false},
        {"a topic named like one there", {{"op", "createTopic"}, {"name", "COOKING"}}, false},
    };
    for (const auto& c : cases) {
        const auto report = ir::applyWithReport({move(c.move)}, samplePlan(), 0);
        EXPECT_EQ(report.unmatched.empty(), c.applied) << c.what;
        for (const auto& topic : report.plan.topics) {
            EXPECT_FALSE(unicode::trimWhitespaceAndNewlines(topic.name).empty()) << c.what;
            for (const auto& sub : topic.subtopics) EXPECT_FALSE(unicode::trimWhitespaceAndNewlines(sub.name).empty()) << c.what;
        }
        // Finds the one case that changes a topic name by its label, so the label in the table and
        // the text here must stay the same.
        if (std::string(c.what) != "its own name in other case") {
            EXPECT_EQ(topicNames(report.plan), topicNames(samplePlan())) << c.what;
        }
    }
    // Two subtopics side by side: one may not take the other's name.
    auto plan = samplePlan();
    plan.topics[0].subtopics.push_back(PlanSubtopic{"Hotels", {}, {site("h.com", {page("https://h.com/1")})}, std::nullopt});
    const auto report = ir::applyWithReport(
        {move({{"op", "renameSubtopic"}, {"topic", "Travel"}, {"subtopic", "Hotels"}, {"name", "flights"}})}, plan, 0);
    EXPECT_EQ(report.unmatched, (std::vector<std::size_t>{0}));
    // Flights has a different letter case from the name asked for, and the rename is still refused
    // with the plan untouched.
    EXPECT_EQ(report.plan, plan);
    const auto trimmed = ir::applyWithReport(
        {move({{"op", "renameTopic"}, {"topic", "Travel"}, {"name", "  Trips\nand more "}})}, samplePlan(), 0);
    // The ends are trimmed and the line break inside becomes a space, so a stored name is one
    // line.
    EXPECT_EQ(trimmed.plan.topics[0].name, "Trips and more");
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

TEST(ImportReorganizerCleanup, ThePassesRunInTheImportsOrder) {
    const auto s1 = site("one.com", {page("https://one.com/")});
    const auto s2 = site("two.com", {page("https://two.com/")});
    // "News" and "news" each hold one site: merged first, they hold two and stay; the
    // topic then wraps that one subtopic and takes its content; the unused catch-all goes.
    ImportPlan plan{"M",
                    {PlanTopic{"T",
                               {box("News", {}, {s1}), box("news", {}, {s2}), box("Hollow", {}, {site("e.com", {})})},
                               {},
                               false,
                               std::nullopt}}};
    // The catch-all is added first, as it would be before moves are applied, and gets nothing
    // here. Hollow has only a pageless site and has to go too, so that the merged News is the lone
    // subtopic of T and can be flattened into it.
    const auto cleaned = ir::cleanedUp(ir::withMiscellaneousTopic(plan));
    ASSERT_EQ(topicNames(cleaned), (std::vector<std::string>{"T"}));
    EXPECT_TRUE(cleaned.topics[0].subtopics.empty());
    ASSERT_EQ(cleaned.topics[0].siteNodes.size(), 2u);
    // one.com from News comes first, then two.com from its sibling; merging and flattening both
    // keep the order.
    EXPECT_EQ(cleaned.topics[0].siteNodes[1].domain, "two.com");
    // The passes together must be stable as well: what one of them leaves behind may not give
    // another something new to do.
    EXPECT_EQ(ir::cleanedUp(cleaned), cleaned);
}

}  // namespace
}  // namespace ombrel
