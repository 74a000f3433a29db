#include "ViewModels/Import/ImportMapWriter.h"

#include "Models/MapNames.h"
#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SerialWorker.h"
#include "Platform/ThreadCheck.h"
#include "Services/Import/ImportMapBuilder.h"

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

/// Moves the topics an import built to the end of the map's topics.
void appendBuiltTopics(std::vector<Branch>& all, std::vector<Branch>& built) {
    all.reserve(all.size() + built.size());
    for (auto& b : built) all.push_back(std::move(b));
}

std::string importSiteKey(const Url& url) {
    std::string key = url.host().value_or(url.absoluteString());
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (key.rfind("www.", 0) == 0) key.erase(0, 4);
    return key;
}

template <typename F>
void forEachPlanSiteNode(ImportPlan& plan, F&& visit) {
    std::function<void(std::vector<PlanSubtopic>&)> walk = [&](std::vector<PlanSubtopic>& subtopics) {
        for (auto& sub : subtopics) {
            for (auto& node : sub.siteNodes) visit(node);
            walk(sub.subtopics);
        }
    };
    for (auto& topic : plan.topics) {
        for (auto& node : topic.siteNodes) visit(node);
        walk(topic.subtopics);
    }
}

void dropEmptiedSiteNodes(ImportPlan& plan, const std::unordered_set<const PlanSiteNode*>& emptied) {
    if (emptied.empty()) return;
    auto prune = [&](std::vector<PlanSiteNode>& nodes) {
        std::erase_if(nodes, [&](const PlanSiteNode& n) { return emptied.count(&n) > 0; });
    };
    std::function<void(std::vector<PlanSubtopic>&)> walk = [&](std::vector<PlanSubtopic>& subtopics) {
        for (auto& sub : subtopics) {
            prune(sub.siteNodes);
            walk(sub.subtopics);
        }
    };
    for (auto& topic : plan.topics) {
        prune(topic.siteNodes);
        walk(topic.subtopics);
    }
}

/// The topic ids closed and the instant they were closed at: a merge whose save
/// failed opens them again.
struct ClosedForMerge {
    std::vector<Uuid> topicIds;
    Date at;
};

void reopen(std::vector<Branch>& branches, const ClosedForMerge& closed) {
    const std::unordered_set<Uuid> ids(closed.topicIds.begin(), closed.topicIds.end());
    for (auto& branch : branches) {
        if (!ids.count(branch.id) || branch.deletedAt != closed.at) continue;
        branch.deletedAt.reset();
        for (auto& node : branch.siteNodes) {
            if (node.deletedAt != closed.at) continue;
            node.deletedAt.reset();
            for (auto& page : node.pages)
                if (page.deletedAt == closed.at) page.deletedAt.reset();
        }
        branch.prunedSiteNodeIdsAtClose.clear();
    }
}

}  // namespace

ImportMapWriter::ImportMapWriter(Environment environment) : env_(std::move(environment)) {}

ImportMapWriter::~ImportMapWriter() = default;

void ImportMapWriter::stampNamesRefined(std::vector<Branch>& branches, Date now) {
    for (auto& branch : branches) {
        branch.nameLastRefined = now;
        for (auto& sub : branch.subtopics) sub.nameLastRefined = now;
    }
}

