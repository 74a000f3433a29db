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

/// Which topics a search looks in: those the rule accepts (an empty rule: every one).
/// The search goes on past a topic the rule turns down.
using TopicRule = std::function<bool(const Branch&)>;

/// Position of the first site node with the id in the topic; with `liveOnly`, deleted
/// ones are passed over.
std::optional<std::size_t> siteNodeIndex(const Branch& branch, const Uuid& id, bool liveOnly = false);
/// The first site node with the id in any topic `searched` accepts; with `liveOnly`,
/// deleted site nodes are passed over (deleted topics are searched all the same unless
/// the rule turns them down).
std::optional<SiteNodeAt> findSiteNodeAt(const std::vector<Branch>& branches, const Uuid& id, bool liveOnly = false,
                                         const TopicRule& searched = {});
/// The first site node holding a page with the id (deleted pages included) in any topic
/// `searched` accepts; with `liveOnly`, deleted site nodes are passed over.
std::optional<SiteNodeAt> findSiteNodeHoldingPage(const std::vector<Branch>& branches, const Uuid& pageId,
                                                  bool liveOnly = false, const TopicRule& searched = {});
/// The first topic holding a site node with the id (deleted or not); with
/// `liveTopicsOnly`, closed topics are passed over.
const Branch* topicHolding(const std::vector<Branch>& branches, const Uuid& siteNodeId, bool liveTopicsOnly = false);

}  // namespace ombrel::topic_lookups
