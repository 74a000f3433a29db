#include "Sharing/ShareImporter.h"

#include "Models/MapMenuState.h"
#include "Models/MapNames.h"
#include "Models/MindmapGraph.h"
#include "Models/MindmapPersistence.h"
#include "Platform/Log.h"
#include "Platform/ThreadCheck.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace ombrel::sharing {

namespace {

/// Old id to fresh id: every occurrence of one old id becomes the same fresh id.
class IdMap {
public:
    const Uuid& fresh(const Uuid& old) {
        auto [it, inserted] = ids_.try_emplace(old);
        if (inserted) it->second = Uuid::random();
        return it->second;
    }
    std::optional<Uuid> find(const std::optional<Uuid>& old) const {
        if (!old) return std::nullopt;
        const auto it = ids_.find(*old);
        if (it == ids_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::unordered_map<Uuid, Uuid> ids_;
};

/// A copy of `old` under its fresh id, its parent kept only when the share holds it (a
/// parent outside the share would name a record of someone else's map); none when a
/// record of that id was taken already.
template <typename Record>
std::optional<Record> takenOnce(const Record& old, std::unordered_set<Uuid>& seen, IdMap& ids) {
    if (!seen.insert(old.id).second) return std::nullopt;
    Record copy = old;
    copy.id = ids.fresh(old.id);
    copy.parentId = ids.find(old.parentId);
    return copy;
}

Page freshPage(const Page& old, const Uuid& id) {
    Page page = old;
    page.id = id;
    // The pin stays; its place in the pin order, the start-up flag and any live web view
    // belonged to the sender's window.
    page.loadOnStartupAt.reset();
    page.pinSortIndex.reset();
    page.startupSortIndex.reset();
    page.boundWebViewId.reset();
    return page;
}

std::string heroImageName(const Url& page) { return "hero_" + payloadDigest(page.pageIdentityKey()) + ".jpg"; }

/// For each id, the topics (by index, ascending, each once) whose lists name it.
using Listers = std::unordered_map<Uuid, std::vector<std::size_t>>;

void addLister(Listers& listers, const Uuid& id, std::size_t topic) {
    auto& topics = listers[id];
    // A topic's names are added together, so a repeat is the last one added.
    if (topics.empty() || topics.back() != topic) topics.push_back(topic);
}

/// Copies each record of `flat`, in its order, to the topics that name it.
template <typename Record>
void deal(const std::vector<Record>& flat, const Listers& listers, std::vector<std::vector<Record>>& out) {
    for (const auto& record : flat) {
        const auto found = listers.find(record.id);
        if (found == listers.end()) continue;
        for (const auto topic : found->second) out[topic].push_back(record);
    }
}

/// Each topic of a map share with fresh ids, from the records its own lists name, in
/// flat-list order: a record two topics name goes to both, one no topic names to none,
/// and a page id listed twice keeps both records (the later wins in `remapTopic`). The
/// flat lists are indexed once, so a large map costs its size, not topics times records.
std::vector<Branch> topicsOfMap(const MapPayload& payload) {
    const std::size_t count = payload.branches.size();
    Listers subtopicListers, nodeListers, pageListers;
    for (std::size_t t = 0; t < count; ++t) {
        for (const auto& s : payload.branches[t].subtopics) addLister(subtopicListers, s.id, t);
        for (const auto& n : payload.branches[t].siteNodes) addLister(nodeListers, n.id, t);
    }
    std::vector<std::vector<Subtopic>> subtopics(count);
    std::vector<std::vector<SiteNode>> nodes(count);
    deal(payload.subtopics, subtopicListers, subtopics);
    deal(payload.siteNodes, nodeListers, nodes);
    // A topic's pages are those its site nodes (as the flat node list holds them) list.
    for (std::size_t t = 0; t < count; ++t)
        for (const auto& n : nodes[t])
            for (const auto& p : n.pages) addLister(pageListers, p.id, t);
    std::vector<std::vector<Page>> pages(count);
    deal(payload.pages, pageListers, pages);

    std::vector<Branch> topics;
    topics.reserve(count);
    for (std::size_t t = 0; t < count; ++t)
        topics.push_back(ShareImporter::remapTopic(payload.branches[t], subtopics[t], nodes[t], pages[t]));
    return topics;
}

}  // namespace

Branch ShareImporter::remapTopic(const Branch& topic, const std::vector<Subtopic>& subtopics,
                                 const std::vector<SiteNode>& siteNodes, const std::vector<Page>& pages) {
    IdMap ids;
    // Fresh ids in a fixed order: the topic, its subtopics, each site node with the
    // pages it lists, then the flat page list.
    ids.fresh(topic.id);
    for (const auto& subtopic : subtopics) ids.fresh(subtopic.id);
    for (const auto& node : siteNodes) {
        ids.fresh(node.id);
        for (const auto& page : node.pages) ids.fresh(page.id);
    }
    for (const auto& page : pages) ids.fresh(page.id);

    Branch branch = topic;
    branch.id = ids.fresh(topic.id);
    branch.mapId = 0;
    branch.resurrectedFromBranchId.reset();

    std::unordered_set<Uuid> seen{topic.id};
    branch.subtopics.clear();
    for (const auto& old : subtopics)
        if (auto subtopic = takenOnce(old, seen, ids)) branch.subtopics.push_back(std::move(*subtopic));

    // The page list is the source of every page; a page id listed twice keeps its
    // later record.
    std::unordered_map<Uuid, const Page*> pageByOldId;
    for (const auto& page : pages) pageByOldId[page.id] = &page;

    branch.siteNodes.clear();
    for (const auto& old : siteNodes) {
        auto taken = takenOnce(old, seen, ids);
        if (!taken) continue;
        SiteNode& node = *taken;
        node.subtopicId = ids.find(old.subtopicId);
        node.lastViewedPageId = ids.find(old.lastViewedPageId);
        node.pages.clear();
        for (const auto& listed : old.pages) {
            const auto found = pageByOldId.find(listed.id);
            // A page missing from the page list is not imported; one listed in two
            // site nodes goes into the first only.
            if (found == pageByOldId.end() || !seen.insert(listed.id).second) continue;
            node.pages.push_back(freshPage(*found->second, ids.fresh(listed.id)));
        }
        branch.siteNodes.push_back(std::move(node));
    }

    std::vector<Uuid> pruned;
    for (const auto& id : topic.prunedSiteNodeIdsAtClose)
        if (const auto fresh = ids.find(id)) pruned.push_back(*fresh);
    branch.prunedSiteNodeIdsAtClose = std::move(pruned);
    return branch;
}

ShareImporter::Prepared ShareImporter::prepare(const ShareBundle& bundle) {
    Prepared prepared;
    prepared.kind = bundle.manifest.kind;
    if (bundle.manifest.kind == ShareKind::topic) {
        if (!bundle.topicPayload) throw ShareError(ShareError::Kind::wrongKind);
        const auto& payload = *bundle.topicPayload;
        prepared.branches.push_back(remapTopic(payload.branch, payload.subtopics, payload.siteNodes, payload.pages));
    } else {
        if (!bundle.mapPayload) throw ShareError(ShareError::Kind::wrongKind);
        const auto& payload = *bundle.mapPayload;
        Map map;
        map.name = payload.map.name;
        map.colorPalette = payload.map.colorPalette;
        prepared.map = std::move(map);
        prepared.branches = topicsOfMap(payload);
    }

    if (!bundle.images.empty()) {
        std::unordered_set<std::string> taken;
        for (const auto& branch : prepared.branches)
            for (const auto& node : branch.siteNodes)
                for (const auto& page : node.pages) {
                    auto name = heroImageName(page.url);
                    const auto image = bundle.images.find(name);
                    if (image == bundle.images.end() || image->second.empty() ||
                        image->second.size() > kMaxHeroImageBytes || !taken.insert(std::move(name)).second)
                        continue;
                    prepared.heroImages.emplace_back(page.url, image->second);
                }
    }
    return prepared;
}

ShareImporter::Outcome ShareImporter::apply(Prepared prepared, MindmapGraph& graph, const Placement& placement) {
    OMBREL_ASSERT_MAIN_THREAD();
    Outcome outcome;
    const bool intoExisting = prepared.kind == ShareKind::topic && placement.currentMapId;
    if (intoExisting) {
        const auto& maps = graph.maps.get();
        if (std::none_of(maps.begin(), maps.end(), [&](const Map& m) { return m.id == *placement.currentMapId; }))
            throw ShareError(ShareError::Kind::currentMapMissing);
        outcome.mapId = *placement.currentMapId;
    } else {
        Map map;
        const std::string wanted = prepared.map ? prepared.map->name : placement.newMapName;
        map.name = map_names::unique(wanted.empty() ? std::string("Imported") : wanted, graph.maps.get());
        map.colorPalette = prepared.map ? prepared.map->colorPalette : ColorPalette::defaultPalette;
        map.createdAt = Date::now();
        map.lastAccessedAt = map.createdAt;
        map.isActive = true;
        map.dataStoreId = Uuid::random();
        const auto inserted = graph.persistence().insertMap(map);
        if (!inserted.id) {
            platform::logLine("⚠️ ShareImport: the new map could not be stored: " + inserted.error);
            throw ShareError(ShareError::Kind::mapNotStored);
        }
        map.id = *inserted.id;
        graph.maps.modify([&](std::vector<Map>& list) { list.push_back(map); });
        MapMenuState::shared().maps.set(graph.maps.get());
        outcome.mapId = map.id;
        outcome.madeMap = true;
    }

    for (auto& branch : prepared.branches) {
        branch.mapId = outcome.mapId;
        outcome.branchIds.push_back(branch.id);
    }
    if (!prepared.branches.empty()) {
        graph.editBranches([&](std::vector<Branch>& all) {
            all.insert(all.end(), std::make_move_iterator(prepared.branches.begin()),
                       std::make_move_iterator(prepared.branches.end()));
        });
        // The rows go through the map's store with the graph's save, not only at quit.
        graph.save();
    }
    return outcome;
}

}  // namespace ombrel::sharing
