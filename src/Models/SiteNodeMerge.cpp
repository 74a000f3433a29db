/*
 * Merges one site node into another in two stages: `plan` compares the page lists and records what
 * should change without touching either, then `applySiteNodeMerge` carries this out on the topic.
 * The plan has to be made while the source is still live and bound, because it skips deleted pages
 * and reads the web views from the source pages.
 */
#include "Models/SiteNodeMerge.h"

namespace ombrel::site_node_merge {

Plan plan(const std::vector<Page>& sourcePages, const std::vector<Page>& targetPages,
          const std::optional<Uuid>& anchorPageId, const Date& now) {
    // Points into `targetPages`, which does not change while the plan is made. Deleted target
    // pages cannot become twins.
    std::vector<const Page*> liveTargets;
    for (const auto& page : targetPages)
        if (!page.deletedAt) liveTargets.push_back(&page);

    Plan out;
    for (const auto& source : sourcePages) {
        if (source.deletedAt) continue;
        const bool isAnchor = anchorPageId && *anchorPageId == source.id;
        const Page* twin = nullptr;
        for (const Page* candidate : liveTargets) {
            if (!candidate->url.matchesForPageIdentity(source.url)) continue;
            twin = candidate;
            break;
        }
        if (!twin) {
            Page copy = source.duplicated(Uuid::random(), true);
            copy.timestamp = now;
            if (isAnchor && !copy.pinnedAt) copy.pinnedAt = now;
            // The new id is read before the copy is moved into the list.
            out.pageIdMapping[source.id] = copy.id;
            out.copiedPages.push_back(std::move(copy));
            continue;
        }
        out.pageIdMapping[source.id] = twin->id;
        if (source.pinnedAt) {
            const auto entry = out.twinPinDates.find(twin->id);
            const std::optional<Date> current =
                entry != out.twinPinDates.end() ? std::optional<Date>(entry->second) : twin->pinnedAt;
            // Several source pages can share one twin, and the earliest pin date wins. With
            // sources pinned on day 5 and day 3 and an unpinned twin, the entry goes from 5 to 3;
            // a `now` entered for the anchor gives way in the same manner.
            if (!current || *source.pinnedAt < *current) out.twinPinDates[twin->id] = *source.pinnedAt;
        } else if (isAnchor && !twin->pinnedAt && !out.twinPinDates.count(twin->id)) {
            out.twinPinDates[twin->id] = now;
        }
        // A web view the twin already has is kept; otherwise the first source page with one
        // supplies it.
        if (!twin->boundWebViewId && !out.twinWebViewIds.count(twin->id) && source.boundWebViewId)
            out.twinWebViewIds[twin->id] = *source.boundWebViewId;
    }
    return out;
}

std::optional<Uuid> anchorPageId(const SiteNode& source) {
    if (source.lastViewedPageId)
        for (const auto& page : source.pages)
            if (page.id == *source.lastViewedPageId && !page.deletedAt) return page.id;
    const Page* latest = nullptr;
    for (const auto& page : source.pages) {
        if (page.deletedAt) continue;
        if (!latest || page.lastVisitedAt > latest->lastVisitedAt) latest = &page;
    }
    if (!latest) return std::nullopt;
    return latest->id;
}

std::optional<Plan> applySiteNodeMerge(Branch& branch, const Uuid& sourceId, const Uuid& intoTargetId,
                                       bool pinStoredAnchor) {
    if (sourceId == intoTargetId) return std::nullopt;
    // These pointers into the topic's node list stay valid because only the target's page list
    // grows below, not the node list.
    SiteNode* source = nullptr;
    SiteNode* target = nullptr;
    for (auto& node : branch.siteNodes) {
        if (node.deletedAt) continue;
        if (!source && node.id == sourceId) source = &node;
        if (!target && node.id == intoTargetId) target = &node;
    }
    if (!source || !target) return std::nullopt;

    const std::optional<Uuid> anchor = pinStoredAnchor ? anchorPageId(*source) : std::nullopt;
    Plan applied = plan(source->pages, target->pages, anchor, Date::now());
    for (const auto& copy : applied.copiedPages) target->pages.push_back(copy);
    for (const auto& [pageId, date] : applied.twinPinDates) {
        for (auto& page : target->pages) {
            if (page.id != pageId) continue;
            if (!page.pinnedAt) page.pinnedAt = date;
            break;
        }
    }
    for (const auto& [pageId, webViewId] : applied.twinWebViewIds) {
        for (auto& page : target->pages) {
            if (page.id != pageId) continue;
            page.boundWebViewId = webViewId;
            break;
        }
    }
    // Runs after the plan has read the bindings. Without it, a web view handed over would be bound
    // to pages of both nodes.
    source->clearWebViewBindings();
    source->softDelete();
    return applied;
}

}  // namespace ombrel::site_node_merge
