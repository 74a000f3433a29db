#pragma once

#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace ombrel {

/// Finds where the user stands in the open map's history trail, so back and forward
/// can step by site node: a step to another site node is taken only across a visit
/// that carries the ledger's lineage-spawn flag. Pure functions.
namespace LineageFallback {

/// One visit of the history trail (oldest first).
struct Entry {
    std::int64_t id = 0;
    Uuid siteNodeId;
    Url url;
    bool lineageSpawn = false;

    bool operator==(const Entry&) const = default;
};

/// Whether a trail entry's URL (first) denotes the current page (second): the map
/// records' page-identity rule.
using PageMatcher = std::function<bool(const Url& entryUrl, const Url& currentPageUrl)>;

/// The first entry of the current page in the current node, else the first of the node.
std::optional<std::size_t> firstAnchorIndex(const std::vector<Entry>& entries, const Uuid& currentNodeId,
                                            const std::optional<Url>& currentPageURL, const PageMatcher& matches);
/// The last entry of the current page in the current node, else the last of the node.
std::optional<std::size_t> lastAnchorIndex(const std::vector<Entry>& entries, const Uuid& currentNodeId,
                                           const std::optional<Url>& currentPageURL, const PageMatcher& matches);

/// The back and forward destinations (indexes into `entries`) of the walk from the anchors.
struct Destinations {
    std::optional<std::size_t> back;
    std::optional<std::size_t> forward;
};
Destinations destinations(const std::vector<Entry>& entries, const Uuid& currentNodeId,
                          const std::optional<Url>& currentPageURL, const PageMatcher& matches);

}  // namespace LineageFallback

}  // namespace ombrel
