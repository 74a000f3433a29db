// Moving a topic to another map and upgrading a topic to a map of its own. Both
// replicate the content under fresh ids and close the source.

#include "Models/MapNames.h"
#include "Models/MindmapGraph.h"

#include "Platform/Log.h"

#include <functional>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;

namespace {

using IdMap = std::unordered_map<Uuid, Uuid>;

// An id that was not copied yields nothing, so a link to it is dropped instead of still naming an
// item of the old topic.
std::optional<Uuid> lookup(const IdMap& mapping, const std::optional<Uuid>& id) {
    if (!id) return std::nullopt;
    const auto found = mapping.find(*id);
    if (found == mapping.end()) return std::nullopt;
    return found->second;
}

// One object member per entry, old id to new id, both as text for the notification's payload.
nlohmann::json mappingJson(const IdMap& mapping) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [from, to] : mapping) out[from.toString()] = to.toString();
    return out;
}

/// The copy of a site node of a replicated topic: every page (live or closed) under a
/// new id recorded in `pageMapping`, the node's own deletion kept, no position, and
/// the outline the source showed.
SiteNode replicateSiteNode(const SiteNode& source, const Uuid& newId, IdMap& pageMapping) {
    // Starts as a full copy, so a field not reset below keeps the source's value. Any field that
    // holds an id needs its own line here or in the callers.
    SiteNode copy = source;
    copy.id = newId;
    copy.position = Point{0.0, 0.0};
    // Both links name items of the old topic. They are cleared here and set by the callers, which
    // know the mappings.
    copy.parentId.reset();
    copy.subtopicId.reset();
    copy.seedCharacter = source.effectiveSeed();
    copy.pages.clear();
    for (const auto& page : source.pages) {
        const Uuid newPageId = Uuid::random();
        pageMapping[page.id] = newPageId;
        Page duplicate = page.duplicated(newPageId, false);
        // Set explicitly so that the copy of a closed page stays closed with its original date.
        duplicate.deletedAt = page.deletedAt;
        copy.pages.push_back(std::move(duplicate));
    }
    // Only valid after the loop, when the new ids of this node's pages are in the mapping.
    copy.lastViewedPageId = lookup(pageMapping, source.lastViewedPageId);
    return copy;
}

/// Links each copy of `topic` to the copy of its source's parent when that parent
/// was copied into the same topic; otherwise the copy stays a root.
void linkParents(Branch& topic, const std::vector<const SiteNode*>& sources, const IdMap& siteNodeMapping) {
    // The mapping can cover several topics, so a mapped parent is not enough; it must also be in
    // this one. If a node's parent went to another group during an upgrade, the node stays a root
    // here.
    std::unordered_set<Uuid> own;
    for (const auto& node : topic.siteNodes) own.insert(node.id);
    // Copy i belongs to source i, so callers must fill both lists in the same order.
    for (std::size_t i = 0; i < topic.siteNodes.size() && i < sources.size(); ++i) {
        const auto parent = lookup(siteNodeMapping, sources[i]->parentId);
        if (parent && own.count(*parent)) topic.siteNodes[i].parentId = parent;
    }
}

}  // namespace

// ---- Moving a topic to another map ----------------------------------------------------------

