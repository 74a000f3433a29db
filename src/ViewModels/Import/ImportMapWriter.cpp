/*
 * Carries a reviewed plan into the live graph and answers only after the save reports back. A new
 * map and a merge take the same path: the records are built on a worker thread, moved into the
 * graph on the main loop, then saved, and the map is shown only if that succeeds. A failed save is
 * undone in memory, by deleting the new map or by removing what was added by id. After each wait
 * the code checks that the writer still exists before it goes on, since the graph may also have
 * changed meanwhile.
 */
#include "ViewModels/Import/ImportMapWriter.h"

#include "Models/GraphPlacement.h"
#include "Models/MapNames.h"
#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SerialWorker.h"
#include "Platform/ThreadCheck.h"
#include "Services/Import/ImportMapBuilder.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace ombrel {

namespace {

/// Moves the topics an import built to the end of the map's topics.
void appendBuiltTopics(std::vector<Branch>& all, std::vector<Branch>& built) {
    all.reserve(all.size() + built.size());
    // The source keeps its length but holds moved-from records, so ids needed later must be copied
    // out before this runs.
    for (auto& b : built) all.push_back(std::move(b));
}

}  // namespace

ImportMapWriter::ImportMapWriter(Environment environment) : env_(std::move(environment)) {}

// Defined here because the header only forward-declares `SerialWorker`, and destroying the
// `unique_ptr` needs the complete type.
ImportMapWriter::~ImportMapWriter() = default;

void ImportMapWriter::stampNamesRefined(std::vector<Branch>& branches, Date now) {
    for (auto& branch : branches) {
        branch.nameLastRefined = now;
        for (auto& sub : branch.subtopics) sub.nameLastRefined = now;
    }
}

// Turns the graph's callback into something to await. The answer is the failure, not the success:
// none means written, and an engaged string means not written, even if its text is empty.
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
    // Nothing needs taking back at this point: no topic has been built or added yet.
    if (!inserted.id) {
        platform::logLine("⚠️ import: the new map could not be stored: " + inserted.error);
        co_return std::nullopt;
    }
    const std::int64_t mapId = *inserted.id;

    // Tens of thousands of records are built off the main loop; the map is listed
    // meanwhile but neither shown nor announced.
    auto building = buildOffTheMainLoop(std::move(plan), mapId, now, aiOrganized);
    ImportBuild built = co_await building;
    // The writer may have been destroyed during the wait; `alive` is a local token, so it can be
    // tested without touching `this`.
    if (alive.expired()) co_return std::nullopt;
    const std::size_t topicCount = built.branches.size();
    // The topics must be in the graph before `saveNow`, because it is the graph that gets written.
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
    // The name returned is the one made unique, which may differ from the plan's.
    co_return ImportOutcome{map.name, static_cast<int>(topicCount)};
}

