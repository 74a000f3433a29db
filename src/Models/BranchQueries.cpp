/*
 * Finds the site nodes a topic had at a given moment, closes topics, and works out what a restore
 * brings back; the free functions apply similar work to the one list holding every map's topics.
 * Closing and restoring are tied together by dates. `close` stamps the topic, its live nodes and
 * their live pages with one instant, and `siteNodesForRestore` compares against it to separate
 * what went away with the topic from what had gone before.
 */
#include <algorithm>
#include <unordered_set>

#include "Models/Branch.h"

namespace ombrel {

std::vector<SiteNode> Branch::siteNodesAt(const Date& date) const {
    std::vector<SiteNode> out;
    for (const auto& n : siteNodes)
        if (n.existsAt(date)) out.push_back(n);
    return out;
}

void Branch::close(const Date& date) {
    if (deletedAt) return;
    // The topic's own date is set to the same value the nodes get below; the restore relies on a
    // node's date not being earlier than the topic's.
    deletedAt = date;
    for (auto& node : siteNodes) {
        if (node.deletedAt) {
            // Pruned earlier: its date stays, so the timeline still shows it gone since then.
            if (std::find(prunedSiteNodeIdsAtClose.begin(), prunedSiteNodeIdsAtClose.end(), node.id) ==
                prunedSiteNodeIdsAtClose.end())
                prunedSiteNodeIdsAtClose.push_back(node.id);
            continue;
        }
        node.deletedAt = date;
        for (auto& page : node.pages)
            if (!page.deletedAt) page.deletedAt = date;
    }
}

std::vector<SiteNode> Branch::siteNodesForRestore() const {
    std::vector<SiteNode> out;
    const std::unordered_set<Uuid> pruned(prunedSiteNodeIdsAtClose.begin(), prunedSiteNodeIdsAtClose.end());
    for (const auto& node : siteNodes) {
        // With a topic closed at 100, a node dated 100 went with it and comes back. A node dated
        // 40 comes back only if its id is in `prunedSiteNodeIdsAtClose`, and in a live topic a
        // deleted node is left out.
        const bool closedWithTopic = !node.deletedAt || (deletedAt && *node.deletedAt >= *deletedAt);
        if (!closedWithTopic && !(deletedAt && pruned.count(node.id))) continue;
        SiteNode restored = node;
        if (restored.deletedAt) {
            // Keep the pages the node held when it went away; pages closed before stay out.
            const Date goneAt = *restored.deletedAt;
            std::vector<Page> kept;
            for (auto& page : restored.pages) {
                // The comparison is strict because pages deleted together with their node carry
                // the node's own date. For a node gone at 40, a page dated 30 is dropped while one
                // dated 40 is revived.
                if (page.deletedAt && *page.deletedAt < goneAt) continue;
                page.deletedAt.reset();
                kept.push_back(std::move(page));
            }
            restored.pages = std::move(kept);
            restored.deletedAt.reset();
        } else {
            std::erase_if(restored.pages, [](const Page& p) { return !p.isLive(); });
        }
        out.push_back(std::move(restored));
    }
    return out;
}

std::vector<Uuid> closeOpenBranches(std::vector<Branch>& branches, std::int64_t mapId) {
    std::vector<Uuid> closed;
    for (auto& branch : branches) {
        if (branch.mapId != mapId || branch.deletedAt) continue;
        // Each topic takes its own reading of the clock, so topics closed in one call may carry
        // slightly different dates, while everything inside one topic shares a single date.
        branch.close(Date::now());
        closed.push_back(branch.id);
    }
    return closed;
}

std::vector<Uuid> removeBranches(std::vector<Branch>& branches, std::int64_t mapId) {
    std::vector<Uuid> removed;
    for (const auto& branch : branches)
        if (branch.mapId == mapId) removed.push_back(branch.id);
    // The ids have to be gathered before this point, as erasing destroys the topics that hold
    // them.
    std::erase_if(branches, [mapId](const Branch& b) { return b.mapId == mapId; });
    return removed;
}

std::set<std::int64_t> mapIdsWithAudio(const std::vector<Branch>& branches, const std::unordered_set<Uuid>& playingIds) {
    std::set<std::int64_t> maps;
    if (playingIds.empty()) return maps;
    for (const auto& branch : branches) {
        // One playing node settles a map, so its remaining topics are skipped.
        if (branch.deletedAt || maps.count(branch.mapId)) continue;
        for (const auto& node : branch.siteNodes) {
            if (!node.isLive()) continue;
            bool playing = playingIds.count(node.id) > 0;
            for (std::size_t i = 0; !playing && i < node.pages.size(); ++i)
                playing = playingIds.count(node.pages[i].id) > 0;
            if (playing) {
                maps.insert(branch.mapId);
                break;
            }
        }
    }
    return maps;
}

}  // namespace ombrel
