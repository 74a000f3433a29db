/*
 * Builds topic maps in memory from loop indices alone, with no random input. The page-heavy maps
 * start from the plain one and append pages to its site nodes.
 */
#include "SyntheticTopics.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace ombrel::bench {

std::vector<Branch> syntheticTopics(int topics, int sitesPerTopic) {
    std::uint64_t nextId = 0;
    // Ids are unique only within one call, as the counter restarts each time.
    auto id = [&] {
        std::array<std::uint8_t, 16> bytes{};
        const std::uint64_t n = ++nextId;
        for (int i = 0; i < 8; ++i) bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
        bytes[6] = 0x40;
        // Replaces the counter's top byte, which is zero below 2^56, so ids stay distinct.
        bytes[8] = 0x80;
        return Uuid::fromBytes(bytes);
    };
    std::vector<Branch> out;
    out.reserve(static_cast<std::size_t>(topics));
    for (int t = 0; t < topics; ++t) {
        // Golden-angle steps wrapped into one turn: topic 3 gives 7.1999 - 6.2832 = 0.9167
        // radians.
        Branch b("Topic " + std::to_string(t), 1, t % 12, std::fmod(t * 2.399963, 2 * M_PI));
        b.id = id();
        b.lastInteractedAt = Date::fromUnixSeconds(1'700'000'000.0 + t);
        Subtopic sub("Group");
        sub.id = id();
        b.subtopics.push_back(sub);
        for (int s = 0; s < sitesPerTopic; ++s) {
            SiteNode node({Page(*Url::parse("https://site" + std::to_string(t) + "-" + std::to_string(s) + ".example/"),
                                "Page")});
            node.id = id();
            if (s == 0) node.subtopicId = sub.id;
            // At s = 2, 5, 8 the last node pushed is s - 1, so this must precede the push.
            if (s % 3 == 2) node.parentId = b.siteNodes.back().id;
            b.siteNodes.push_back(node);
        }
        out.push_back(std::move(b));
    }
    return out;
}

std::vector<Branch> syntheticHundredThousandPages() { return syntheticMapOfPages(2000); }

std::vector<Branch> syntheticMapOfPages(int topics) {
    auto branches = syntheticTopics(topics, 10);
    for (auto& branch : branches)
        for (auto& node : branch.siteNodes)
            for (int p = 1; p < 5; ++p)
                node.pages.push_back(Page(*Url::parse(node.pages.front().url.absoluteString() + "p" + std::to_string(p)),
                                          "Page " + std::to_string(p)));
    return branches;
}

}  // namespace ombrel::bench
