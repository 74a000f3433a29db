// The map's store keeps a digest of each saved row and writes a record whose row
// would differ: every stored column must move the digest, and nothing else may.

#include "Database/BranchRepository.h"
#include "Database/PageRepository.h"
#include "Database/RowDigest.h"
#include "Database/SiteNodeRepository.h"
#include "Database/SubtopicRepository.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace ombrel;
using namespace ombrel::db;

namespace {

// The parse result is dereferenced without a check, so callers must pass text that is a valid
// address.
Url digestTestUrl(const std::string& text) { return *Url::parse(text); }

// Two calls give pages with equal texts and dates but different ids. To compare like with like,
// copy one page instead of calling this twice.
Page digestTestPage() {
    Page page(digestTestUrl("https://a.example/one"), "One", std::string("About one"),
              Date::fromUnixSeconds(1'700'000'000), Date::fromUnixSeconds(1'700'000'100));
    return page;
}

}  // namespace

TEST(RowDigest, EveryStoredColumnOfAPageMovesItAndNothingElseDoes) {
    const Uuid node = Uuid::random();
    const Page base = digestTestPage();
    // The reference value for the whole test. Both the page and the id of its site node go into
    // it.
    const std::uint64_t saved = PageRepository::rowDigest(base, node);
    EXPECT_NE(PageRepository::rowDigest(digestTestPage(), node), saved);  // another id
    // A copy keeps the id as well, so equal content must give an equal digest whichever object
    // holds it.
    Page same = base;
    EXPECT_EQ(PageRepository::rowDigest(same, node), saved);

    // Adding one second moves the visit from 1,700,000,100 to 1,700,000,101 and must show. Adding
    // 0.4 stays within the same stored second and must not. Both description rows are compared
    // with "About one", not with each other; the next test tells null from empty text.
    const struct {
        const char* change;
        std::function<void(Page&)> edit;
        bool rowChanges;
    } cases[] = {
        {"address", [](Page& p) { p.url = digestTestUrl("https://a.example/two"); }, true},
        {"title", [](Page& p) { p.title = "Two"; }, true},
        {"description absent", [](Page& p) { p.description.reset(); }, true},
        {"description empty", [](Page& p) { p.description = ""; }, true},
        {"last visit", [](Page& p) { p.lastVisitedAt = p.lastVisitedAt.addingSeconds(1); }, true},
        {"closed", [](Page& p) { p.deletedAt = Date::fromUnixSeconds(1'700'000'200); }, true},
        {"summary", [](Page& p) { p.tldrSummary = "Short"; }, true},
        {"pinned", [](Page& p) { p.setPinned(true, Date::fromUnixSeconds(1'700'000'300)); }, true},
        {"start-up mark", [](Page& p) { p.loadOnStartupAt = Date::fromUnixSeconds(1'700'000'300); }, true},
        {"pin order 0", [](Page& p) { p.pinSortIndex = 0; }, true},
        {"start-up order", [](Page& p) { p.startupSortIndex = 3; }, true},
        {"hero", [](Page& p) { p.heroImageURL = digestTestUrl("https://cdn.example/h.jpg"); }, true},
        // Not in the row: the run-time web-view binding, and what the whole-second
        // stored time cannot hold.
        {"web view", [](Page& p) { p.boundWebViewId = Uuid::random(); }, false},
        {"sub-second visit", [](Page& p) { p.lastVisitedAt = p.lastVisitedAt.addingSeconds(0.4); }, false},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps edits from piling up, so a changed digest can be blamed
        // on the one field named in the row.
        Page edited = base;
        c.edit(edited);
        // Comparing two booleans checks both directions: a stored column that leaves the digest
        // alone fails, and so does an unstored one that moves it.
        EXPECT_EQ(PageRepository::rowDigest(edited, node) != saved, c.rowChanges) << c.change;
    }
    EXPECT_NE(PageRepository::rowDigest(base, Uuid::random()), saved) << "another site node";
}

TEST(RowDigest, TellsNullEmptyAndZeroApartAndKeepsNeighbouringTextsApart) {
    // Starts from a new digest on every call, so nothing bound for one value can leak into the
    // next.
    const auto digest = [](const std::function<void(RowDigest&)>& bind) {
        RowDigest d;
        bind(d);
        return d.value();
    };
    // The two text pairs both join to "abc", so a digest over the bare characters would confuse
    // them. The pairs 1, 2 and 2, 1 show that the order of binding counts, and 0 against 0.0 that
    // the kind of number does.
    const std::uint64_t values[] = {
        digest([](RowDigest& d) { d.bindNull(); }),
        digest([](RowDigest& d) { d.bind(""); }),
        digest([](RowDigest& d) { d.bind(0); }),
        digest([](RowDigest& d) { d.bind(0.0); }),
        digest([](RowDigest& d) { d.bind("ab").bind("c"); }),
        digest([](RowDigest& d) { d.bind("a").bind("bc"); }),
        digest([](RowDigest& d) { d.bind(1).bind(2); }),
        digest([](RowDigest& d) { d.bind(2).bind(1); }),
    };
    // Starting j at i + 1 compares each of the 28 pairs once and keeps a value from being compared
    // with itself.
    for (std::size_t i = 0; i < std::size(values); ++i)
        for (std::size_t j = i + 1; j < std::size(values); ++j) EXPECT_NE(values[i], values[j]) << i << " " << j;
}

TEST(RowDigest, ASiteNodeRowFollowsTheAddressOfItsFirstPageAndItsTopic) {
    SiteNode node({digestTestPage()}, Date::fromUnixSeconds(1'700'000'000));
    const Uuid topic = Uuid::random();
    const std::uint64_t saved = SiteNodeRepository::rowDigest(node, topic);

    SiteNode retitled = node;
    // The title belongs to the page's own row, so the node's row need not be written again.
    retitled.pages[0].title = "Only the page changes";
    EXPECT_EQ(SiteNodeRepository::rowDigest(retitled, topic), saved);

    SiteNode moved = node;
    // The node takes its address from its first page, so editing that page alone makes the node's
    // row differ.
    moved.pages[0].url = digestTestUrl("https://a.example/elsewhere");
    EXPECT_NE(SiteNodeRepository::rowDigest(moved, topic), saved);
    EXPECT_NE(SiteNodeRepository::rowDigest(node, Uuid::random()), saved);

    Branch branch("Topic", 1, 2, 0.5, Date::fromUnixSeconds(1'700'000'000));
    const std::uint64_t savedBranch = BranchRepository::rowDigest(branch);
    // Adding a child must not cause the parent row to be written; the node's own row holds the
    // link to its topic.
    branch.siteNodes.push_back(node);
    EXPECT_EQ(BranchRepository::rowDigest(branch), savedBranch) << "the lists are not in the row";
    branch.isCollapsed = true;
    EXPECT_NE(BranchRepository::rowDigest(branch), savedBranch);

    Subtopic subtopic("Group", std::nullopt, Date::fromUnixSeconds(1'700'000'000));
    const std::uint64_t savedSubtopic = SubtopicRepository::rowDigest(subtopic, topic);
    // The count has to differ from what a new subtopic starts with, or an equal digest would be
    // correct.
    subtopic.pageCountAtLastRefinement = 1;
    EXPECT_NE(SubtopicRepository::rowDigest(subtopic, topic), savedSubtopic);
}
