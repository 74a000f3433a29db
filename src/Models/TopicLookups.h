#pragma once

// Where a site node stands among a list of topics: the one place that answers "which
// topic holds this node" and "at which position", for the graph and for copies of its
// topics alike. Topics are searched in stored order; the first match wins. (A namespace
// of their own: argument-dependent lookup would otherwise pair them with local helpers
// of the same name and shape.)

#include "Models/Branch.h"
#include "Platform/Uuid.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace ombrel::topic_lookups {

/// Where a site node sits: its topic's position and its own within the topic.
struct SiteNodeAt {
    std::size_t branch = 0;
    std::size_t node = 0;
};

/// Where a page sits: its topic's position, its site node's within the topic and its own
/// within the site node.
struct PageAt {
    std::size_t branch = 0;
    std::size_t node = 0;
    std::size_t page = 0;
};

/// The site node and the page at a place a lookup answered with.
inline const SiteNode& siteNodeAt(const std::vector<Branch>& branches, const SiteNodeAt& at) {
    return branches[at.branch].siteNodes[at.node];
}
inline const SiteNode& siteNodeAt(const std::vector<Branch>& branches, const PageAt& at) {
    return branches[at.branch].siteNodes[at.node];
}
inline const Page& pageAt(const std::vector<Branch>& branches, const PageAt& at) {
    return branches[at.branch].siteNodes[at.node].pages[at.page];
}

/// Which topics a search looks in: those the rule accepts (an empty rule: every one).
/// The search goes on past a topic the rule turns down.
using TopicRule = std::function<bool(const Branch&)>;

/// Position of the first site node with the id in the topic; with `liveOnly`, deleted
/// ones are passed over.
std::optional<std::size_t> siteNodeIndex(const Branch& branch, const Uuid& id, bool liveOnly = false);
/// Position of the first page with the id in the site node (deleted or not).
std::optional<std::size_t> pageIndex(const SiteNode& node, const Uuid& pageId);
/// The first site node with the id in any topic `searched` accepts; with `liveOnly`,
/// deleted site nodes are passed over (deleted topics are searched all the same unless
/// the rule turns them down).
std::optional<SiteNodeAt> findSiteNodeAt(const std::vector<Branch>& branches, const Uuid& id, bool liveOnly = false,
                                         const TopicRule& searched = {});
/// The first site node holding a page with the id (deleted pages included) in any topic
/// `searched` accepts; with `liveOnly`, deleted site nodes are passed over.
std::optional<SiteNodeAt> findSiteNodeHoldingPage(const std::vector<Branch>& branches, const Uuid& pageId,
                                                  bool liveOnly = false, const TopicRule& searched = {});
/// The first page with `pageId` (deleted or not) in a site node with `siteNodeId`, in any
/// topic `searched` accepts; with `liveOnly`, deleted site nodes are passed over. The
/// search goes on past a site node with the id that does not hold the page.
std::optional<PageAt> findPageAt(const std::vector<Branch>& branches, const Uuid& siteNodeId, const Uuid& pageId,
                                 bool liveOnly = false, const TopicRule& searched = {});
/// Which copies of a page a search takes: those the rule accepts (an empty rule: every one).
using PageRule = std::function<bool(const Page&)>;
/// The first page with the id (deleted or not) that `accepted` lets through, in any site
/// node of any topic; the search goes on past the copies the rule turns down.
std::optional<PageAt> findPageAt(const std::vector<Branch>& branches, const Uuid& pageId,
                                 const PageRule& accepted = {});
/// The first live page with the id in a live site node of a live topic `searched` accepts.
std::optional<PageAt> findLivePageAt(const std::vector<Branch>& branches, const Uuid& pageId,
                                     const TopicRule& searched = {});
/// Every page with the id (deleted or not), in every site node and topic, in stored order:
/// for the writes that must reach each copy a map holds, not only the first.
std::vector<PageAt> everyPageAt(const std::vector<Branch>& branches, const Uuid& pageId);
/// Every page with `pageId` in a site node with `siteNodeId`, in stored order.
std::vector<PageAt> everyPageAt(const std::vector<Branch>& branches, const Uuid& siteNodeId, const Uuid& pageId);
/// The first topic holding a site node with the id (deleted or not); with
/// `liveTopicsOnly`, closed topics are passed over.
const Branch* topicHolding(const std::vector<Branch>& branches, const Uuid& siteNodeId, bool liveTopicsOnly = false);

}  // namespace ombrel::topic_lookups