void ImportMapWriter::carryOverUnplannedPages(ImportPlan& plan, const std::vector<Branch>& branches,
                                              std::int64_t mapId) {
    struct LivePage {
        const Page* page;
        Uuid siteNodeId;
        const std::string* topicName;
    };
    std::unordered_map<Uuid, LivePage> live;
    std::vector<Uuid> liveOrder;
    for (const auto& branch : branches) {
        if (branch.mapId != mapId || branch.deletedAt) continue;
        for (const auto& node : branch.siteNodes) {
            if (node.deletedAt) continue;
            for (const auto& page : node.pages) {
                if (page.deletedAt) continue;
                live.emplace(page.id, LivePage{&page, node.id, &branch.name});
                liveOrder.push_back(page.id);
            }
        }
    }

    // Pages the plan names: those closed since are left out; each old site node
    // remembers the first plan site node that holds one of its pages.
    std::unordered_set<Uuid> named;
    std::unordered_map<Uuid, PlanSiteNode*> planNodeOfOldNode;
    std::unordered_set<const PlanSiteNode*> emptied;
    forEachPlanSiteNode(plan, [&](PlanSiteNode& node) {
        const bool hadPages = !node.pages.empty();
        std::erase_if(node.pages, [&](const PlanPage& p) { return p.existingPageId && !live.count(*p.existingPageId); });
        if (hadPages && node.pages.empty()) emptied.insert(&node);
        for (const auto& p : node.pages) {
            if (!p.existingPageId) continue;
            named.insert(*p.existingPageId);
            planNodeOfOldNode.emplace(live.at(*p.existingPageId).siteNodeId, &node);
        }
    });

    // Unplanned pages: into the plan site node of their old node, else gathered as new
    // site nodes (one per old node, in map order) for their old topic's name.
    std::vector<std::pair<std::string, PlanSiteNode>> newNodes;
    std::unordered_map<Uuid, std::size_t> newNodeOfOldNode;
    for (const auto& id : liveOrder) {
        if (named.count(id)) continue;
        const LivePage& lp = live.at(id);
        PlanPage page{lp.page->url, lp.page->title, lp.page->description, lp.page->id};
        if (auto found = planNodeOfOldNode.find(lp.siteNodeId); found != planNodeOfOldNode.end()) {
            found->second->pages.push_back(std::move(page));
            continue;
        }
        auto [slot, made] = newNodeOfOldNode.emplace(lp.siteNodeId, newNodes.size());
        if (made) newNodes.push_back({*lp.topicName, PlanSiteNode{importSiteKey(lp.page->url), {}, std::nullopt}});
        newNodes[slot->second].second.pages.push_back(std::move(page));
    }
    dropEmptiedSiteNodes(plan, emptied);
    for (auto& entry : newNodes) {
        const std::string& topicName = entry.first;
        PlanSiteNode& node = entry.second;
        auto topic = std::find_if(plan.topics.begin(), plan.topics.end(),
                                  [&topicName](const PlanTopic& t) { return t.name == topicName; });
        if (topic == plan.topics.end()) {
            plan.topics.push_back(PlanTopic{topicName, {}, {}, false, std::nullopt});
            topic = plan.topics.end() - 1;
        }
        topic->siteNodes.push_back(std::move(node));
    }
}

platform::Task<std::optional<std::string>> ImportMapWriter::saveNow() {
    MindmapGraph* graph = env_.graph;
    auto saving = platform::awaitCallback<std::optional<std::string>>(
        [graph](std::function<void(std::optional<std::string>)> done) {
            graph->saveNowThen([done = std::move(done)](bool written, const std::string& error) {
                done(written ? std::nullopt : std::optional<std::string>(error));
            });
        });
    co_return co_await saving;
}

platform::Task<std::optional<ImportOutcome>> ImportMapWriter::buildNewMap(ImportPlan plan, bool aiOrganized) {
    OMBREL_ASSERT_MAIN_THREAD();
    MindmapGraph* graph = env_.graph;
    if (!graph) co_return std::nullopt;
    const auto alive = alive_.token();
    const Date now = env_.now();
    Map map;
    map.name = map_names::unique(plan.mapName, graph->maps.get());
    map.createdAt = now;
    map.lastAccessedAt = now;
    map.isActive = true;
    map.dataStoreId = Uuid::random();
    const MapInsertOutcome inserted = graph->addMap(map);
    if (!inserted.id) {
        platform::logLine("⚠️ import: the new map could not be stored: " + inserted.error);
        co_return std::nullopt;
    }
    const std::int64_t mapId = *inserted.id;

    // Tens of thousands of records are built off the main loop; the map is listed
    // meanwhile but neither shown nor announced.
    if (!builder_) builder_ = std::make_unique<platform::SerialWorker>("import-build");
    auto building = builder_->run<ImportBuild>([plan = std::move(plan), mapId, now, aiOrganized] {
        ImportBuild made = import_map_builder::build(plan, mapId, {}, now);
        if (aiOrganized) stampNamesRefined(made.branches, now);
        return made;
    });
    ImportBuild built = co_await building;
    if (alive.expired()) co_return std::nullopt;
    const std::size_t topicCount = built.branches.size();
    graph->editBranches([&](std::vector<Branch>& all) { appendBuiltTopics(all, built.branches); });
    auto saving = saveNow();
    const auto failure = co_await saving;
    if (alive.expired()) co_return std::nullopt;
    if (failure) {
        // Nothing of the map stays: its topics leave the graph and its row is removed.
        platform::logLine("⚠️ import: the new map could not be saved: " + *failure);
        graph->deleteMap(mapId, {});
        co_return std::nullopt;
    }
    graph->switchToMap(mapId);
    platform::NotificationCenter::defaultCenter().post(graph_notifications::mapCreated, {{"mapId", mapId}});
    platform::logLine("🗺️ Imported " + std::to_string(topicCount) + " topics into the new map " +
                      std::to_string(mapId));
    co_return ImportOutcome{map.name, static_cast<int>(topicCount)};
}

