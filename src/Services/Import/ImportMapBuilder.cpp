/*
 * Walks a finished plan from the top down and makes fresh records for what it names. `build`
 * creates the topics and fills them through one `Building`, which shares the existing pages, the
 * timestamp and the result being filled. `siteNode` decides page by page between a copy and a new
 * page and logs the copies in `carried`, while `attach` flattens the nested subtopics into the
 * topic's own lists. `pageIdMapping` is derived from that log afterwards, so it is complete once
 * `build` has returned.
 */
#include "Services/Import/ImportMapBuilder.h"

#include <numbers>
#include <optional>

namespace ombrel {

std::unordered_map<Uuid, Uuid> ImportBuild::pageIdMapping() const {
    std::unordered_map<Uuid, Uuid> mapping;
    mapping.reserve(carried.size());
    // Assignment overwrites an earlier entry, which is how the later copy wins; `emplace` would
    // keep the first.
    for (const auto& c : carried) mapping[c.oldPageId] = c.newPageId;
    return mapping;
}

namespace import_map_builder {
namespace {

// Holds references to the arguments and the local result of `build`, so it must not outlive that
// call. Its const methods still append to `out.carried` through the reference.
struct Building {
    const std::unordered_map<Uuid, Page>& existingPages;
    Date now;
    ImportBuild& out;

    Page newPage(const PlanPage& planned, Date pinnedAt) const {
        Page page;
        page.id = Uuid::random();
        page.url = planned.url;
        page.title = planned.title;
        // An empty description is left unset, so a new page has either some text or no value.
        if (planned.description && !planned.description->empty()) page.description = planned.description;
        page.timestamp = now;
        page.lastVisitedAt = now;
        page.pinnedAt = pinnedAt;
        return page;
    }

    // Copies field by field instead of cloning the page, so whatever is not listed keeps its
    // default. A new `Page` field that should survive a merge has to be added here.
    static Page carriedPage(const Page& existing) {
        Page page;
        page.id = Uuid::random();
        page.url = existing.url;
        page.title = existing.title;
        page.description = existing.description;
        page.timestamp = existing.timestamp;
        page.lastVisitedAt = existing.lastVisitedAt;
        page.tldrSummary = existing.tldrSummary;
        page.pinnedAt = existing.pinnedAt;
        page.heroImageURL = existing.heroImageURL;
        return page;
    }

    SiteNode siteNode(const PlanSiteNode& planned, const std::optional<Uuid>& subtopicId) const {
        SiteNode node;
        node.id = Uuid::random();
        node.pages.reserve(planned.pages.size());
        for (std::size_t k = 0; k < planned.pages.size(); ++k) {
            const PlanPage& p = planned.pages[k];
            // A plan page without an id and one whose id is not in the map both end up at `end()`,
            // and both become new pages.
            const auto existing = p.existingPageId ? existingPages.find(*p.existingPageId) : existingPages.end();
            if (existing != existingPages.end()) {
                node.pages.push_back(carriedPage(existing->second));
                // The copy's id is read back from the node after the push, and `node.id` was set
                // before the loop; the entry needs both.
                out.carried.push_back({*p.existingPageId, node.pages.back().id, node.id});
            } else {
                // `k` counts the carried pages too: if the second of three pages is a copy, the
                // new ones are pinned at `now` and `now` + 2 s.
                node.pages.push_back(newPage(p, now.addingSeconds(static_cast<double>(k))));
            }
        }
        node.timestamp = now;
        node.subtopicId = subtopicId;
        return node;
    }

    // The topic keeps its subtopics and site nodes in flat lists, and the nesting survives only in
    // the ids. For A holding B, `subtopics` becomes A, B with B's `parentId` set to A's id, so a
    // parent precedes its children.
    void attach(const std::vector<PlanSubtopic>& planned, const std::optional<Uuid>& parentId, Branch& topic) const {
        for (const PlanSubtopic& sub : planned) {
            Subtopic record;
            record.id = Uuid::random();
            record.name = sub.name;
            record.parentId = parentId;
            record.createdAt = now;
            record.isCollapsed = true;
            record.lastInteractedAt = now;
            // Taken before the record is moved away, because the site nodes and the nested
            // subtopics below still refer to it.
            const Uuid id = record.id;
            topic.subtopics.push_back(std::move(record));
            for (const PlanSiteNode& node : sub.siteNodes) topic.siteNodes.push_back(siteNode(node, id));
            attach(sub.subtopics, id, topic);
        }
    }
};

}  // namespace

ImportBuild build(const ImportPlan& plan, std::int64_t mapId, const std::unordered_map<Uuid, Page>& existingPages,
                  Date now) {
    ImportBuild out;
    const Building building{existingPages, now, out};
    const std::size_t count = plan.topics.size();
    out.branches.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const PlanTopic& planned = plan.topics[i];
        // Index 9 gets colour 1, and with four topics index 1 sits at 2π/4, a quarter turn. An
        // empty plan never enters the loop, so `count` is not zero in the division.
        Branch topic(planned.name, mapId, static_cast<std::int64_t>(i % 8),
                     static_cast<double>(i) * 2.0 * std::numbers::pi / static_cast<double>(count), now);
        topic.isPinned = true;
        topic.isCollapsed = true;
        topic.siteNodes.reserve(planned.siteNodes.size());
        for (const PlanSiteNode& node : planned.siteNodes) topic.siteNodes.push_back(building.siteNode(node, {}));
        building.attach(planned.subtopics, std::nullopt, topic);
        out.branches.push_back(std::move(topic));
    }
    return out;
}

}  // namespace import_map_builder

}  // namespace ombrel
