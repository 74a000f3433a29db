// A randomised test of the rule the restructuring operations keep: moves, merges and
// restores copy what they carry under fresh ids and mark the records they copied
// deleted, so the map as it stood at any earlier instant never changes. After every
// step it also checks that live content is held once (no record whose copy is also
// live, no address live twice in one topic), that live pages sit in live site nodes of
// live topics, and that the database gives back the same graph.

#include "Models/RestructuringFixture.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <random>
#include <tuple>

#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

/// The map as of an instant: every topic, subtopic, site node and page counting then,
/// with the links between them (a page by a hash of its address and title). Flags and
/// touch dates are not part of it. Walks the records in place: it runs thousands of times.
using ViewRow = std::tuple<int, Uuid, Uuid, Uuid, Uuid, std::uint64_t>;
using View = std::vector<ViewRow>;

View viewAt(const MindmapGraph& graph, const Date& d) {
    auto counts = [&](const Date& created, const std::optional<Date>& deleted) {
        return created <= d && (!deleted || *deleted > d);
    };
    View rows;
    for (const auto& topic : graph.branches()) {
        if (!counts(topic.createdAt, topic.deletedAt)) continue;
        rows.emplace_back(0, topic.id, Uuid(), Uuid(), Uuid(),
                          crypto::fnv1a64(topic.name + "@" + std::to_string(topic.mapId)));
        for (const auto& s : topic.subtopics)
            if (counts(s.createdAt, s.deletedAt))
                rows.emplace_back(1, topic.id, s.id, s.parentId.value_or(Uuid()), Uuid(), crypto::fnv1a64(s.name));
        for (const auto& node : topic.siteNodes) {
            if (!counts(node.timestamp, node.deletedAt)) continue;
            rows.emplace_back(2, topic.id, node.id, node.parentId.value_or(Uuid()), node.subtopicId.value_or(Uuid()), 0);
            for (const auto& page : node.pages)
                if (page.existsAt(d))
                    rows.emplace_back(3, node.id, page.id, Uuid(), Uuid(),
                                      crypto::fnv1a64(page.url.absoluteString()) ^ crypto::fnv1a64(page.title));
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

/// The graph as its rows store it, in a fixed order.
std::vector<Branch> normalized(std::vector<Branch> branches) {
    auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
    for (auto& branch : branches) {
        branch.prunedSiteNodeIdsAtClose.clear();
        for (auto& node : branch.siteNodes) {
            const Uuid placeholder = db::SiteNodeRow::placeholderPageId(node.id);
            std::erase_if(node.pages, [&](const Page& p) { return p.id == placeholder; });
            for (auto& page : node.pages) page.boundWebViewId.reset();
            std::sort(node.pages.begin(), node.pages.end(), byId);
        }
        std::sort(branch.siteNodes.begin(), branch.siteNodes.end(), byId);
        std::sort(branch.subtopics.begin(), branch.subtopics.end(), byId);
    }
    std::sort(branches.begin(), branches.end(), byId);
    return branches;
}

/// The first record that differs between two normalized graphs, as JSON (for failures).
std::string firstDifference(const std::vector<Branch>& stored, const std::vector<Branch>& memory) {
    if (stored.size() != memory.size())
        return "topic count " + std::to_string(stored.size()) + " vs " + std::to_string(memory.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == memory[i]) continue;
        const auto a = stored[i].toJson();
        const auto b = memory[i].toJson();
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (!b.contains(it.key()) || b[it.key()] != it.value())
                return "topic " + stored[i].name + " field " + it.key() + ":\n stored " + it.value().dump() +
                       "\n memory " + (b.contains(it.key()) ? b[it.key()].dump() : std::string("-"));
        }
        return "topic " + stored[i].name + " differs outside its JSON form";
    }
    return "";
}

class TimelineProperty : public RestructuringTest {
public:
    std::mt19937 random{20240611};
    /// Record → the copy a move or merge made of it (or the record it was folded into):
    /// the two must never both be live.
    std::vector<std::pair<Uuid, Uuid>> copies;

    void recordCopies(const std::unordered_map<Uuid, Uuid>& mapping) {
        for (const auto& [source, copy] : mapping)
            if (source != copy) copies.emplace_back(source, copy);
    }
    int urlCounter = 0;
    const std::vector<std::string> hosts{"alpha.example", "docs.alpha.example", "beta.example", "gamma.example",
                                         "www.beta.example"};

    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random); }

    std::string freshUrl() { return "https://" + hosts[pick(hosts.size())] + "/p" + std::to_string(++urlCounter); }

    SiteNode freshNode(std::optional<Uuid> parent, std::optional<Uuid> subtopic) {
        std::vector<Page> pages;
        const std::size_t count = 1 + pick(3);
        const std::string host = hosts[pick(hosts.size())];
        for (std::size_t i = 0; i < count; ++i) {
            const std::string n = std::to_string(++urlCounter);
            pages.push_back(page("https://" + host + "/p" + n, "P" + n));
        }
        SiteNode node(std::move(pages));
        node.parentId = parent;
        node.subtopicId = subtopic;
        if (chance(0.2) && node.pages.size() > 1) node.pages.back().deletedAt = Date::now();
        return node;
    }

    void buildMap(MindmapGraph& graph) {
        for (int t = 0; t < 5; ++t) {
            Branch branch("Topic " + std::to_string(t), t == 4 ? 2 : 1, t, 0.5 * t);
            Subtopic top("S" + std::to_string(t));
            Subtopic nested("S" + std::to_string(t) + "n", top.id);
            branch.subtopics = {top, nested, Subtopic("S" + std::to_string(t) + "b")};
            for (int n = 0; n < 5; ++n) {
                std::optional<Uuid> parent;
                if (!branch.siteNodes.empty() && chance(0.5)) parent = branch.siteNodes[pick(branch.siteNodes.size())].id;
                std::optional<Uuid> subtopic;
                if (chance(0.6)) subtopic = branch.subtopics[pick(branch.subtopics.size())].id;
                branch.siteNodes.push_back(freshNode(parent, subtopic));
            }
            graph.editBranches([&](std::vector<Branch>& list) { list.push_back(branch); });
        }
    }

    // ---- Random choices among the records of the graph ----

    struct NodeRef {
        Uuid topic, node;
    };

    std::vector<NodeRef> nodes(const MindmapGraph& graph, bool live) {
        std::vector<NodeRef> out;
        for (const auto& topic : graph.branches()) {
            if (live && topic.deletedAt) continue;
            for (const auto& node : topic.siteNodes)
                if (node.deletedAt.has_value() != live) out.push_back({topic.id, node.id});
        }
        return out;
    }

    std::vector<Uuid> liveTopics(const MindmapGraph& graph) {
        std::vector<Uuid> out;
        for (const auto& topic : graph.branches())
            if (!topic.deletedAt) out.push_back(topic.id);
        return out;
    }

    std::vector<Uuid> liveSubtopics(const Branch& topic) {
        std::vector<Uuid> out;
        for (const auto& s : topic.subtopics)
            if (!s.deletedAt) out.push_back(s.id);
        return out;
    }

    std::vector<Uuid> liveNodesOf(const Branch& topic) {
        std::vector<Uuid> out;
        for (const auto& n : topic.siteNodes)
            if (!n.deletedAt) out.push_back(n.id);
        return out;
    }

    /// Usually one of `ids`, now and then nothing or an id that names nothing.
    std::optional<Uuid> maybe(const std::vector<Uuid>& ids, double none = 0.4) {
        if (chance(0.05)) return Uuid::random();
        if (ids.empty() || chance(none)) return std::nullopt;
        return ids[pick(ids.size())];
    }

    Uuid any(const std::vector<Uuid>& ids) {
        if (ids.empty() || chance(0.05)) return Uuid::random();
        return ids[pick(ids.size())];
    }

    NodeRef anyNode(const MindmapGraph& graph) {
        auto live = nodes(graph, true);
        if (chance(0.1)) {
            const auto deleted = nodes(graph, false);
            if (!deleted.empty()) return deleted[pick(deleted.size())];
        }
        if (live.empty() || chance(0.03)) return {Uuid::random(), Uuid::random()};
        return live[pick(live.size())];
    }

    /// A live topic that has live subtopics, when there is one.
    Uuid anyTopicWithSubtopics(const MindmapGraph& graph) {
        std::vector<Uuid> withSubtopics;
        for (const auto& topic : graph.branches())
            if (!topic.deletedAt && !liveSubtopics(topic).empty()) withSubtopics.push_back(topic.id);
        return any(withSubtopics.empty() ? liveTopics(graph) : withSubtopics);
    }

    struct Step {
        const char* name;
        bool keepsHistory;  // false: changes records in place by design
    };

    /// Applies one random operation; whether it keeps the past as it was.
    Step apply(MindmapGraph& graph, const std::vector<Date>& instants) {
        const auto topics = liveTopics(graph);
        switch (pick(21)) {
            case 0: {
                const NodeRef from = anyNode(graph);
                const Uuid to = any(topics);
                const auto at = graph.branchIndex(to);
                const Branch target = at ? graph.branches()[*at] : Branch();
                if (const auto moved = graph.moveSiteNodeToBranch(from.node, from.topic, to, maybe(liveSubtopics(target)),
                                                                  maybe(liveNodesOf(target)),
                                                                  maybe(liveNodesOf(target), 0.7))) {
                    recordCopies(moved->siteNodeIdMapping);
                    recordCopies(moved->pageIdMapping);
                }
                return {"moveSiteNodeToBranch", true};
            }
            case 1: {
                const NodeRef from = anyNode(graph);
                const auto node = graph.findSiteNode(from.node);
                const auto at = graph.branchIndex(from.topic);
                if (!node || !at || node->pages.empty()) return {"movePageToBranch (no page)", true};
                const Uuid to = any(topics);
                const auto toAt = graph.branchIndex(to);
                const Uuid pageId = node->pages[pick(node->pages.size())].id;
                graph.movePageToBranch(pageId, to,
                                       maybe(toAt ? liveSubtopics(graph.branches()[*toAt]) : std::vector<Uuid>{}));
                return {"movePageToBranch", false};  // the page moves as itself
            }
            case 2: {
                const NodeRef from = anyNode(graph);
                const auto at = graph.branchIndex(from.topic);
                const auto subtopics = at ? liveSubtopics(graph.branches()[*at]) : std::vector<Uuid>{};
                if (const auto filed = graph.moveSiteNodeToSubtopic(from.node, any(subtopics), from.topic)) {
                    recordCopies(filed->siteNodeIdMapping);
                    recordCopies(filed->pageIdMapping);
                }
                return {"moveSiteNodeToSubtopic", true};
            }
            case 3: {
                const NodeRef from = anyNode(graph);
                const auto made = graph.makeTopicFromSiteNode(from.node, from.topic, "Made");
                recordCopies(made.siteNodeIdMapping);
                recordCopies(made.pageIdMapping);
                return {"makeTopicFromSiteNode", true};
            }
            case 4:
            case 5: {
                const NodeRef source = anyNode(graph);
                const auto at = graph.branchIndex(source.topic);
                const Uuid into = any(at ? liveNodesOf(graph.branches()[*at]) : std::vector<Uuid>{});
                if (const auto pages = graph.mergeSiteNode(source.node, into, source.topic, chance(0.5))) {
                    recordCopies({{source.node, into}});
                    recordCopies(*pages);
                }
                return {"mergeSiteNode", true};
            }
            case 6: {
                // Mostly two live siblings; now and then anything.
                std::vector<std::tuple<Uuid, Uuid, Uuid>> pairs;  // topic, source, sibling
                for (const auto& t : graph.branches()) {
                    if (t.deletedAt) continue;
                    for (const Uuid& id : liveSubtopics(t))
                        for (const auto& sibling : graph.siblingSubtopics(id, t.id)) pairs.emplace_back(t.id, id, sibling.id);
                }
                Uuid topic = anyTopicWithSubtopics(graph);
                auto at = graph.branchIndex(topic);
                const auto subtopics = at ? liveSubtopics(graph.branches()[*at]) : std::vector<Uuid>{};
                Uuid source = any(subtopics);
                Uuid target = any(subtopics);
                if (!pairs.empty() && chance(0.8)) {
                    std::tie(topic, source, target) = pairs[pick(pairs.size())];
                    at = graph.branchIndex(topic);
                }
                const Branch before = at ? graph.branches()[*at] : Branch();
                graph.mergeSubtopic(source, target, topic);
                if (at && graph.branches()[*at] != before) {
                    // It answers no mapping: a page new in the topic at an address that was
                    // live before is the copy of the page there.
                    copies.emplace_back(source, target);
                    recordCopiesByAddress(before, graph.branches()[*at], true);
                }
                return {"mergeSubtopic", true};
            }
            case 7: {
                const Uuid from = anyTopicWithSubtopics(graph);
                const Uuid to = any(topics);
                const auto at = graph.branchIndex(from);
                const auto toAt = graph.branchIndex(to);
                const auto destination = toAt ? liveSubtopics(graph.branches()[*toAt]) : std::vector<Uuid>{};
                if (const auto moved = graph.moveSubtopicToBranch(
                        any(at ? liveSubtopics(graph.branches()[*at]) : std::vector<Uuid>{}), from, to,
                        maybe(destination), maybe(destination, 0.7))) {
                    recordCopies(moved->subtopicIdRemap);
                    recordCopies(moved->siteNodeIdRemap);
                    recordCopies(moved->pageIdRemap);
                }
                return {"moveSubtopicToBranch", true};
            }
            case 8: {
                const Uuid from = anyTopicWithSubtopics(graph);
                const auto at = graph.branchIndex(from);
                const Uuid subtopic = any(at ? liveSubtopics(graph.branches()[*at]) : std::vector<Uuid>{});
                // What the subtopic holds, before it goes.
                Branch held;
                if (at) {
                    const Branch& source = graph.branches()[*at];
                    std::set<Uuid> tree{subtopic};
                    for (bool grew = true; grew;) {
                        grew = false;
                        for (const auto& s : source.subtopics)
                            if (s.parentId && tree.count(*s.parentId) && tree.insert(s.id).second) grew = true;
                    }
                    for (const auto& node : source.siteNodes)
                        if (node.subtopicId && tree.count(*node.subtopicId)) held.siteNodes.push_back(node);
                }
                if (const auto made = graph.moveSubtopicToNewTopic(subtopic, from)) {
                    // The new topic stands for the subtopic; its content is copied from the
                    // subtopic's, address by address.
                    copies.emplace_back(subtopic, made->id);
                    if (const auto copy = graph.branchIndex(made->id)) recordCopiesByAddress(held, graph.branches()[*copy]);
                }
                return {"moveSubtopicToNewTopic", true};
            }
            case 9: {
                const bool subtree = chance(0.5);
                graph.pruneSiteNode(anyNode(graph).node, subtree);
                // Alone, its live children move up a level in place.
                return {"pruneSiteNode", subtree};
            }
            case 10: {
                std::vector<NodeRef> deleted;
                for (const auto& n : nodes(graph, false)) {
                    const auto at = graph.branchIndex(n.topic);
                    if (at && (!graph.branches()[*at].deletedAt || chance(0.1))) deleted.push_back(n);
                }
                if (deleted.empty()) return {"restorePrunedSiteNode (none)", true};
                const NodeRef n = deleted[pick(deleted.size())];
                graph.restorePrunedSiteNode(n.node, n.topic);
                return {"restorePrunedSiteNode", true};
            }
            case 11: {
                if (instants.empty()) return {"resurrectBranch (no past)", true};
                const Date d = instants[pick(instants.size())];
                const auto past = graph.branchesAt(d);
                if (past.empty()) return {"resurrectBranch (nothing then)", true};
                const Branch& historical = past[pick(past.size())];
                graph.resurrectBranch(historical, historical.siteNodesAt(d), chance(0.8) ? std::optional<Date>(d) : std::nullopt);
                return {"resurrectBranch", true};
            }
            case 12: {
                if (instants.empty()) return {"copySiteNodeToBranch (no past)", true};
                const Date d = instants[pick(instants.size())];
                const auto past = graph.branchesAt(d);
                if (past.empty()) return {"copySiteNodeToBranch (nothing then)", true};
                const auto shown = past[pick(past.size())].siteNodesAt(d);
                if (shown.empty()) return {"copySiteNodeToBranch (no node then)", true};
                graph.copySiteNodeToBranch(shown[pick(shown.size())], any(topics), d);
                return {"copySiteNodeToBranch", true};
            }
            case 13: {
                const Uuid topic = any(topics);
                if (const auto at = graph.branchIndex(topic); at && chance(0.5)) {
                    // A visit filed in a new subtopic (both new now: the past stays), so
                    // subtopics to merge and move keep coming.
                    Subtopic fresh("V" + std::to_string(++urlCounter), maybe(liveSubtopics(graph.branches()[*at]), 0.6));
                    SiteNode node = freshNode(std::nullopt, fresh.id);
                    graph.editBranch(*at, [&](Branch& branch) {
                        branch.subtopics.push_back(fresh);
                        branch.siteNodes.push_back(node);
                    });
                } else {
                    graph.addSiteNodeToBranch(topic, freshNode(std::nullopt, std::nullopt));
                }
                graph.save();
                return {"visit", true};
            }
            case 14: {
                const NodeRef n = anyNode(graph);
                const auto at = graph.branchIndex(n.topic);
                const Branch topic = at ? graph.branches()[*at] : Branch();
                graph.reorderSiteNode(n.node, n.topic, maybe(liveSubtopics(topic)), maybe(liveNodesOf(topic)),
                                      maybe(liveNodesOf(topic)));
                return {"reorderSiteNode", false};
            }
            case 15: {
                const Uuid topic = any(topics);
                const auto at = graph.branchIndex(topic);
                const auto subtopics = at ? liveSubtopics(graph.branches()[*at]) : std::vector<Uuid>{};
                graph.reorderSubtopic(any(subtopics), topic, maybe(subtopics), maybe(subtopics));
                return {"reorderSubtopic", false};
            }
            case 16: {
                const NodeRef n = anyNode(graph);
                graph.makeSubtopic(n.node, n.topic, "Made sub");
                return {"makeSubtopic", false};
            }
            case 17: {
                graph.moveBranch(any(topics), maybe(topics));
                const NodeRef n = anyNode(graph);
                if (chance(0.5))
                    graph.moveSiteNodeToTop(n.node, n.topic);
                else
                    graph.moveSiteNodeToEndOfTopLevel(n.node, n.topic);
                return {"moveBranch and moveSiteNodeTo…", false};
            }
            case 18: {
                const NodeRef n = anyNode(graph);
                graph.toggleSiteNodeCollapsed(n.node, n.topic);
                graph.expandPathToSiteNode(n.node);
                graph.focusOnRoutes({n.node});
                graph.packUpAllBranches();
                graph.hideOtherBranches(any(topics));
                graph.showRecentBranches();
                return {"visibility", true};
            }
            case 19: {
                // To another live map: copies under fresh ids, the source closes.
                const Uuid topic = any(topics);
                const auto at = graph.branchIndex(topic);
                std::vector<std::int64_t> others;
                for (const auto& map : graph.maps.get())
                    if (at && map.id != graph.branches()[*at].mapId) others.push_back(map.id);
                if (others.empty()) return {"moveBranchToMap (one map)", true};
                if (const auto moved = graph.moveBranchToMap(topic, others[pick(others.size())])) {
                    recordCopies(moved->subtopicIdMapping);
                    recordCopies(moved->siteNodeIdMapping);
                    recordCopies(moved->pageIdMapping);
                }
                // A map that is not live is refused without a change.
                const auto before = graph.branches();
                graph.moveBranchToMap(any(liveTopics(graph)), 9999);
                EXPECT_EQ(graph.branches(), before);
                return {"moveBranchToMap", true};
            }
            default: {
                // Ids that name nothing: refused without a change.
                const auto before = graph.branches();
                const Uuid nothing = Uuid::random();
                graph.moveSiteNodeToBranch(nothing, any(topics), any(topics), std::nullopt, std::nullopt, std::nullopt);
                graph.moveSiteNodeToSubtopic(nothing, nothing, any(topics));
                graph.mergeSubtopic(nothing, nothing, any(topics));
                graph.moveSubtopicToBranch(nothing, any(topics), any(topics), std::nullopt, std::nullopt);
                graph.mergeSiteNode(nothing, anyNode(graph).node, any(topics), true);
                graph.restorePrunedSiteNode(nothing, any(topics));
                graph.copySiteNodeToBranch(freshNode(std::nullopt, std::nullopt), any(topics), std::nullopt);
                EXPECT_EQ(graph.branches(), before);
                return {"refusals", true};
            }
        }
    }

    /// Pairs each page of `copy` with the live page of `source` at the same address (with
    /// `newOnly`, only pages `source` did not hold).
    void recordCopiesByAddress(const Branch& source, const Branch& copy, bool newOnly = false) {
        // One copy per source page: pages the source held twice at one address pair off
        // one by one.
        std::map<std::string, std::vector<Uuid>> byAddress;
        std::set<Uuid> held;
        for (const auto& node : source.siteNodes)
            for (const auto& page : node.pages) {
                held.insert(page.id);
                if (!page.deletedAt && !node.deletedAt) byAddress[page.url.absoluteString()].push_back(page.id);
            }
        for (auto& [address, ids] : byAddress) std::reverse(ids.begin(), ids.end());
        for (const auto& node : copy.siteNodes)
            for (const auto& page : node.pages) {
                if (newOnly && held.count(page.id)) continue;
                auto found = byAddress.find(page.url.absoluteString());
                if (found == byAddress.end() || found->second.empty()) continue;
                copies.emplace_back(found->second.back(), page.id);
                found->second.pop_back();
            }
    }

    /// The record a record was first copied from (itself when it is no copy).
    Uuid originOf(Uuid id, const std::map<Uuid, Uuid>& copiedFrom) const {
        for (std::size_t hops = 0; hops <= copiedFrom.size(); ++hops) {
            const auto found = copiedFrom.find(id);
            if (found == copiedFrom.end()) break;
            id = found->second;
        }
        return id;
    }

    /// Each record lives in one place and live content is held once: no record is live
    /// together with its copy, and one topic never holds two live copies of one page (the
    /// same address twice, from one origin). Live pages sit in live site nodes of live
    /// topics.
    void expectOneLiveMap(const MindmapGraph& graph) {
        std::set<Uuid> topics, subtopics, siteNodes, pages;
        std::set<Uuid> live;
        std::map<Uuid, Uuid> copiedFrom;
        for (const auto& [source, copy] : copies) copiedFrom.emplace(copy, source);
        for (const auto& topic : graph.branches()) {
            EXPECT_TRUE(topics.insert(topic.id).second) << "topic twice " << topic.id.toString();
            if (!topic.deletedAt) live.insert(topic.id);
            for (const auto& s : topic.subtopics) {
                EXPECT_TRUE(subtopics.insert(s.id).second) << "subtopic twice";
                if (!s.deletedAt && !topic.deletedAt) live.insert(s.id);
            }
            std::map<std::pair<std::string, Uuid>, Uuid> liveAddresses;  // (address, origin) → page, in the topic
            for (const auto& node : topic.siteNodes) {
                EXPECT_TRUE(siteNodes.insert(node.id).second) << "site node twice " << node.id.toString();
                if (!node.deletedAt) {
                    EXPECT_FALSE(topic.deletedAt.has_value()) << "live node in a closed topic";
                    live.insert(node.id);
                }
                for (const auto& page : node.pages) {
                    EXPECT_TRUE(pages.insert(page.id).second) << "page in two records " << page.id.toString();
                    if (page.deletedAt) continue;
                    EXPECT_FALSE(node.deletedAt.has_value()) << "live page in a deleted node";
                    if (node.deletedAt || topic.deletedAt) continue;
                    live.insert(page.id);
                    const auto [at, first] = liveAddresses.emplace(
                        std::make_pair(page.url.absoluteString(), originOf(page.id, copiedFrom)), page.id);
                    EXPECT_TRUE(first) << "address live twice in topic " << topic.name << ": "
                                       << page.url.absoluteString() << " (pages " << at->second.toString() << ", "
                                       << page.id.toString() << ")";
                }
            }
        }
        for (const auto& [source, copy] : copies)
            EXPECT_FALSE(live.count(source) && live.count(copy))
                << "live together with its copy: " << source.toString() << " and " << copy.toString();
    }
};

