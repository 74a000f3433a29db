/*
 * Checks how pages, site nodes, subtopics, topics and maps are turned into JSON records and read
 * back. Sample builders fill records with mostly non-default values for full round trips, while
 * the other tests start from small hand-written objects and change one or a few keys per case.
 * Dates travel as plain reference seconds when no coding is passed, and as ISO text under the
 * share coding. Input that cannot be read is expected to throw RecordCodingError, in some cases
 * with the exact key path. The tests share no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Models/Branch.h"
#include "Models/Map.h"
#include "Models/Page.h"
#include "Models/PendingName.h"
#include "Models/SiteNode.h"
#include "Models/Subtopic.h"
#include "Support/TestUrl.h"

using namespace ombrel;
using nlohmann::json;

namespace {

using ombrel::test::url;

// A date with a fraction of a second, so that round trips in reference seconds are exact.
Date referenceDate(double referenceSeconds) { return Date::fromReferenceSeconds(referenceSeconds); }

// The two sort indexes differ in sign, so a trip that lost the minus would show. boundWebViewId
// stays unset here.
Page samplePage() {
    Page p(url("https://example.com/a?b=1#frag"), "A page", std::string("about a"), referenceDate(700000000.25), referenceDate(700000100.5));
    p.deletedAt = referenceDate(700000200.75);
    p.tldrSummary = "short";
    p.pinnedAt = referenceDate(700000050.125);
    p.loadOnStartupAt = referenceDate(700000060.0);
    p.pinSortIndex = 3;
    p.startupSortIndex = -4;
    p.heroImageURL = url("https://img.example.com/hero.png");
    return p;
}

// Pairs a richly filled page with a sparse one, so present and absent optional keys pass through
// the same list. The parent and subtopic ids are random and name no record in the sample; they
// must simply come back unchanged.
SiteNode sampleNode() {
    SiteNode n({samplePage(), Page(url("https://example.com/b"), "B", std::nullopt, referenceDate(700000300.5))}, referenceDate(699999999.5));
    n.contentSummary = "summary";
    n.topic = "topic text";
    n.position = {12.5, -3.25};
    n.parentId = Uuid::random();
    n.subtopicId = Uuid::random();
    n.deletedAt = referenceDate(700001000.5);
    // Taken from the page already stored in the node, so the id names a page this node really
    // holds.
    n.lastViewedPageId = n.pages[1].id;
    n.isCollapsed = true;
    n.originSearchQuery = "cats";
    n.character = NodeCharacter::cloud;
    n.maturity = 7;
    n.seedCharacter = NodeCharacter::plain;
    return n;
}

Subtopic sampleSubtopic() {
    Subtopic s("Docs", Uuid::random(), referenceDate(699999000.5));
    s.deletedAt = referenceDate(700000000.5);
    s.isCollapsed = true;
    s.lastInteractedAt = referenceDate(700000001.5);
    s.contentSummary = "docs summary";
    s.nameLastRefined = referenceDate(700000002.5);
    s.pageCountAtLastRefinement = 12;
    return s;
}

// A topic still waiting for its name: it is stored under the placeholder.
Branch sampleBranch() {
    Branch b(kPendingNameText, 3, 5, 1.25, referenceDate(699990000.5));
    b.siteNodes = {sampleNode()};
    b.subtopics = {sampleSubtopic()};
    b.lastInteractedAt = referenceDate(699990001.5);
    // Each flag set here is the opposite of what a missing key yields (active true, the others
    // false), so a key dropped in writing would change the value read back.
    b.isActive = false;
    b.isHidden = true;
    b.isPinned = true;
    b.isCollapsed = true;
    b.contentSummary = "all about cooking";
    b.summaryLastUpdated = referenceDate(699990002.5);
    b.semanticKeywords = "food, recipes";
    b.nameLastRefined = referenceDate(699990003.5);
    b.needsRefinement = true;
    b.deletedAt = referenceDate(699990004.5);
    b.resurrectedFromBranchId = Uuid::random();
    b.character = NodeCharacter::wavy;
    b.branchStyle = BranchStyle::dotty;
    b.prunedSiteNodeIdsAtClose = {Uuid::random()};
    return b;
}

}  // namespace

TEST(RecordJson, EveryRecordRoundTripsInReferenceSeconds) {
    const Branch branch = sampleBranch();
    ASSERT_TRUE(branch.awaitsName());
    // Going through dump and parse puts real JSON text in the middle, so the numbers and nested
    // lists must survive being printed, not just being copied in memory.
    EXPECT_EQ(Branch::fromJson(json::parse(branch.toJson().dump())), branch);

    Map map;
    map.id = 4;
    map.name = "Work";
    map.colorPalette = ColorPalette::dusk;
    map.createdAt = referenceDate(600000000.5);
    map.lastAccessedAt = referenceDate(600000001.5);
    map.isActive = false;
    // Without an export marker the id is part of the record, so it has to survive this trip; the
    // share coding leaves it out.
    map.dataStoreId = Uuid::random();
    EXPECT_EQ(Map::fromJson(json::parse(map.toJson().dump())), map);
}

TEST(RecordJson, ShareCodingWritesIsoDatesAndReadsSqliteText) {
    const JsonCoding share = JsonCoding::share();
    Subtopic s("Docs", std::nullopt, Date::fromUnixSeconds(1714564800));  // 2024-05-01T12:00:00Z
    // Puts both dates on the same whole second, so the equality below does not depend on how a
    // fraction would be written.
    s.lastInteractedAt = s.createdAt;
    const json written = s.toJson(share);
    EXPECT_EQ(written["createdAt"], "2024-05-01T12:00:00Z");
    EXPECT_EQ(Subtopic::fromJson(written, share), s);

    // SQLite's own date-time text is that date, not "now" and not a failure.
    json j = written;
    j["createdAt"] = "2024-05-01 12:00:00";
    // The text names no zone and is read as UTC: 12:00:00 gives the same 1714564800 as the form
    // with T and Z.
    EXPECT_EQ(Subtopic::fromJson(j, share).createdAt, Date::fromUnixSeconds(1714564800));

    // A date in the other document's form is a type error.
    j["createdAt"] = 12.5;
    EXPECT_THROW(Subtopic::fromJson(j, share), RecordCodingError);
}

TEST(RecordJson, PageLegacyAndOptionalKeys) {
    const std::string id = "8f1c2a3b-0000-4000-8000-0000000000aa";
    const json base = {{"id", id}, {"url", "https://example.com/"}, {"title", "T"}, {"timestamp", 100.5}};

    const Page plain = Page::fromJson(base);
    EXPECT_EQ(plain.id.toString(), "8F1C2A3B-0000-4000-8000-0000000000AA");
    // A record without lastVisitedAt takes its timestamp, here 100.5.
    EXPECT_EQ(plain.lastVisitedAt, plain.timestamp);
    EXPECT_FALSE(plain.description);
    EXPECT_FALSE(plain.boundWebViewId);
    const json out = plain.toJson();
    // The flag follows from pinnedAt and is written even when false, whereas the unset optional
    // keys below are left out altogether rather than written as null.
    EXPECT_EQ(out["isPinned"], false);
    for (const char* key : {"description", "deletedAt", "pinnedAt", "loadOnStartupAt", "pinSortIndex",
                            "startupSortIndex", "heroImageURL", "tldrSummary", "boundWebViewId"})
        EXPECT_FALSE(out.contains(key)) << key;

    struct PinCase {
        json extra;
        std::optional<double> pinnedAt;
    };
    // Expected values are reference seconds, and nullopt means not pinned. In the third row a null
    // pinnedAt counts as absent, so the true flag decides and the page's timestamp, 100.5, becomes
    // the pin date.
    const PinCase pins[] = {
        {{{"isPinned", true}}, 100.5},                       // old flag: pinned since filed
        {{{"pinnedAt", 200.0}, {"isPinned", false}}, 200.0},  // the date wins
        {{{"pinnedAt", nullptr}, {"isPinned", true}}, 100.5},
        {{{"isPinned", false}}, std::nullopt},
    };
    for (const auto& c : pins) {
        json j = base;
        j.update(c.extra);
        const Page p = Page::fromJson(j);
        // Must be an ASSERT: the comparison below dereferences p.pinnedAt, which is undefined when
        // it is empty.
        ASSERT_EQ(p.pinnedAt.has_value(), c.pinnedAt.has_value()) << c.extra.dump();
        if (c.pinnedAt) {
            EXPECT_EQ(p.pinnedAt->referenceSeconds(), *c.pinnedAt) << c.extra.dump();
        }
        EXPECT_EQ(p.toJson()["isPinned"], c.pinnedAt.has_value());
    }

    for (const char* required : {"id", "url", "title", "timestamp"}) {
        json j = base;
        j.erase(required);
        try {
            Page::fromJson(j);
            // Reached only when nothing was thrown. It records a failure without leaving the loop,
            // so the remaining keys are still tried.
            ADD_FAILURE() << required;
        } catch (const RecordCodingError& e) {
            EXPECT_EQ(e.kind(), RecordCodingError::Kind::keyNotFound);
            EXPECT_EQ(e.keyPath(), required);
        }
    }
    json wrong = base;
    // Digits in a string are not converted to a number; the wrong type is an error even for an
    // optional key.
    wrong["pinSortIndex"] = "3";
    EXPECT_THROW(Page::fromJson(wrong), RecordCodingError);
}

TEST(RecordJson, SiteNodeLegacyKeysAndDefaults) {
    Page first(url("https://example.com/docs/"), "Docs", std::nullopt, referenceDate(10));
    Page second(url("https://example.com/about"), "About", std::nullopt, referenceDate(11));
    json j = {{"id", Uuid::random().toString()},
              {"pages", json::array({first.toJson(), second.toJson()})},
              {"contentSummary", ""},
              {"topic", ""},
              {"timestamp", 5.0},
              {"cachedHTML", "<html>old</html>"},
              {"lastViewedURL", "https://example.com/docs#section"},
              {"positionX", 1.5},
              {"positionY", 2},
              {"isCollapsed", nullptr},
              {"maturity", nullptr},
              {"character", "bogus"},
              {"seedCharacter", "Wavy"}};
    // Null counts as absent for isCollapsed and maturity, giving false and 1. An unknown character
    // is dropped without an error, and the match respects case, so "Wavy" is dropped just like
    // "bogus".
    const SiteNode node = SiteNode::fromJson(j);
    EXPECT_FALSE(node.isCollapsed);
    EXPECT_EQ(node.maturity, 1);
    EXPECT_FALSE(node.character);
    EXPECT_FALSE(node.seedCharacter);
    EXPECT_EQ(node.lastViewedPageId, first.id);  // fragment and trailing slash do not matter
    EXPECT_EQ(node.position, (Point{1.5, 2.0}));

    const json written = node.toJson();
    EXPECT_FALSE(written.contains("cachedHTML"));
    EXPECT_FALSE(written.contains("lastViewedURL"));
    // The record stays equal without the old address because the page id resolved from it is
    // written in its place.
    EXPECT_EQ(SiteNode::fromJson(written), node);

    // A present "lastViewedPageId" wins over the old address.
    j["lastViewedPageId"] = second.id.toString();
    // The old address is still in j and points to the first page, so getting the second page's id
    // shows which key is preferred.
    EXPECT_EQ(SiteNode::fromJson(j).lastViewedPageId, second.id);

    for (const char* required : {"id", "pages", "contentSummary", "topic", "timestamp", "positionX", "positionY"}) {
        json missing = j;
        missing.erase(required);
        EXPECT_THROW(SiteNode::fromJson(missing), RecordCodingError) << required;
    }
    // Being optional does not excuse a wrong type. Even cachedHTML, which is never written back,
    // must be text when present, and a maturity of 1.5 is refused rather than rounded.
    for (const auto& [key, value] : std::vector<std::pair<const char*, json>>{
             {"cachedHTML", 3}, {"maturity", 1.5}, {"parentId", "not-a-uuid"}, {"isCollapsed", "yes"}}) {
        json bad = j;
        bad[key] = value;
        EXPECT_THROW(SiteNode::fromJson(bad), RecordCodingError) << key;
    }

    // A failing page names its place in the enclosing record.
    json badPage = j;
    // Positions in the key path count from zero, so the second page is reported as pages[1].
    badPage["pages"][1].erase("title");
    try {
        SiteNode::fromJson(badPage);
        ADD_FAILURE();
    } catch (const RecordCodingError& e) {
        EXPECT_EQ(e.keyPath(), "pages[1].title");
    }
}

TEST(RecordJson, BranchLegacyKeysAndDefaults) {
    const json node = sampleNode().toJson();
    const json minimal = {{"id", Uuid::random().toString()}, {"name", "Topic"}, {"createdAt", 50.0},
                          {"angle", 0.5}, {"siteNodes", json::array({node})}};
    // Only the required keys and one node are given, so what follows pins the defaults; both
    // missing dates fall back to createdAt, 50.0.
    const Branch b = Branch::fromJson(minimal);
    EXPECT_EQ(b.mapId, 1);
    EXPECT_EQ(b.colorIndex, 0);
    EXPECT_TRUE(b.subtopics.empty());
    EXPECT_EQ(b.lastInteractedAt, b.createdAt);
    EXPECT_EQ(b.summaryLastUpdated, b.createdAt);
    EXPECT_TRUE(b.isActive);
    EXPECT_FALSE(b.isHidden || b.isPinned || b.isCollapsed || b.pendingNaming || b.needsRefinement);
    EXPECT_TRUE(b.contentSummary.empty() && b.semanticKeywords.empty());
    EXPECT_FALSE(b.nameLastRefined || b.deletedAt || b.resurrectedFromBranchId || b.character || b.branchStyle);

    // "pages" is the older name of the site-node list; it is read, never written.
    json old = minimal;
    old.erase("siteNodes");
    old["pages"] = json::array({node});
    const Branch fromOld = Branch::fromJson(old);
    EXPECT_EQ(fromOld.siteNodes, b.siteNodes);
    EXPECT_TRUE(fromOld.toJson().contains("siteNodes"));
    EXPECT_FALSE(fromOld.toJson().contains("pages"));
    old.erase("pages");
    try {
        Branch::fromJson(old);
        ADD_FAILURE();
    } catch (const RecordCodingError& e) {
        // With neither list present, the error names the older key, not "siteNodes".
        EXPECT_EQ(e.keyPath(), "pages");
    }

    struct ColorCase {
        json extra;
        std::int64_t index;
    };
    // An explicit index beats the hex colour: the first row gives 7 although #FF0000 alone gives
    // 9. A null hex counts as absent and leaves the default 0.
    const ColorCase colors[] = {
        {{{"colorIndex", 7}, {"colorHex", "#FF0000"}}, 7},
        {{{"colorHex", "#FF0000"}}, 9},
        {{{"colorHex", "#3399DB"}}, 0},
        {{{"colorHex", nullptr}}, 0},
    };
    for (const auto& c : colors) {
        json j = minimal;
        j.update(c.extra);
        EXPECT_EQ(Branch::fromJson(j).colorIndex, c.index) << c.extra.dump();
    }

    json styled = minimal;
    styled["character"] = "bogus";
    styled["branchStyle"] = "Dotty";
    const Branch s = Branch::fromJson(styled);
    EXPECT_FALSE(s.character);
    EXPECT_FALSE(s.branchStyle);

    for (const char* required : {"id", "name", "createdAt", "angle"}) {
        json missing = minimal;
        // For a required key null is as bad as a missing key, while many optional keys accept it
        // as absent.
        missing[required] = nullptr;
        EXPECT_THROW(Branch::fromJson(missing), RecordCodingError) << required;
    }
    json badHex = minimal;
    badHex["colorHex"] = 12;
    EXPECT_THROW(Branch::fromJson(badHex), RecordCodingError);
}

TEST(RecordJson, SubtopicDefaultsAndTypes) {
    const json minimal = {{"id", "8f1c2a3b-0000-4000-8000-0000000000bb"}, {"name", "Docs"}, {"createdAt", 7.0}};
    const Subtopic s = Subtopic::fromJson(minimal);
    EXPECT_TRUE(s.isActive());
    EXPECT_FALSE(s.isCollapsed || s.parentId || s.nameLastRefined);
    EXPECT_EQ(s.pageCountAtLastRefinement, 0);
    EXPECT_EQ(s.lastInteractedAt, s.createdAt);
    const json out = s.toJson();
    EXPECT_EQ(out["id"], "8F1C2A3B-0000-4000-8000-0000000000BB");
    EXPECT_FALSE(out.contains("parentId") || out.contains("deletedAt") || out.contains("nameLastRefined"));
    EXPECT_EQ(Subtopic::fromJson(out), s);

    json j = minimal;
    j["deletedAt"] = nullptr;
    j["isCollapsed"] = nullptr;
    // A null deletedAt means not deleted, so the subtopic stays active.
    EXPECT_TRUE(Subtopic::fromJson(j).isActive());
    j["pageCountAtLastRefinement"] = 2.5;
    EXPECT_THROW(Subtopic::fromJson(j), RecordCodingError);

    // One second's difference in lastInteractedAt must break equality; otherwise the round-trip
    // comparisons could not notice that date being lost.
    Subtopic later = s;
    later.lastInteractedAt = s.lastInteractedAt.addingSeconds(1);
    EXPECT_NE(later, s);
}

TEST(RecordJson, MapPaletteAndDataStoreId) {
    const json j = {{"id", 2}, {"name", "Work"}, {"colorPalette", "sepia"}, {"createdAt", 1.0},
                    {"lastAccessedAt", 2.0}, {"isActive", true}};
    const Map m = Map::fromJson(j);
    // Unknown palette text falls back to the default palette, and writing then stores "default",
    // so "sepia" does not survive a read and write.
    EXPECT_EQ(m.colorPalette, ColorPalette::defaultPalette);
    EXPECT_EQ(m.toJson()["colorPalette"], "default");
    // Reading never invents a data-store id; absent stays absent until the repository assigns one.
    EXPECT_FALSE(m.dataStoreId);
    EXPECT_FALSE(m.toJson().contains("dataStoreId"));

    Map withStore = m;
    withStore.dataStoreId = Uuid::random();
    EXPECT_TRUE(withStore.toJson().contains("dataStoreId"));
    EXPECT_FALSE(withStore.toJson(JsonCoding::share()).contains("dataStoreId"));
    JsonCoding markedFalse;
    markedFalse.exportContext = false;  // any value under the export marker counts
    EXPECT_FALSE(withStore.toJson(markedFalse).contains("dataStoreId"));

    // The fallback covers unknown text only; a null or a number in colorPalette is still an error.
    json noPalette = j;
    noPalette["colorPalette"] = nullptr;
    EXPECT_THROW(Map::fromJson(noPalette), RecordCodingError);
    json numberPalette = j;
    numberPalette["colorPalette"] = 3;
    EXPECT_THROW(Map::fromJson(numberPalette), RecordCodingError);
}

// Earlier versions left "pendingNaming" set once a topic had its first name, and some never
// set it: a topic read back waits for its name exactly when it carries the placeholder.
TEST(RecordJson, ATopicReadBackWaitsForItsNameExactlyWhenItCarriesThePlaceholder) {
    const struct {
        const char* name;
        bool flag;
        bool awaits;
    } cases[] = {{kPendingNameText, false, true}, {kPendingNameText, true, true}, {"Cooking", true, false},
                 {"Cooking", false, false}};
    for (const auto& c : cases) {
        json j = Branch(c.name, 1, 0, 0.5, referenceDate(50.0)).toJson();
        // Overwrites the flag after encoding, so the record can hold a flag and a name that
        // disagree. Only the name decides: "Cooking" with true does not wait, and the placeholder
        // with false does.
        j["pendingNaming"] = c.flag;
        const Branch read = Branch::fromJson(j);
        EXPECT_EQ(read.awaitsName(), c.awaits) << c.name << " / " << c.flag;
        EXPECT_EQ(read.name, c.name);
    }
}
