/*
 * Tests the filling of one list of pages per node by two readers that work towards each other, one
 * from the oldest page and one from the newest. Each reader has its own filler: it asks for a
 * record, writes into it, and then keeps it or leaves it. Once both are done, finish joins the two
 * shares of each node into a list that reads oldest first. The tests cover page counts that are
 * wrong, records left half-written, nodes without a list, and two threads filling at once.
 */
#include "Database/NodePageLists.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace ombrel;
using namespace ombrel::db;

namespace {

/// One page a reader meets: its node, its title, and whether it reads (a row that does not
/// read leaves a half-written record behind and is not kept).
struct ListedPage {
    // The node's position in the counts given to the lists, not its id.
    std::uint32_t node;
    std::string title;
    bool reads = true;
};

// Acts as a reader does: the record is written before it is known whether the row reads. The
// description stays set on a record that is not kept, so that titlesOf can notice one that slipped
// into a result.
void fillFrom(NodePageLists::Filler& filler, const std::vector<ListedPage>& pages) {
    for (const auto& page : pages) {
        Page& record = filler.next(page.node);
        record.title = page.title;
        record.description = "half-read";
        if (page.reads) {
            record.description.reset();
            filler.keep();
        }
    }
}

std::vector<std::vector<std::string>> titlesOf(const std::vector<std::vector<Page>>& lists) {
    std::vector<std::vector<std::string>> titles;
    for (const auto& list : lists) {
        // Added before the pages are looked at, so a node without pages still gives an empty list
        // and positions keep matching the node numbers.
        auto& out = titles.emplace_back();
        for (const auto& page : list) {
            EXPECT_FALSE(page.description) << page.title << " is a record that was not kept";
            out.push_back(page.title);
        }
    }
    return titles;
}

}  // namespace

