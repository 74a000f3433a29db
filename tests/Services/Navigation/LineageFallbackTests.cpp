#include "Services/Navigation/LineageFallback.h"
#include "Support/TestUrl.h"

#include <gtest/gtest.h>

using namespace ombrel;
using LineageFallback::Entry;

namespace {

const Uuid A = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000000");
const Uuid B = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000000");
const Uuid C = *Uuid::parse("CCCCCCCC-0000-4000-8000-000000000000");

using ombrel::test::url;

Entry visit(std::int64_t id, Uuid node, const std::string& page = "https://x.example/", bool spawn = false) {
    return {id, node, url(page), spawn};
}

// Page identity here: the same URL without its fragment.
bool samePage(const Url& entry, const Url& current) {
    return entry.withFragment(std::nullopt) == current.withFragment(std::nullopt);
}

}  // namespace

TEST(LineageFallback, AnchorsPreferThePageThenTheNode) {
    const std::string u1 = "https://b.example/1", u2 = "https://b.example/2";
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::optional<std::string> page;
        std::optional<std::size_t> first, last;
    } cases[] = {
        {"node run, no page", {visit(1, A), visit(2, B), visit(3, B), visit(4, C)}, std::nullopt, 1, 2},
        {"page in the middle", {visit(1, B, u1), visit(2, B, u2), visit(3, B, u1)}, u2, 1, 1},
        {"page with a fragment", {visit(1, B, u1), visit(2, B, u2), visit(3, B, u1)}, u2 + "#top", 1, 1},
        {"page matching nothing", {visit(1, B, u1), visit(2, B, u2), visit(3, B, u1)}, "https://b.example/3", 0, 2},
        {"page only under another node", {visit(1, A, u2), visit(2, B, u1), visit(3, B, u1)}, u2, 1, 2},
        {"no entry of the node", {visit(1, A), visit(2, C)}, std::nullopt, std::nullopt, std::nullopt},
        {"empty trail", {}, u1, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Url> page = c.page ? std::optional(url(*c.page)) : std::nullopt;
        EXPECT_EQ(LineageFallback::firstAnchorIndex(c.entries, B, page, samePage), c.first);
        EXPECT_EQ(LineageFallback::lastAnchorIndex(c.entries, B, page, samePage), c.last);
    }
}

TEST(LineageFallback, StepsToAnotherNodeOnlyAcrossALineageSpawn) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::optional<std::size_t> back, forward;
    } cases[] = {
        {"back across a spawn", {visit(1, A), visit(2, B, "https://x.example/", true), visit(3, B)}, 0, std::nullopt},
        {"back without a spawn", {visit(1, A), visit(2, B), visit(3, B)}, std::nullopt, std::nullopt},
        {"only the node", {visit(1, B), visit(2, B)}, std::nullopt, std::nullopt},
        {"forward across a spawn", {visit(1, B), visit(2, C, "https://x.example/", true)}, std::nullopt, 1},
        {"forward without a spawn", {visit(1, B), visit(2, C)}, std::nullopt, std::nullopt},
        {"both ways", {visit(1, A), visit(2, B, "https://x.example/", true), visit(3, C, "https://x.example/", true)}, 0, 2},
        {"spawn flag on the far entry does not count backwards",
         {visit(1, A, "https://x.example/", true), visit(2, B)}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = LineageFallback::destinations(c.entries, B, std::nullopt, samePage);
        EXPECT_EQ(found.back, c.back);
        EXPECT_EQ(found.forward, c.forward);
    }
}
