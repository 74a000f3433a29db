/*
 * Chooses the topic for a page, builds its site node and holds back repeated analyses. The topic
 * rules only read the branches they are given and return ids, so the caller makes the changes.
 * Only `RecentAnalyses` keeps state: the address and time of each analysis it admitted lately.
 */
#include "ViewModels/Shared/PageFiling.h"

#include "Models/TopicLookups.h"

namespace ombrel::page_filing {

std::optional<Uuid> topicHolding(const std::vector<Branch>& branches, const Uuid& siteNodeId) {
    if (const Branch* topic = topic_lookups::topicHolding(branches, siteNodeId)) return topic->id;
    return std::nullopt;
}

std::optional<Uuid> parentOf(const std::vector<Branch>& branches, const std::optional<Uuid>& siteNodeId) {
    if (!siteNodeId) return std::nullopt;
    const auto at = topic_lookups::findSiteNodeAt(branches, *siteNodeId);
    if (!at) return std::nullopt;
    return branches[at->branch].siteNodes[at->node].parentId;
}

std::optional<Uuid> topicAfterAnalysis(const std::vector<Branch>& branches, const TrackedIds& ids,
                                       const std::optional<Uuid>& recommended) {
    std::optional<Uuid> chosen;
    // Only the first id that is set counts: when no topic holds the parent, the page's own topic
    // is not tried instead.
    if (ids.existingBranchId) chosen = ids.existingBranchId;
    else if (ids.parentId) chosen = topicHolding(branches, *ids.parentId);
    else if (ids.existingPageId) chosen = topicHolding(branches, *ids.existingPageId);
    // A page no site node holds yet may follow the backend; a tracked one never does.
    if (!chosen && !ids.existingPageId) chosen = recommended;
    return chosen;
}

std::optional<Uuid> topicWithoutAnalysis(const std::vector<Branch>& branches, const TrackedIds& ids) {
    std::optional<Uuid> chosen = ids.existingBranchId;
    if (ids.parentId) {
        // A parent that no topic holds leaves the user's choice standing.
        if (const auto parents = topicHolding(branches, *ids.parentId)) chosen = parents;
    } else if (!chosen && ids.existingPageId) {
        chosen = topicHolding(branches, *ids.existingPageId);
    }
    return chosen;
}

// Only admitted analyses are recorded, so refused repeats do not lengthen the wait. With one
// admitted at 0 s, the same address at 3 s is refused with an elapsed time of 3, and at 5 s it
// goes ahead.
RecentAnalyses::Decision RecentAnalyses::admit(const Url& url, double now) {
    const std::string key = url.absoluteString();
    for (const auto& [address, at] : entries_)
        if (address == key && now - at < kSameAddressWindow) return {Verdict::sameAddress, now - at};
    // An address without a host, or with an empty one, skips this test, otherwise such pages would
    // count as one site.
    if (const auto host = url.host(); host && !host->empty()) {
        for (const auto& [address, at] : entries_) {
            const auto other = Url::parse(address);
            const auto otherHost = other ? other->host() : std::nullopt;
            if (otherHost && *otherHost == *host && now - at < kSameHostWindow) return {Verdict::sameHost, now - at};
        }
    }
    // The old entry goes before the new one is added, so an address is listed once, with its
    // latest time.
    std::erase_if(entries_, [&](const auto& entry) { return entry.first == key; });
    entries_.emplace_back(key, now);
    // Forgetting after 10 s cannot change a verdict, since both windows are shorter.
    std::erase_if(entries_, [&](const auto& entry) { return now - entry.second >= kForgetAfter; });
    return {};
}

SiteNode freshSiteNode(const std::vector<Branch>& branches, const Url& url, const std::string& title,
                       const std::string& topic, const std::optional<Uuid>& parentId,
                       const std::optional<Uuid>& existingPageId, const std::optional<std::string>& description) {
    const auto now = Date::now();
    std::optional<std::string> pageDescription;
    // An empty description is stored as none.
    if (description && !description->empty()) pageDescription = description;
    SiteNode node({Page(url, title, pageDescription, now, now)}, now);
    // In the other cases the node keeps the id it was constructed with.
    if (existingPageId && !topicHolding(branches, *existingPageId)) node.id = *existingPageId;
    node.topic = topic;
    node.parentId = parentId;
    return node;
}

std::optional<Uuid> liveTopicNamed(const std::vector<Branch>& branches, const std::string& name, std::int64_t mapId) {
    for (const auto& topic : branches)
        if (topic.isLive() && topic.mapId == mapId && topic.name == name) return topic.id;
    return std::nullopt;
}

}  // namespace ombrel::page_filing
