#pragma once

// Builders and lookups for the tests of the restructuring and timeline operations of
// the mind-map graph, on top of the graph fixture (database in a temporary folder,
// manual scheduler, a clock that ticks one second per reading).

#include "Database/DatabaseLoader.h"
#include "Database/SiteNodeRepository.h"
#include "Models/MindmapGraphFixture.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel::test {

class RestructuringTest : public GraphTest {
public:
    /// A live site node with one page per address, filed under `parent` and `subtopic`.
    static SiteNode siteNode(std::initializer_list<const char*> urls, std::optional<Uuid> parent = std::nullopt,
                             std::optional<Uuid> subtopic = std::nullopt) {
        std::vector<Page> pages;
        for (const char* url : urls) pages.push_back(page(url, std::string("T ") + url));
        SiteNode node(std::move(pages));
        node.parentId = parent;
        node.subtopicId = subtopic;
        return node;
    }

    static Subtopic subtopic(const std::string& name, std::optional<Uuid> parent = std::nullopt) {
        return Subtopic(name, parent);
    }

    static const SiteNode& nodeOf(const MindmapGraph& graph, const Uuid& branchId, const Uuid& nodeId) {
        const Branch& branch = byId(graph, branchId);
        const auto found = std::find_if(branch.siteNodes.begin(), branch.siteNodes.end(),
                                        [&](const SiteNode& n) { return n.id == nodeId; });
        if (found == branch.siteNodes.end()) throw std::runtime_error("no such site node " + nodeId.toString());
        return *found;
    }

    static const Subtopic& subtopicOf(const MindmapGraph& graph, const Uuid& branchId, const Uuid& subtopicId) {
        const Branch& branch = byId(graph, branchId);
        const auto found = std::find_if(branch.subtopics.begin(), branch.subtopics.end(),
                                        [&](const Subtopic& s) { return s.id == subtopicId; });
        if (found == branch.subtopics.end()) throw std::runtime_error("no such subtopic " + subtopicId.toString());
        return *found;
    }

    static std::vector<Uuid> nodeOrder(const MindmapGraph& graph, const Uuid& branchId) {
        std::vector<Uuid> ids;
        for (const auto& node : byId(graph, branchId).siteNodes) ids.push_back(node.id);
        return ids;
    }

    static std::vector<Uuid> subtopicOrder(const MindmapGraph& graph, const Uuid& branchId) {
        std::vector<Uuid> ids;
        for (const auto& subtopic : byId(graph, branchId).subtopics) ids.push_back(subtopic.id);
        return ids;
    }

    static std::vector<Uuid> topicOrder(const MindmapGraph& graph) {
        std::vector<Uuid> ids;
        for (const auto& branch : graph.branches()) ids.push_back(branch.id);
        return ids;
    }

    /// Saves now and forgets the writes so far.
    void saveAll(MindmapGraph& graph) {
        graph.save();
        runSave(graph);
    }

    /// The stored `sort_index` of a row, absent when NULL or when there is no row.
    std::optional<std::int64_t> sortIndex(const char* table, const Uuid& id) {
        settle();
        auto s = db.prepare(std::string("SELECT sort_index FROM ") + table + " WHERE id = ?");
        s.bind(id);
        if (!s.step().isRow()) return std::nullopt;
        return s.int64(0);
    }

    /// The site node that holds the page's row.
    std::optional<Uuid> storedSiteNodeOfPage(const Uuid& pageId) {
        settle();
        auto s = db.prepare("SELECT site_node_id FROM pages WHERE id = ?");
        s.bind(pageId);
        if (!s.step().isRow()) return std::nullopt;
        return s.uuid(0);
    }

    std::optional<std::string> storedDeletedAt(const char* table, const Uuid& id) {
        settle();
        auto s = db.prepare(std::string("SELECT deleted_at FROM ") + table + " WHERE id = ?");
        s.bind(id);
        if (!s.step().isRow()) return std::nullopt;
        return s.string(0).value_or("NULL");
    }

    /// Reads the graph back from the database with the loader.
    std::vector<Branch> reload() {
        auto loaded = db::DatabaseLoader(db).loadMindmapGraph(defaults);
        return loaded ? loaded->branches : std::vector<Branch>{};
    }

    /// Every page id of the graph, live or not, with the number of records holding it.
    static std::map<Uuid, int> pageHolders(const MindmapGraph& graph) {
        std::map<Uuid, int> holders;
        for (const auto& branch : graph.branches())
            for (const auto& node : branch.siteNodes)
                for (const auto& page : node.pages) ++holders[page.id];
        return holders;
    }
};

}  // namespace ombrel::test