std::optional<MindmapGraph::MoveBranchResult> MindmapGraph::moveBranchToMap(const Uuid& branchId,
                                                                             std::int64_t toMapId) {
    const auto index = branchIndex(branchId);
    if (!index) {
        logLine("⚠️ moveBranchToMap: branch not found: " + branchId.toString());
        return std::nullopt;
    }
    // Taken before the edits, so the original state is still at hand after the graph's own topic
    // has been closed.
    const Branch source = branches_[*index];
    // Nothing to do, but the caller gets the same empty result as for a failure; only the failures
    // are logged.
    if (source.mapId == toMapId) return std::nullopt;
    if (!liveMapIds().count(toMapId)) {
        logLine("⚠️ moveBranchToMap: map " + std::to_string(toMapId) + " is not a live map");
        return std::nullopt;
    }

    // Placed among the target map's topics and coloured from its palette.
    const double angle = calculateAngleForNewBranch(toMapId);
    // The colour depends on the angle, so the angle has to be chosen first.
    const std::int64_t colorIndex = getBestColorIndexForAngle(angle, toMapId);
    const Date now = Date::now();

    // Built new, with an id of its own, and given only the fields listed below. A field added to
    // Branch that should survive a move has to be added here too, unlike fields of a site node,
    // which are copied whole.
    Branch moved(source.name, toMapId, colorIndex, angle, now);
    moved.isPinned = source.isPinned;
    moved.isCollapsed = source.isCollapsed;
    moved.contentSummary = source.contentSummary;
    moved.summaryLastUpdated = source.summaryLastUpdated;
    moved.semanticKeywords = source.semanticKeywords;
    moved.nameLastRefined = source.nameLastRefined;
    moved.character = source.character;
    moved.branchStyle = source.branchStyle;

    MoveBranchResult result;
    result.newBranchId = moved.id;

    // Closed subtopics are copied too, with their deletion dates. That keeps both lists the same
    // length and order, which the parent pass below relies on.
    for (const auto& subtopic : source.subtopics) {
        Subtopic copy;
        copy.id = Uuid::random();
        copy.name = subtopic.name;
        copy.createdAt = subtopic.createdAt;
        copy.deletedAt = subtopic.deletedAt;
        copy.isCollapsed = subtopic.isCollapsed;
        copy.lastInteractedAt = now;
        result.subtopicIdMapping[subtopic.id] = copy.id;
        moved.subtopics.push_back(std::move(copy));
    }
    // A second pass, because a parent may come after its child and has a new id only once the
    // first loop is done.
    for (std::size_t i = 0; i < moved.subtopics.size(); ++i)
        moved.subtopics[i].parentId = lookup(result.subtopicIdMapping, source.subtopics[i].parentId);

    // Ids for all nodes, closed ones included, are assigned before any copy is made. A child can
    // then be linked to a later parent, and the `at` call below always finds its entry.
    for (const auto& node : source.siteNodes) result.siteNodeIdMapping[node.id] = Uuid::random();
    for (const auto& node : source.siteNodes) {
        SiteNode copy = replicateSiteNode(node, result.siteNodeIdMapping.at(node.id), result.pageIdMapping);
        copy.parentId = lookup(result.siteNodeIdMapping, node.parentId);
        copy.subtopicId = lookup(result.subtopicIdMapping, node.subtopicId);
        moved.siteNodes.push_back(std::move(copy));
    }

    // Content pruned before keeps its deletion date; the rest closes now.
    editBranch(*index, [](Branch& branch) { branch.close(Date::now()); });
    // `moved` is spent here, which is why its id was stored in `result` beforehand.
    editBranches([&](std::vector<Branch>& list) { list.push_back(std::move(moved)); });
    sendChangeNotice();
    save();
    logDetailLine("🗺️ Replicated branch '" + source.name + "' from map " + std::to_string(source.mapId) + " → map " +
            std::to_string(toMapId) + " (newId: " + result.newBranchId.toString() + ")");
    switchToMap(toMapId);
    // Posted after the switch, with both mappings, so that observers holding old ids can go over
    // to the new ones.
    platform::NotificationCenter::defaultCenter().post(
        graph_notifications::didMoveBranchToMap, {{"fromBranchId", branchId.toString()},
                                                  {"newBranchId", result.newBranchId.toString()},
                                                  {"toMapId", toMapId},
                                                  {"siteNodeIdMapping", mappingJson(result.siteNodeIdMapping)},
                                                  {"pageIdMapping", mappingJson(result.pageIdMapping)}});
    return result;
}

// ---- Upgrading a topic to a map ----------------------------------------------------------------

