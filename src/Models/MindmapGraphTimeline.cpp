// The timeline: queries of the map as it stood at a date, and the operations that
// bring history back into the live map (resurrecting topics, copying historical
// site nodes, restoring pruned site nodes). History itself is never edited.

#include "Models/MindmapGraph.h"
#include "Models/MindmapGraphRestructuring.h"

#include "Platform/Log.h"

#include <algorithm>

namespace ombrel {

using platform::logLine;
using restructuring::findSiteNodeAt;
using restructuring::siteNodeIndex;

// ---- Queries -------------------------------------------------------------------------------------

namespace {

std::optional<Branch> liveVersion(const std::vector<Branch>& branches, const Uuid& id,
                                  std::unordered_set<Uuid>& searched) {
    // Resurrection links point from newer to older topics; a loop in damaged data ends
    // the search instead of recursing for ever.
    if (!searched.insert(id).second) return std::nullopt;
    for (const auto& branch : branches)
        if (branch.resurrectedFromBranchId == id && !branch.deletedAt) return branch;
    for (const auto& branch : branches)
        if (branch.id == id && !branch.deletedAt) return branch;
    for (const auto& branch : branches) {
        if (branch.resurrectedFromBranchId != id) continue;
        if (auto found = liveVersion(branches, branch.id, searched)) return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Branch> MindmapGraph::findCurrentLiveVersion(const Uuid& branchId) const {
    std::unordered_set<Uuid> searched;
    return liveVersion(branches_, branchId, searched);
}

bool MindmapGraph::isSiteNodeDeleted(const Uuid& siteNodeId) const {
    const auto at = findSiteNodeAt(branches_, siteNodeId);
    return at && branches_[at->branch].siteNodes[at->node].deletedAt.has_value();
}

std::vector<Subtopic> MindmapGraph::subtopicsAt(const Date& date, const Branch& branch) const {
    std::vector<Subtopic> out;
    for (const auto& subtopic : branch.subtopics)
        if (subtopic.existsAt(date)) out.push_back(subtopic);
    return out;
}

// ---- Resurrection ----------------------------------------------------------------------------------

std::optional<Uuid> MindmapGraph::resurrectBranch(const Branch& historical, const std::vector<SiteNode>& withPages,
                                                  const std::optional<Date>& atDate) {
    const auto index = branchIndex(historical.id);
    if (!index) {
        logLine("⚠️ resurrectBranch: Branch not found: " + historical.id.toString());
        return std::nullopt;
    }
    // Only the topic's own site nodes can be brought back with it.
    for (const auto& node : withPages) {
        if (siteNodeIndex(branches_[*index], node.id, false)) continue;
        logLine("⚠️ resurrectBranch: SiteNode not found: " + node.id.toString());
        return std::nullopt;
    }

    const std::vector<Subtopic> subtopics = atDate ? subtopicsAt(*atDate, historical) : historical.activeSubtopics();
    BranchContentCopy copies = copyBranchContent(withPages, subtopics, atDate);
    Branch resurrected = historical.restorationCopy(historical.angle);
    resurrected.siteNodes = std::move(copies.siteNodes);
    resurrected.subtopics = std::move(copies.subtopics);
    const Uuid newId = resurrected.id;

    editBranches([&](std::vector<Branch>& list) { list.push_back(std::move(resurrected)); });
    sendChangeNotice();
    save();
    return newId;
}

std::optional<Uuid> MindmapGraph::copySiteNodeToBranch(const SiteNode& historicalSiteNode, const Uuid& targetBranchId,
                                                       const std::optional<Date>& atDate) {
    const auto b = branchIndex(targetBranchId);
    if (!b) {
        logLine("⚠️ copySiteNodeToBranch: Target branch not found");
        return std::nullopt;
    }
    if (branches_[*b].deletedAt) {
        logLine("⚠️ copySiteNodeToBranch: Target branch is closed: " + targetBranchId.toString());
        return std::nullopt;
    }
    const bool known = std::any_of(branches_.begin(), branches_.end(), [&](const Branch& branch) {
        return siteNodeIndex(branch, historicalSiteNode.id, false).has_value();
    });
    if (!known) {
        logLine("⚠️ copySiteNodeToBranch: SiteNode not found: " + historicalSiteNode.id.toString());
        return std::nullopt;
    }

    const std::vector<Page> pages = atDate ? historicalSiteNode.pagesAt(*atDate) : historicalSiteNode.activePages();
    const std::string host = historicalSiteNode.url().effectiveHost();
    std::optional<std::size_t> target;
    if (!host.empty()) {
        const Branch& branch = branches_[*b];
        for (std::size_t i = 0; i < branch.siteNodes.size() && !target; ++i) {
            const SiteNode& node = branch.siteNodes[i];
            if (!node.deletedAt && !node.parentId && node.url().effectiveHost() == host) target = i;
        }
    }

    if (!target) {
        SiteNode created;
        created.id = Uuid::random();
        created.contentSummary = historicalSiteNode.contentSummary;
        created.topic = historicalSiteNode.topic;
        created.position = historicalSiteNode.position;
        created.timestamp = Date::now();
        created.maturity = 1;
        for (const auto& page : pages) created.pages.push_back(page.duplicated(Uuid::random(), false));
        const Uuid newId = created.id;
        editBranch(*b, [&](Branch& branch) {
            branch.siteNodes.push_back(std::move(created));
            branch.lastInteractedAt = Date::now();
        });
        sendChangeNotice();
        save();
        return newId;
    }

    int added = 0;
    editBranch(*b, [&](Branch& branch) {
        SiteNode& node = branch.siteNodes[*target];
        const Date now = Date::now();
        for (const auto& page : pages) {
            if (node.findPage(page.url)) continue;
            // Counted from now on: the node stood here before without this page.
            Page copy = page.duplicated(Uuid::random(), false);
            copy.timestamp = now;
            node.pages.push_back(std::move(copy));
            ++added;
        }
        branch.lastInteractedAt = Date::now();
    });
    sendChangeNotice();
    save();
    const Branch& branch = branches_[*b];
    return branch.siteNodes[*target].id;
}

// ---- Restoring a pruned site node -----------------------------------------------------------------

std::optional<Uuid> MindmapGraph::restorePrunedSiteNode(const Uuid& siteNodeId, const Uuid& inBranchId) {
    const auto b = branchIndex(inBranchId);
    if (!b) return std::nullopt;
    const auto at = siteNodeIndex(branches_[*b], siteNodeId, false);
    if (!at || !branches_[*b].siteNodes[*at].deletedAt) return std::nullopt;
    if (branches_[*b].deletedAt) {
        // Reopening a closed topic would rewrite when it closed; the topic is
        // resurrected instead.
        logLine("⚠️ restorePrunedSiteNode: Branch is closed: " + inBranchId.toString());
        return std::nullopt;
    }
    const Branch& branch = branches_[*b];
    const SiteNode source = branch.siteNodes[*at];

    // What lives on already is not brought back a second time: a page whose address is
    // live in the topic (the copy a move or merge made of it, or a later visit) stays
    // where it is.
    std::unordered_map<std::string, Uuid> liveAddresses;  // → the live node holding it
    for (const auto& node : branch.siteNodes) {
        if (node.deletedAt) continue;
        for (const auto& page : node.pages)
            if (!page.deletedAt) liveAddresses.emplace(page.url.pageIdentityKey(), node.id);
    }
    auto comesBack = [&](const Page& page, const Uuid& into) {
        return liveAddresses.emplace(page.url.pageIdentityKey(), into).second;
    };

    auto recreate = [&](const SiteNode& from, const std::optional<Uuid>& parent) {
        SiteNode copy = restructuring::siteNodeCarrying(from, Uuid::random(), Date::now());
        // Every page comes back live, each address once (a site node holds one live page
        // per address, and the deleted node may hold a closed page and a later visit of it).
        for (const auto& page : from.pages)
            if (comesBack(page, copy.id)) copy.pages.push_back(page.duplicated(Uuid::random(), false));
        copy.isCollapsed = from.isCollapsed;
        copy.originSearchQuery = from.originSearchQuery;
        copy.parentId = parent;
        copy.subtopicId = branch.resolveLiveSubtopicId(from.subtopicId);
        return copy;
    };

    std::vector<SiteNode> chain = source.ancestors(branch, true);
    std::reverse(chain.begin(), chain.end());
    std::optional<Uuid> anchor = chain.empty() ? source.parentId : std::nullopt;
    std::size_t firstToRecreate = 0;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (!siteNodeIndex(branch, chain[i].id, true)) continue;
        anchor = chain[i].id;
        firstToRecreate = i + 1;
    }
    std::vector<SiteNode> created;
    for (std::size_t i = firstToRecreate; i < chain.size(); ++i) {
        SiteNode ancestor = recreate(chain[i], anchor);
        if (ancestor.pages.empty() && !chain[i].pages.empty()) continue;  // it lives on elsewhere
        created.push_back(std::move(ancestor));
        anchor = created.back().id;
    }

    Uuid result;
    const auto mergeTarget = siteNodeIndex(branch, siteNodeId, true);
    if (!mergeTarget) {
        SiteNode again = recreate(source, anchor);
        if (again.pages.empty() && !source.pages.empty()) {
            // Everything it held lives on: the node holding its first page stands for it.
            const auto holder = liveAddresses.find(source.pages.front().url.pageIdentityKey());
            if (holder != liveAddresses.end() && created.empty()) {
                logLine("♻️ restorePrunedSiteNode: its pages live on in " + shortId(holder->second));
                return holder->second;
            }
            if (holder != liveAddresses.end()) result = holder->second;
        }
        if (!again.pages.empty() || source.pages.empty()) {
            created.push_back(std::move(again));
            result = created.back().id;
        }
    }
    editBranch(*b, [&](Branch& topic) {
        if (mergeTarget) {
            SiteNode& target = topic.siteNodes[*mergeTarget];
            const Date now = Date::now();
            for (const auto& page : source.pages) {
                if (target.findPage(page.url) || !comesBack(page, target.id)) continue;
                Page copy = page.duplicated(Uuid::random(), false);
                copy.timestamp = now;  // counted from now on in a node that stood before
                target.pages.push_back(std::move(copy));
            }
            result = target.id;
        }
        for (auto& node : created) topic.siteNodes.push_back(std::move(node));
        topic.lastInteractedAt = Date::now();
    });
    sendChangeNotice();
    save();
    return result;
}

}  // namespace ombrel