platform::Task<ImportBuild> ImportMapWriter::buildOffTheMainLoop(ImportPlan plan, std::int64_t mapId, Date now,
                                                                 bool aiOrganized) {
    if (!builder_) builder_ = std::make_unique<platform::SerialWorker>("import-build");
    // The job owns its plan and captures the rest by value, and the stamping method is static, so
    // nothing of the writer or the graph is read off the main thread.
    auto building = builder_->run<ImportBuild>([plan = std::move(plan), mapId, now, aiOrganized] {
        ImportBuild made = import_map_builder::build(plan, mapId, {}, now);
        if (aiOrganized) stampNamesRefined(made.branches, now);
        return made;
    });
    co_return co_await building;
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
    // Copied now because `target` points into the graph's list of maps, which may change while the
    // build is awaited.
    const std::string mapName = target->name;
    if (plan.topics.empty()) {
        platform::logLine("⚠️ import: a plan without topics is not merged into map " + std::to_string(mapId));
        co_return std::nullopt;
    }
    // Noted before the plan is moved away. Entry i is later paired with built topic i, so the
    // builder must return one topic per plan topic, in the plan's order.
    std::vector<std::optional<Uuid>> standsFor;
    standsFor.reserve(plan.topics.size());
    for (const auto& topic : plan.topics) standsFor.push_back(topic.sourceBranchId);

    const Date now = env_.now();
    auto building = buildOffTheMainLoop(std::move(plan), mapId, now, aiOrganized);
    ImportBuild built = co_await building;
    if (alive.expired()) co_return std::nullopt;

    // Each built topic goes into the live topic of the map it stands for (the user may
    // have closed it since: it is then a topic of its own), or onto the wheel.
    std::unordered_map<Uuid, std::size_t> liveTopicAt;
    const auto& branches = graph->branches();
    // The positions are used again inside the edit below, so nothing in between may suspend or
    // add, remove or reorder topics. Looking them up only after the build keeps them current.
    for (std::size_t i = 0; i < branches.size(); ++i)
        if (branches[i].mapId == mapId && !branches[i].deletedAt) liveTopicAt.emplace(branches[i].id, i);
    std::vector<Uuid> filedInto;
    std::vector<Branch> added;
    std::unordered_set<Uuid> addedSiteNodes;
    std::unordered_set<Uuid> addedSubtopics;
    std::size_t pages = 0;
    for (std::size_t i = 0; i < built.branches.size(); ++i) {
        Branch& topic = built.branches[i];
        for (const auto& node : topic.siteNodes) pages += node.pages.size();
        if (standsFor[i] && liveTopicAt.count(*standsFor[i])) {
            filedInto.push_back(*standsFor[i]);
            // The ids are kept for the undo, since the nodes and subtopics will sit among those
            // the topic already had.
            for (const auto& node : topic.siteNodes) addedSiteNodes.insert(node.id);
            for (const auto& sub : topic.subtopics) addedSubtopics.insert(sub.id);
            continue;
        }
        // Placed as a new topic of the map is; those after the first a slot further on
        // and a colour apart, as the map does not know them yet.
        const auto k = static_cast<std::int64_t>(added.size());
        const double angle = graph->calculateAngleForNewBranch(mapId) + placement::kTwoPi * static_cast<double>(k) / 12.0;
        // Brings the angle into the range -π to π. With a base of 3.0, the second new topic (k =
        // 1) gets 3.0 + 0.52 = 3.52, which becomes about -2.76.
        topic.angle = std::remainder(angle, placement::kTwoPi);
        const auto colours = static_cast<std::int64_t>(std::max<std::size_t>(1, graph->paletteColors(mapId).size()));
        // With 8 colours and a best index of 6, k = 1 gives (6 + 5) % 8 = 3. The minimum of 1
        // above keeps an empty palette from causing a division by zero.
        topic.colorIndex = (graph->getBestColorIndexForAngle(topic.angle, mapId) + k * 5) % colours;
        added.push_back(std::move(topic));
    }
    std::vector<Uuid> addedIds;
    for (const auto& topic : added) addedIds.push_back(topic.id);
    graph->editSomeBranches(filedInto, [&](std::vector<Branch>& all) {
        for (std::size_t i = 0; i < built.branches.size(); ++i) {
            if (!standsFor[i]) continue;
            const auto at = liveTopicAt.find(*standsFor[i]);
            if (at == liveTopicAt.end()) continue;
            // Two plan topics may stand for the same live topic; both then append to it, behind
            // what it already holds.
            Branch& into = all[at->second];
            Branch& from = built.branches[i];
            std::move(from.subtopics.begin(), from.subtopics.end(), std::back_inserter(into.subtopics));
            std::move(from.siteNodes.begin(), from.siteNodes.end(), std::back_inserter(into.siteNodes));
        }
        appendBuiltTopics(all, added);
    });
    auto saving = saveNow();
    const auto failure = co_await saving;
    if (alive.expired()) co_return std::nullopt;
    if (failure) {
        // The map stays as it was: what the import added goes again.
        platform::logLine("❌ import: the merge into map " + std::to_string(mapId) + " could not be saved: " +
                          *failure);
        const std::unordered_set<Uuid> newTopics(addedIds.begin(), addedIds.end());
        graph->editBranches([&](std::vector<Branch>& all) {
            // Removal goes by id, not by position, because topics may have come or gone during the
            // save. A topic that has left the graph is skipped, and an id listed twice in
            // `filedInto` finds nothing more to remove the second time.
            std::erase_if(all, [&](const Branch& b) { return newTopics.count(b.id) > 0; });
            for (const auto& id : filedInto) {
                const auto at = std::find_if(all.begin(), all.end(), [&](const Branch& b) { return b.id == id; });
                if (at == all.end()) continue;
                std::erase_if(at->siteNodes, [&](const SiteNode& n) { return addedSiteNodes.count(n.id) > 0; });
                std::erase_if(at->subtopics, [&](const Subtopic& t) { return addedSubtopics.count(t.id) > 0; });
            }
        });
        graph->save();
        co_return std::nullopt;
    }
    graph->switchToMap(mapId);
    platform::logLine("🗺️ Merged import into map " + std::to_string(mapId) + ": " + std::to_string(addedIds.size()) +
                      " new topics, " + std::to_string(filedInto.size()) + " of its topics added to, " +
                      std::to_string(pages) + " pages");
    // Counts filed and new topics together: a plan of 5 with 2 filed into existing topics answers
    // 5, while the log tells 3 and 2.
    co_return ImportOutcome{mapName, static_cast<int>(built.branches.size())};
}

}  // namespace ombrel
