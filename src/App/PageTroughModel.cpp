#include "App/PageTroughModel.h"

#include <algorithm>

namespace ombrel::app {

std::vector<TroughEntry> troughEntries(const SiteNode& node, const std::optional<Uuid>& activePageId) {
    auto pages = node.activePages();
    std::vector<Page> pinned, others;
    for (const auto& page : pages) (page.pinnedAt ? pinned : others).push_back(page);
    std::stable_sort(pinned.begin(), pinned.end(), [](const Page& a, const Page& b) {
        if (a.pinSortIndex && b.pinSortIndex) return *a.pinSortIndex < *b.pinSortIndex;
        return *a.pinnedAt < *b.pinnedAt;
    });
    std::stable_sort(others.begin(), others.end(),
                     [](const Page& a, const Page& b) { return b.lastVisitedAt < a.lastVisitedAt; });
    std::vector<TroughEntry> entries;
    for (const auto& page : pinned) entries.push_back({page, true, activePageId == page.id});
    for (const auto& page : others) entries.push_back({page, false, activePageId == page.id});
    return entries;
}

std::string siteHeaderTitle(const SiteNode& node) {
    const Url url = node.url();
    if (const auto host = url.host(); host && !host->empty()) {
        std::string text = *host;
        if (text.rfind("www.", 0) == 0) text = text.substr(4);
        return text;
    }
    return url.absoluteString();
}

}  // namespace ombrel::app
