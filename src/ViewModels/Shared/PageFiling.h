#pragma once

// Rules of filing an analysed page into the map: which topic it goes to, which
// repeated analyses are dropped, and the fresh site node a page is placed in. No
// state beyond the record of recent analyses; the view model applies them
// (BrowserViewModelPageFiling.cpp).

#include "Models/Branch.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::page_filing {

/// The ids an analysed page is tracked under. `existingPageId` names a site node.
struct TrackedIds {
    std::optional<Uuid> existingPageId;
    std::optional<Uuid> existingBranchId;
    std::optional<Uuid> parentId;
};

/// The first topic (every map, closed topics and site nodes included) holding a site
/// node with the id.
std::optional<Uuid> topicHolding(const std::vector<Branch>& branches, const Uuid& siteNodeId);
/// The parent of the first site node with the id; none when it has none or is missing.
std::optional<Uuid> parentOf(const std::vector<Branch>& branches, const std::optional<Uuid>& siteNodeId);

/// The topic chosen once the backend analysed the page: the user's own choice, the
/// parent's topic, the site node's topic; the backend's recommendation only for a page
/// no site node holds yet.
std::optional<Uuid> topicAfterAnalysis(const std::vector<Branch>& branches, const TrackedIds& ids,
                                       const std::optional<Uuid>& recommended);
/// The topic chosen without an analysis: the parent's topic comes before the user's choice.
std::optional<Uuid> topicWithoutAnalysis(const std::vector<Branch>& branches, const TrackedIds& ids);

/// The analyses started lately, by address: the same address is not analysed again
/// within 5 s, another page of the same host not within 2 s; entries 10 s old go when
/// a later analysis is recorded. Times are seconds of the caller's clock.
class RecentAnalyses {
public:
    static constexpr double kSameAddressWindow = 5.0;
    static constexpr double kSameHostWindow = 2.0;
    static constexpr double kForgetAfter = 10.0;

    enum class Verdict { analyse, sameAddress, sameHost };
    struct Decision {
        Verdict verdict = Verdict::analyse;
        /// Seconds since the analysis that made it a repeat.
        double elapsed = 0;
    };

    /// Decides about an analysis of `url` now; one that goes ahead is recorded.
    Decision admit(const Url& url, double now);
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<std::string, double>> entries_;
};

/// The site node an analysed page is placed in afresh: one new page, the node at the
/// origin. It takes `existingPageId` as its id only when no site node of the map has
/// that id any more (a closed one included): two site nodes never share an id.
SiteNode freshSiteNode(const std::vector<Branch>& branches, const Url& url, const std::string& title,
                       const std::string& topic, const std::optional<Uuid>& parentId,
                       const std::optional<Uuid>& existingPageId, const std::optional<std::string>& description);

/// The first live topic of the map `mapId` named exactly `name`.
std::optional<Uuid> liveTopicNamed(const std::vector<Branch>& branches, const std::string& name, std::int64_t mapId);

}  // namespace ombrel::page_filing
