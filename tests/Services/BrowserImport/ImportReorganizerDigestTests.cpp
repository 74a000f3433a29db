/*
 * Checks the text that fullDigest makes of an import plan: indented headings with page counts for
 * topics and subtopics, and a domain and title for each page listed. One test runs a nested plan
 * through budgets around its four pages, the other runs single titles through the cleaning and
 * cutting of a line. Expected texts are compared whole, so spacing, order and the lack of a final
 * newline count too.
 */
#include "Services/BrowserImport/ImportReorganizer.h"

#include "Support/TestUrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel {
namespace {

// The path is the title's length, so "Trip one" and "Trip two" get the same URL, ending in /8, and
// both must still be listed.
PlanPage digestPage(const std::string& title) { return PlanPage{test::url("https://x.com/" + std::to_string(title.size())), title, std::nullopt, std::nullopt}; }

PlanSiteNode digestSite(const std::string& domain, std::vector<std::string> titles) {
    PlanSiteNode node{domain, {}, std::nullopt};
    for (const auto& t : titles) node.pages.push_back(digestPage(t));
    return node;
}

// Travel: its own site with two pages, subtopic Flights (one page) holding a nested
// subtopic Deals (one page); Empty: nothing.
ImportPlan digestPlan() {
    PlanSubtopic deals{"Deals", {}, {digestSite("deals.com", {"Cheap"})}, std::nullopt};
    PlanSubtopic flights{"Flights", {deals}, {digestSite("air.com", {"  Fly \n"})}, std::nullopt};
    PlanTopic travel{"Travel", {flights}, {digestSite("trip.com", {"Trip one", "Trip two"})}, false, std::nullopt};
    PlanTopic empty{"Empty", {}, {}, false, std::nullopt};
    return ImportPlan{"My map", {travel, empty}};
}

TEST(ImportReorganizerDigest, StructureIsAlwaysWholeAndPagesStopAtTheBudget) {
    struct Case {
        std::size_t budget;
        std::string digest;
    };
    const std::string head = "Map: My map\nTopic: Travel (4 pages)\n";
    // At 3 the last page in reading order, Cheap, gives way to a closing line that counts it.
    // Headings use up no budget, so at 0 both subtopics still show, with their full counts.
    const Case cases[] = {
        {400,
         head + "  trip.com: Trip one\n  trip.com: Trip two\n  Subtopic: Flights (2 pages)\n    air.com: Fly\n"
                "    Subtopic: Deals (1 page)\n      deals.com: Cheap\nTopic: Empty (0 pages)"},
        {4,
         head + "  trip.com: Trip one\n  trip.com: Trip two\n  Subtopic: Flights (2 pages)\n    air.com: Fly\n"
                "    Subtopic: Deals (1 page)\n      deals.com: Cheap\nTopic: Empty (0 pages)"},
        {3,
         head + "  trip.com: Trip one\n  trip.com: Trip two\n  Subtopic: Flights (2 pages)\n    air.com: Fly\n"
                "    Subtopic: Deals (1 page)\nTopic: Empty (0 pages)\n  \u2026 (+1 more pages not shown)"},
        {0,
         head + "  Subtopic: Flights (2 pages)\n    Subtopic: Deals (1 page)\nTopic: Empty (0 pages)\n"
                "  \u2026 (+4 more pages not shown)"},
    };
    for (const auto& c : cases) EXPECT_EQ(import_reorganizer::fullDigest(digestPlan(), c.budget), c.digest) << c.budget;
    // With no pages to hide, a budget of 0 adds no closing line.
    EXPECT_EQ(import_reorganizer::fullDigest(ImportPlan{"Bare", {}}, 0), "Map: Bare");
}

TEST(ImportReorganizerDigest, TitlesAreOneLineCutAtAHundredCharacters) {
    const std::string hundred(100, 'a');
    struct Case {
        std::string title;
        std::string shown;
    };
    // Length counts characters as a reader sees them: 99 letters plus an accented e with a second,
    // combining accent make exactly 100, so only the x is cut and the accent stays on its letter.
    // A line break becomes a space, which keeps a title from posing as a topic heading.
    const Case cases[] = {
        {hundred, hundred},
        {hundred + "b", hundred + "\u2026"},
        {"   ", ""},
        {std::string(99, 'e') + "\u00e9\u0301x", std::string(99, 'e') + "\u00e9\u0301\u2026"},
        {"Fake\nTopic: Injected (9 pages)", "Fake Topic: Injected (9 pages)"},
    };
    for (const auto& c : cases) {
        const ImportPlan plan{"M", {PlanTopic{"T", {}, {digestSite("d.com", {c.title})}, false, std::nullopt}}};
        EXPECT_EQ(import_reorganizer::fullDigest(plan, 400), "Map: M\nTopic: T (1 page)\n  d.com: " + c.shown);
    }
}

}  // namespace
}  // namespace ombrel