TEST(NodePageLists, ListsHoldTheFrontSharesThenTheBackSharesTurnedRoundWhateverTheCounts) {
    // The front reader meets pages oldest first, the back reader newest first; each list
    // must read oldest first.
    struct Case {
        const char* name;
        // What the lists are told to expect for each node; several cases make it wrong on purpose,
        // and the result must not depend on it.
        std::vector<std::uint32_t> counts;
        std::vector<ListedPage> front;
        // In the order the back reader meets them, so newest first: with b2 then a3 here and a1,
        // b1, a2 in front, node 0 must give a1, a2, a3 and node 1 b1, b2.
        std::vector<ListedPage> back;
        std::vector<std::vector<std::string>> lists;
    } cases[] = {
        {"counts exact", {3, 2}, {{0, "a1"}, {1, "b1"}, {0, "a2"}}, {{1, "b2"}, {0, "a3"}}, {{"a1", "a2", "a3"}, {"b1", "b2"}}},
        {"one reader takes all", {2, 1}, {}, {{0, "a2"}, {1, "b1"}, {0, "a1"}}, {{"a1", "a2"}, {"b1"}}},
        {"counts too high: the gap goes", {5, 4, 3}, {{0, "a1"}, {1, "b1"}}, {{0, "a3"}, {0, "a2"}}, {{"a1", "a2", "a3"}, {"b1"}, {}}},
        {"counts too low: the rest goes between the shares",
         {1, 0},
         {{0, "a1"}, {1, "b1"}, {0, "a2"}, {1, "b2"}},
         {{0, "a4"}, {1, "b4"}, {0, "a3"}, {1, "b3"}},
         {{"a1", "a2", "a3", "a4"}, {"b1", "b2", "b3", "b4"}}},
        {"rows that do not read leave nothing",
         {3, 2},
         {{0, "x", false}, {0, "a1"}, {1, "y", false}},
         {{0, "a3"}, {0, "z", false}, {0, "a2"}, {1, "b1"}, {1, "w", false}},
         {{"a1", "a2", "a3"}, {"b1"}}},
        {"claims spent on rows that do not read push the last pages aside",
         {2},
         {{0, "x", false}, {0, "y", false}, {0, "a1"}, {0, "a2"}},
         {{0, "a4"}, {0, "a3"}},
         {{"a1", "a2", "a3", "a4"}}},
        {"the last record not kept", {2}, {{0, "a1"}, {0, "x", false}}, {{0, "y", false}}, {{"a1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodePageLists lists(c.counts);
        auto front = lists.filler(NodePageLists::End::front);
        auto back = lists.filler(NodePageLists::End::back);
        // Interleaved, as two threads would go.
        for (std::size_t i = 0; i < std::max(c.front.size(), c.back.size()); ++i) {
            // One page from each side per turn; when one side runs out, the other goes on alone.
            if (i < c.front.size()) fillFrom(front, {c.front[i]});
            if (i < c.back.size()) fillFrom(back, {c.back[i]});
        }
        EXPECT_EQ(titlesOf(lists.finish(front, back)), c.lists);
    }
}

TEST(NodePageLists, PagesOfNodesTheListsDoNotHoldStayWithTheirReader) {
    NodePageLists lists({1});
    auto front = lists.filler(NodePageLists::End::front);
    auto back = lists.filler(NodePageLists::End::back);
    const Uuid stranger = Uuid::random();
    front.nextOutside(stranger).title = "s1";
    front.keep();
    // Left without keep and followed by a page of a listed node: the next keep must count for that
    // page and not for this record.
    front.nextOutside(stranger).title = "not kept";
    fillFrom(front, {{0, "a1"}});
    back.nextOutside(stranger).title = "s2";
    back.keep();
    EXPECT_EQ(titlesOf(lists.finish(front, back)), (std::vector<std::vector<std::string>>{{"a1"}}));
    // Each filler holds only its own outside pages, paired with the node's id, and they can still
    // be read after finish.
    ASSERT_EQ(front.outside().size(), 1u);
    EXPECT_EQ(front.outside()[0].first, stranger);
    EXPECT_EQ(front.outside()[0].second.title, "s1");
    ASSERT_EQ(back.outside().size(), 1u);
    EXPECT_EQ(back.outside()[0].second.title, "s2");
}

TEST(NodePageLists, TwoThreadsFillingTheSameListsMeetWithoutLosingAPage) {
    // Every node's pages are split between the readers at a different point, so both make
    // lists and both fill the same lists at once.
    constexpr std::uint32_t kNodes = 2000;
    // The front reader takes the first node % 7 pages of a node and the back reader the rest. Node
    // 9 gives 9 % 7 = 2, so the front fills pages 0 and 1 and the back 5, 4, 3 and 2; remainders 0
    // and 6 leave a whole node to one reader.
    constexpr std::uint32_t kPerNode = 6;
    NodePageLists lists(std::vector<std::uint32_t>(kNodes, kPerNode));
    auto front = lists.filler(NodePageLists::End::front);
    auto back = lists.filler(NodePageLists::End::back);
    auto title = [](std::uint32_t node, std::uint32_t k) { return std::to_string(node) + "/" + std::to_string(k); };
    std::thread backReader([&] {
        for (std::uint32_t round = 0; round < kPerNode; ++round)
            for (std::uint32_t node = kNodes; node-- > 0;) {
                // Round 0 gives page 5 and the last round page 0, so this reader meets each node's
                // pages newest first, as its end requires.
                const std::uint32_t k = kPerNode - 1 - round;
                if (k < node % (kPerNode + 1)) continue;  // the front reader's share
                back.next(node).title = title(node, k);
                back.keep();
            }
    });
    for (std::uint32_t k = 0; k < kPerNode; ++k)
        for (std::uint32_t node = 0; node < kNodes; ++node) {
            if (k >= node % (kPerNode + 1)) continue;
            front.next(node).title = title(node, k);
            front.keep();
        }
    // The other thread must have ended before finish reads what it wrote through its filler.
    backReader.join();
    const auto result = lists.finish(front, back);
    ASSERT_EQ(result.size(), kNodes);
    for (std::uint32_t node = 0; node < kNodes; ++node) {
        ASSERT_EQ(result[node].size(), kPerNode) << node;
        // The title carries node and position, so a lost, doubled or misplaced page shows up here.
        for (std::uint32_t k = 0; k < kPerNode; ++k) EXPECT_EQ(result[node][k].title, title(node, k));
    }
}