platform::Task<std::optional<ImportOutcome>> ImportMapWriter::merge(ImportPlan plan, std::int64_t mapId,
                                                                    bool aiOrganized) {
    OMBREL_ASSERT_MAIN_THREAD();
    MindmapGraph* graph = env_.graph;
    if (!graph) co_return std::nullopt;
    const auto alive = alive_.token();
    const auto& maps = graph->maps.get();
    const auto target = std::find_if(maps.begin(), maps.end(), [&](const Map& m) { return m.id == mapId; });
    if (target == maps.end()) {
        platform::logLine("⚠️ import: no map " + std::to_string(mapId) + " to merge into; nothing was changed");
        co_return std::nullopt;
    }
    const std::string mapName = target->name;
    if (plan.topics.empty()) {
        platform::logLine("⚠️ import: a plan without topics is not merged into map " + std::to_string(mapId));
        co_return std::nullopt;
    }

    // The map as it is now: pages visited while the plan was reviewed come along too.
    carryOverUnplannedPages(plan, graph->branches(), mapId);
    std::unordered_map<Uuid, Page> existingPages;
    std::unordered_map<Uuid, Uuid> existingSiteNodeByPage;
    for (const auto& branch : graph->branches()) {
        if (branch.mapId != mapId || branch.deletedAt) continue;
        for (const auto& node : branch.siteNodes) {
            if (node.deletedAt) continue;
            for (const auto& page : node.pages) {
                if (page.deletedAt) continue;
                existingPages.emplace(page.id, page);
                existingSiteNodeByPage.emplace(page.id, node.id);
            }
        }
    }

    const Date now = env_.now();
    ImportBuild built = import_map_builder::build(plan, mapId, existingPages, now);
    if (aiOrganized) stampNamesRefined(built.branches, now);
    // Each old site node follows the first new one, in plan order, that holds a copy of
    // one of its pages.
    std::unordered_map<Uuid, Uuid> siteNodeMapping;
    for (const auto& c : built.carried)
        if (auto old = existingSiteNodeByPage.find(c.oldPageId); old != existingSiteNodeByPage.end())
            siteNodeMapping.emplace(old->second, c.newSiteNodeId);
    const auto pageMapping = built.pageIdMapping();
    const std::size_t topicCount = built.branches.size();
    std::vector<Uuid> newIds;
    for (const auto& b : built.branches) newIds.push_back(b.id);

    ClosedForMerge closed{{}, now};
    graph->editBranches([&](std::vector<Branch>& all) {
        for (auto& branch : all)
            if (branch.mapId == mapId && !branch.deletedAt) {
                branch.close(now);
                closed.topicIds.push_back(branch.id);
            }
        appendBuiltTopics(all, built.branches);
    });
    auto saving = saveNow();
    const auto failure = co_await saving;
    if (alive.expired()) co_return std::nullopt;
    if (failure) {
        // The map stays as it was: its topics open again, the new ones go.
        platform::logLine("❌ import: the merge into map " + std::to_string(mapId) + " could not be saved: " +
                          *failure);
        const std::unordered_set<Uuid> added(newIds.begin(), newIds.end());
        graph->editBranches([&](std::vector<Branch>& all) {
            std::erase_if(all, [&](const Branch& b) { return added.count(b.id) > 0; });
            reopen(all, closed);
        });
        graph->save();
        co_return std::nullopt;
    }
    if (env_.followCopies && (!siteNodeMapping.empty() || !pageMapping.empty()))
        env_.followCopies(siteNodeMapping, pageMapping);
    graph->switchToMap(mapId);
    platform::logLine("🗺️ Merged import into map " + std::to_string(mapId) + ": " + std::to_string(topicCount) +
                      " topics, " + std::to_string(pageMapping.size()) + " pages carried over");
    co_return ImportOutcome{mapName, static_cast<int>(topicCount)};
}

}  // namespace ombrel
