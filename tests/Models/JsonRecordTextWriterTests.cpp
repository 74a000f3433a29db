// Records written straight to JSON text: the same document, and the same bytes, as
// their `toJson` dumped, whatever their texts hold.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Models/Branch.h"
#include "Models/JsonRecordTextWriter.h"
#include "Models/Map.h"
#include "Models/Page.h"
#include "Models/SiteNode.h"
#include "Models/Subtopic.h"
#include "Support/HostileTexts.h"
#include "Support/TestUrl.h"

#include <limits>

using namespace ombrel;
using nlohmann::json;

namespace {

using ombrel::test::kHostileTexts;
using ombrel::test::url;

Date at(double unixSeconds) { return Date::fromUnixSeconds(unixSeconds); }

// The dates all differ, so a value written under the wrong key changes the output, and fractions
// such as .25 and .125 are exact in binary. One sort index is negative to cover the sign.
Page fullPage(const std::string& text) {
    Page p(url("https://example.com/a?b=1#frag"), text, text, at(1'700'000'000.25), at(1'700'000'100.5));
    p.deletedAt = at(1'700'000'200.75);
    p.tldrSummary = text;
    p.pinnedAt = at(1'700'000'050.125);
    p.loadOnStartupAt = at(1'700'000'060);
    p.pinSortIndex = 3;
    p.startupSortIndex = -4;
    p.heroImageURL = url("https://img.example.com/hero.png");
    return p;
}

SiteNode fullNode(const std::string& text) {
    // The second page is given no deletion date, pin or summary, so one list holds a full record
    // beside a sparse one.
    SiteNode n({fullPage(text), Page(url("https://example.com/b"), text, std::nullopt, at(1'700'000'300))}, at(1'699'999'999.5));
    n.contentSummary = text;
    n.topic = text;
    n.position = {12.5, -3.25};
    n.parentId = Uuid::random();
    n.subtopicId = Uuid::random();
    n.deletedAt = at(1'700'001'000.5);
    // Taken from the page already in the list, so that the id names a page the node holds.
    n.lastViewedPageId = n.pages[1].id;
    n.isCollapsed = true;
    n.originSearchQuery = text;
    n.character = NodeCharacter::cloud;
    n.maturity = 7;
    n.seedCharacter = NodeCharacter::plain;
    return n;
}

Subtopic fullSubtopic(const std::string& text) {
    Subtopic s(text, Uuid::random(), at(1'699'999'000.5));
    s.deletedAt = at(1'700'000'000.5);
    s.isCollapsed = true;
    s.lastInteractedAt = at(1'700'000'001.5);
    s.contentSummary = text;
    s.nameLastRefined = at(1'700'000'002.5);
    s.pageCountAtLastRefinement = 12;
    return s;
}

// Ids are random, so two calls with the same text give different records. A comparison has to take
// both forms from one record.
Branch fullBranch(const std::string& text) {
    Branch b(text, 3, 5, 1.25, at(1'699'990'000.5));
    b.siteNodes = {fullNode(text), SiteNode({}, at(1'699'990'000))};
    b.subtopics = {fullSubtopic(text), Subtopic("", std::nullopt, at(1'699'990'000))};
    b.lastInteractedAt = at(1'699'990'001.5);
    b.isHidden = true;
    b.contentSummary = text;
    b.summaryLastUpdated = at(1'699'990'002.5);
    b.semanticKeywords = text;
    b.nameLastRefined = at(1'699'990'003.5);
    b.pendingNaming = true;
    b.deletedAt = at(1'699'990'004.5);
    b.resurrectedFromBranchId = Uuid::random();
    b.character = NodeCharacter::wavy;
    b.branchStyle = BranchStyle::dotty;
    b.prunedSiteNodeIdsAtClose = {Uuid::random(), Uuid::random()};
    return b;
}

Map fullMap(const std::string& text) {
    Map map;
    map.id = 4;
    map.name = text;
    map.colorPalette = ColorPalette::dusk;
    map.createdAt = at(1'600'000'000.5);
    map.lastAccessedAt = at(1'600'000'001.5);
    map.isActive = false;
    map.dataStoreId = Uuid::random();
    return map;
}

// The writer fills the string it was given, so text must outlive it and holds the result once
// write returns. The non-finite flag describes what was written, so it is read afterwards.
template <typename Record>
std::string textOf(const Record& record, const JsonCoding& coding, bool* nonFinite = nullptr) {
    std::string text;
    JsonRecordTextWriter writer(text, coding);
    writer.write(record);
    if (nonFinite) *nonFinite = writer.wroteNonFiniteNumber();
    return text;
}

/// The text is the bytes the record's document dumps to (bytes that are not UTF-8
/// replaced), so it parses to the same JSON.
template <typename Record>
void expectSameAsDocument(const Record& record, const JsonCoding& coding) {
    // Compact output with non-ASCII characters left as they are. The replace handler puts U+FFFD
    // in place of bytes that are not UTF-8, where the default strict handler would throw.
    const std::string dumped = record.toJson(coding).dump(-1, ' ', false, json::error_handler_t::replace);
    const std::string text = textOf(record, coding);
    EXPECT_EQ(text, dumped);
    // Byte equality is the stronger check; parsing adds that the text is valid JSON, since parse
    // throws otherwise.
    EXPECT_EQ(json::parse(text), json::parse(dumped)) << text;
}

}  // namespace

TEST(JsonRecordTextWriter, EveryRecordIsWrittenAsItsDocumentWhateverItsTextsHold) {
    const std::vector<std::pair<const char*, JsonCoding>> codings = {
        {"share", JsonCoding::share()}, {"legacy", JsonCoding::legacy()}};
    for (const auto& [codingName, coding] : codings) {
        for (const auto& text : kHostileTexts) {
            // The trace escapes non-ASCII characters and replaces broken bytes, so a failure
            // message can print whatever the text holds.
            SCOPED_TRACE(std::string(codingName) + ": " + json(text).dump(-1, ' ', true, json::error_handler_t::replace));
            expectSameAsDocument(fullPage(text), coding);
            expectSameAsDocument(fullNode(text), coding);
            expectSameAsDocument(fullSubtopic(text), coding);
            expectSameAsDocument(fullBranch(text), coding);
            expectSameAsDocument(fullMap(text), coding);
        }
        // The trace naming the text ended with the inner loop, so the default-built records are
        // reported under the coding alone.
        SCOPED_TRACE(codingName);
        // Every optional field left out, every list empty.
        expectSameAsDocument(Page(), coding);
        expectSameAsDocument(SiteNode(), coding);
        expectSameAsDocument(Subtopic(), coding);
        expectSameAsDocument(Branch(), coding);
        expectSameAsDocument(Map(), coding);
    }
}

TEST(JsonRecordTextWriter, NumbersTakeTheDocumentsShortestFormAndOneThatIsNotFiniteIsNoted) {
    // The values cover zero with both signs, a whole number held as a double, fractions with no
    // exact binary form, and the largest finite and smallest positive double.
    const std::vector<double> numbers = {0.0, -0.0, 3.0, 0.1, 1.0 / 3.0, -2.5e-7, 1e20, 1.7976931348623157e308, 5e-324,
                                         123456789.125};
    for (const double number : numbers) {
        SCOPED_TRACE(number);
        Branch branch = fullBranch("n");
        branch.angle = number;
        branch.siteNodes[0].position = {number, -number};
        branch.colorIndex = static_cast<std::int64_t>(number);
        // Starts at the opposite of the expected value, as in the loop below, so a flag that was
        // never set would show.
        bool nonFinite = true;
        EXPECT_EQ(textOf(branch, JsonCoding::share(), &nonFinite), branch.toJson(JsonCoding::share()).dump());
        EXPECT_FALSE(nonFinite);
    }
    // nlohmann dumps NaN and infinity as null, so the text alone cannot tell them from a real
    // null; the flag is what reports the loss.
    for (const double number : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Branch branch = fullBranch("n");
        branch.angle = number;
        bool nonFinite = false;
        EXPECT_EQ(textOf(branch, JsonCoding::share(), &nonFinite), branch.toJson(JsonCoding::share()).dump());
        EXPECT_TRUE(nonFinite);
    }
    // The lowest 64-bit integer has no positive counterpart, so formatting it by negating first
    // would overflow.
    Page extremes = fullPage("x");
    extremes.pinSortIndex = std::numeric_limits<std::int64_t>::min();
    extremes.startupSortIndex = std::numeric_limits<std::int64_t>::max();
    expectSameAsDocument(extremes, JsonCoding::share());
}

TEST(JsonRecordTextWriter, ARepeatedRecordIsCopiedOnlyWhileItIsTheSame) {
    // A list of site nodes in which one page and one node come back, once unchanged and
    // once changed under the same id.
    const SiteNode node = fullNode("first");
    SiteNode changed = node;
    changed.topic = "changed";
    changed.pages[0].title = "changed title";
    Branch branch = fullBranch("b");
    // The second entry equals the first and may be copied. The third has the same id but another
    // topic and first page title, so matching by id alone would repeat the old text; its second
    // page is still unchanged. The last entry equals the first again, after the changed one has
    // been written.
    branch.siteNodes = {node, node, changed, node};
    std::string text;
    JsonRecordTextWriter writer(text, JsonCoding::share());
    // Switched on before the write it applies to. Reuse must not alter the output, so the result
    // is compared with the plain document.
    writer.reuseEqualRecords();
    writer.write(branch);
    EXPECT_EQ(text, branch.toJson(JsonCoding::share()).dump());
}