/// The operations that matter, and how many times each must have changed the map in a
/// run. A run goes on until every one has (or a step limit is reached), so the floors
/// hold whatever the seed, unless an operation stops taking effect.
constexpr int kEffectiveFloor = 6;
constexpr int kStepLimit = 1000;
const char* const kCovered[] = {"moveSiteNodeToBranch", "movePageToBranch", "moveSiteNodeToSubtopic",
                                "makeTopicFromSiteNode", "mergeSiteNode", "mergeSubtopic", "moveSubtopicToBranch",
                                "moveSubtopicToNewTopic", "pruneSiteNode", "resurrectBranch", "copySiteNodeToBranch",
                                "restorePrunedSiteNode", "moveBranchToMap"};

class TimelinePropertyRun : public TimelineProperty, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(TimelinePropertyRun, RestructuringNeverChangesTheMapAsItStoodBeforeAndAlwaysReloadsTheSame) {
    random.seed(GetParam());
    ASSERT_EQ(insertMapRow("Second"), 2);  // the graph's second map has its row, as in the program
    MindmapGraph& graph = makeGraph();
    buildMap(graph);
    saveAll(graph);

    std::vector<Date> instants;
    std::vector<View> views;
    std::map<std::string, int> applied;
    std::map<std::string, int> effective;  // runs that changed the map
    auto covered = [&] {
        return std::all_of(std::begin(kCovered), std::end(kCovered),
                           [&](const char* name) { return effective[name] >= kEffectiveFloor; });
    };
    int step = 0;
    for (; step < kStepLimit && !covered(); ++step) {
        instants.push_back(Date::now());
        views.push_back(viewAt(graph, instants.back()));
        const auto beforeStep = graph.branches();
        const Step done = apply(graph, instants);
        if (graph.branches() != beforeStep) ++effective[done.name];
        ++applied[done.name];
        SCOPED_TRACE(std::string("step ") + std::to_string(step) + ": " + done.name);

        if (!done.keepsHistory) {
            // Changed in place on purpose: the past is read anew from here on.
            for (std::size_t i = 0; i < instants.size(); ++i) views[i] = viewAt(graph, instants[i]);
        } else {
            // Every earlier instant now and then; the latest ones and a few others always.
            const bool all = step % 10 == 9;
            for (std::size_t i = 0; i < instants.size(); ++i) {
                if (!all && i + 5 < instants.size() && !chance(0.05)) continue;
                ASSERT_EQ(viewAt(graph, instants[i]), views[i]) << "the map as of instant " << i << " changed";
            }
        }
        expectOneLiveMap(graph);
        if (HasFailure()) break;

        runSave(graph);
        const auto stored = normalized(reload());
        const auto memory = normalized(graph.branches());
        ASSERT_TRUE(stored == memory) << "the reload differs: " << firstDifference(stored, memory);
    }
    RecordProperty("steps", step);
    for (const auto& [name, times] : applied) RecordProperty(name, std::to_string(effective[name]) + "/" + std::to_string(times));
    for (const char* name : kCovered) EXPECT_GE(effective[name], kEffectiveFloor) << name << " after " << step << " steps";
}

INSTANTIATE_TEST_SUITE_P(Seeds, TimelinePropertyRun, ::testing::Values(20240611u, 7u));

}  // namespace
}  // namespace ombrel::test