std::optional<MindmapGraph::UpgradeBranchToMapResult> MindmapGraph::upgradeBranchToMap(const Uuid& branchId,
                                                                                       const std::string& newMapName) {
    // Each live top-level subtopic becomes a topic of the new map and its live descendants become
    // that topic's subtopics. Site nodes outside these groups share one more topic with the old
    // name. A topic with subtopics A and B and some loose nodes therefore yields three topics, in
    // that order.
    const auto index = branchIndex(branchId);
    if (!index) {
        logLine("⚠️ upgradeBranchToMap: branch not found: " + branchId.toString());
        return std::nullopt;
    }
    // The lists below point into this copy. It must stay unedited to the end, whereas pointers
    // into `branches_` would not survive the appends.
    const Branch old = branches_[*index];

    Map map;
    map.id = 0;
    // Trimmed, and never the name of another map in any letter case.
    map.name = map_names::unique(newMapName, maps.get());
    map.colorPalette = ColorPalette::defaultPalette;
    map.createdAt = Date::now();
    map.lastAccessedAt = Date::now();
    map.isActive = true;
    map.dataStoreId = Uuid::random();
    // The only step that can fail after the topic is found. It comes before any change to the
    // graph, so a failure leaves the old topic open and untouched.
    const auto inserted = store_->insertMap(map);
    if (!inserted.id) {
        logLine("⚠️ upgradeBranchToMap: failed to insert map: " + inserted.error);
        return std::nullopt;
    }
    map.id = *inserted.id;
    const std::int64_t newMapId = map.id;
    // The map joins the list before any topic is made for it, so no topic refers to a map the
    // graph does not have.
    maps.modify([&](std::vector<Map>& list) { list.push_back(map); });
    publishMenuMaps();

    UpgradeBranchToMapResult result;
    result.newMapId = newMapId;

    // Which copied group (a live top-level subtopic with its live descendants) each
    // subtopic id belongs to.
    std::vector<const Subtopic*> topLevel;
    for (const auto& subtopic : old.subtopics)
        if (!subtopic.parentId && !subtopic.deletedAt) topLevel.push_back(&subtopic);
    std::vector<std::vector<const Subtopic*>> descendants(topLevel.size());
    std::unordered_map<Uuid, std::size_t> groupOf;
    for (std::size_t g = 0; g < topLevel.size(); ++g) {
        // Keeps the recursion finite if parent links form a loop, and keeps a subtopic from being
        // listed twice.
        std::unordered_set<Uuid> visited{topLevel[g]->id};
        std::function<void(const Uuid&)> collect = [&](const Uuid& parent) {
            for (const auto& subtopic : old.subtopics) {
                // A closed subtopic ends the descent, so live subtopics below it belong to no
                // group and are not copied. Their live site nodes are placed by the climb further
                // down.
                if (subtopic.parentId != parent || subtopic.deletedAt || visited.count(subtopic.id)) continue;
                visited.insert(subtopic.id);
                descendants[g].push_back(&subtopic);
                collect(subtopic.id);
            }
        };
        collect(topLevel[g]->id);
        // The top-level subtopic is entered too, so site nodes directly inside it also find their
        // group.
        groupOf.emplace(topLevel[g]->id, g);
        for (const auto* d : descendants[g]) groupOf.emplace(d->id, g);
    }

    // Where each site node goes: a group (and the subtopic it lands in), the topic of
    // loose site nodes, or nowhere. A live site node whose subtopic is closed or
    // missing climbs to the nearest copied subtopic, else it counts as loose.
    struct Placement {
        std::optional<std::size_t> group;
        // Meaningful only when `group` is set.
        Uuid landing;
        bool loose = false;
    };
    auto subtopicById = [&](const Uuid& id) -> const Subtopic* {
        for (const auto& s : old.subtopics)
            if (s.id == id) return &s;
        return nullptr;
    };
    std::vector<Placement> placements(old.siteNodes.size());
    for (std::size_t i = 0; i < old.siteNodes.size(); ++i) {
        const SiteNode& node = old.siteNodes[i];
        Placement& place = placements[i];
        if (!node.subtopicId) {
            // A closed node without a subtopic is neither loose nor in a group, so it is not
            // copied.
            place.loose = !node.deletedAt;
            continue;
        }
        // Deletion is not checked here: closed nodes in a copied subtopic go along and keep their
        // deletion date.
        if (const auto found = groupOf.find(*node.subtopicId); found != groupOf.end()) {
            place.group = found->second;
            place.landing = *node.subtopicId;
            continue;
        }
        if (node.deletedAt) continue;
        std::optional<Uuid> cursor = *node.subtopicId;
        // With A live, B closed inside A and C live inside B, a live node in C is looked up under
        // C, then B, then A, and lands in A. The limit of 64 steps ends the climb if parent links
        // form a loop; the node then counts as loose.
        for (int step = 0; cursor && step < 64; ++step) {
            if (const auto found = groupOf.find(*cursor); found != groupOf.end()) {
                place.group = found->second;
                place.landing = *cursor;
                break;
            }
            const Subtopic* subtopic = subtopicById(*cursor);
            // A missing subtopic has no known parent, so the climb ends there.
            cursor = subtopic ? subtopic->parentId : std::nullopt;
        }
        if (!place.group) place.loose = true;
    }

    // Angle and colour are worked out for the new map at the time of the call. Each topic is
    // therefore appended before the next is made, so that the next one can be placed with it in
    // the graph.
    auto newTopic = [&](const std::string& name) {
        const double angle = calculateAngleForNewBranch(newMapId);
        return Branch(name, newMapId, getBestColorIndexForAngle(angle, newMapId), angle);
    };
    // The id is recorded before the topic is moved into the graph.
    auto append = [&](Branch topic) {
        result.newBranchIds.push_back(topic.id);
        editBranches([&](std::vector<Branch>& list) { list.push_back(std::move(topic)); });
    };

    // The group's own subtopic turns into the topic itself, so its id gets no entry in
    // `subtopicIdMapping`; only descendants do.
    for (std::size_t g = 0; g < topLevel.size(); ++g) {
        const Subtopic& group = *topLevel[g];
        Branch topic = newTopic(group.name);
        topic.isCollapsed = group.isCollapsed;
        topic.contentSummary = group.contentSummary;

        for (const auto* d : descendants[g]) {
            Subtopic copy;
            copy.id = Uuid::random();
            copy.name = d->name;
            copy.createdAt = d->createdAt;
            copy.isCollapsed = d->isCollapsed;
            copy.lastInteractedAt = Date::now();
            result.subtopicIdMapping[d->id] = copy.id;
            topic.subtopics.push_back(std::move(copy));
        }
        // Copy i belongs to descendant i. With E inside D inside the group, D becomes top-level
        // because its parent is now the topic, and E gets the copy of D as parent.
        for (std::size_t i = 0; i < descendants[g].size(); ++i) {
            const auto& parent = descendants[g][i]->parentId;
            if (parent && *parent != group.id) topic.subtopics[i].parentId = lookup(result.subtopicIdMapping, parent);
        }

        std::vector<const SiteNode*> sources;
        for (std::size_t i = 0; i < old.siteNodes.size(); ++i) {
            // An empty group never equals g, so loose and dropped nodes are passed over here.
            if (placements[i].group != g) continue;
            const SiteNode& node = old.siteNodes[i];
            const Uuid newId = Uuid::random();
            result.siteNodeIdMapping[node.id] = newId;
            SiteNode copy = replicateSiteNode(node, newId, result.pageIdMapping);
            // A node that landed on the group itself sits directly in the topic and has no
            // subtopic.
            if (placements[i].landing != group.id)
                copy.subtopicId = lookup(result.subtopicIdMapping, placements[i].landing);
            topic.siteNodes.push_back(std::move(copy));
            sources.push_back(&node);
        }
        // Waits until all nodes of the group are copied, since a parent may come after its child.
        linkParents(topic, sources, result.siteNodeIdMapping);
        append(std::move(topic));
    }

    std::vector<const SiteNode*> looseSources;
    for (std::size_t i = 0; i < old.siteNodes.size(); ++i)
        if (placements[i].loose) looseSources.push_back(&old.siteNodes[i]);
    // Without loose nodes there is no such topic; if there were no groups either, the new map
    // starts empty.
    if (!looseSources.empty()) {
        Branch topic = newTopic(old.name);
        topic.isCollapsed = old.isCollapsed;
        topic.contentSummary = old.contentSummary;
        topic.semanticKeywords = old.semanticKeywords;
        topic.nameLastRefined = old.nameLastRefined;
        // These copies keep no subtopic, since this topic has none, but they keep their parent
        // links among each other.
        for (const auto* node : looseSources) {
            const Uuid newId = Uuid::random();
            result.siteNodeIdMapping[node->id] = newId;
            topic.siteNodes.push_back(replicateSiteNode(*node, newId, result.pageIdMapping));
        }
        linkParents(topic, looseSources, result.siteNodeIdMapping);
        append(std::move(topic));
    }

    // The index is looked up again after the appends. The copies were made from `old`, so closing
    // the topic now does not put its closing date on them.
    if (const auto at = branchIndex(branchId)) editBranch(*at, [](Branch& branch) { branch.close(Date::now()); });
    sendChangeNotice();
    save();
    logDetailLine("🗺️ Upgraded branch '" + old.name + "' (map " + std::to_string(old.mapId) + ") → new map '" + map.name +
            "' (id " + std::to_string(newMapId) + "), " + std::to_string(result.newBranchIds.size()) +
            " new branches");
    switchToMap(newMapId);
    // Comes after the switch, so the new map is already filled, saved and selected; createMap
    // posts the same notification before switching.
    platform::NotificationCenter::defaultCenter().post(graph_notifications::mapCreated, {{"mapId", newMapId}});
    return result;
}

}  // namespace ombrel
