#pragma once

// What the import's clusterers share: the page reference that is clustered (a plan page
// and the site it is filed under), the text embedded for a page, unit vectors, site nodes
// made back from clustered pages, and the leaves of a cluster tree. Pure functions; safe
// on any thread.

#include "Models/ImportPlan.h"
#include "Services/Import/HierarchicalClusterer.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

/// One page to cluster and the domain it is grouped under.
struct PageRef {
    PlanPage page;
    std::string domain;
    bool operator==(const PageRef&) const = default;
};

/// A text's embedding, or nothing (no model, blank text, failed run). Called on the
/// clustering worker, never on the main thread.
using TextEmbedder = std::function<std::optional<std::vector<float>>(std::string_view)>;

namespace ImportPageRefs {

/// The first label of a host's registrable domain ("bbc" for "news.bbc.co.uk"), lower
/// case; the host itself when it has none.
std::string siteLabel(std::string_view host);

/// The text embedded for a page: for a sign-in link, the site and path words of where it
/// leads ("github settings tokens"); else its title and description; else, when those
/// hold two characters or fewer, its site's label.
std::string pageText(const PageRef& ref);

/// The vector scaled to unit length; unchanged when its length is zero.
std::vector<float> normalize(std::vector<float> vector);

/// One site node per distinct domain (exact text), in first-seen order, each with its
/// pages in input order.
std::vector<PlanSiteNode> groupByDomain(const std::vector<PageRef>& refs);

/// Every position under the nodes, depth first.
std::vector<std::size_t> leafIndices(const std::vector<HierarchicalClusterer::ClusterNode>& nodes);
/// One list of positions per leaf under the nodes, depth first.
std::vector<std::vector<std::size_t>> leafGroups(const std::vector<HierarchicalClusterer::ClusterNode>& nodes);

}  // namespace ImportPageRefs

}  // namespace ombrel
