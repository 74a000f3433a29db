/*
 * Joins newly suggested sites to the stored rows and trims the outcome by age. merge appends the
 * new rows and hands the whole list to capByRecency, which can also be called by itself. Both
 * leave their input alone and return a new list, so the caller has to store the result.
 */
#include "ViewModels/Suggestions/SuggestionBuffer.h"

#include "Platform/Uuid.h"

#include <algorithm>
#include <set>

namespace ombrel::suggestion_buffer {

std::vector<StoredSuggestion> merge(const std::vector<StoredSuggestion>& existing,
                                        const std::vector<search::SuggestedSite>& incoming,
                                        const std::function<std::string(std::string_view host)>& domainOf,
                                        std::int64_t now, std::size_t cap) {
    std::set<std::string> known;
    for (const auto& row : existing) known.insert(row.registrableDomain);
    auto result = existing;
    for (const auto& site : incoming) {
        const auto host = site.url.host();
        if (!host || host->empty()) continue;
        std::string domain = domainOf(*host);
        if (!known.insert(domain).second) continue;
        StoredSuggestion row;
        row.id = Uuid::random().toString();
        // User info is removed so that a name or password in the address is not stored.
        row.url = site.url.withoutUserInfo().absoluteString();
        row.registrableDomain = std::move(domain);
        row.title = site.title;
        row.reason = site.reason;
        row.heroURL = site.heroURL;
        row.addedAt = now;
        row.subtopicId = site.designatedSubtopicId;
        row.rationale = site.rationale;
        result.push_back(std::move(row));
    }
    return capByRecency(result, cap);
}

std::vector<StoredSuggestion> capByRecency(const std::vector<StoredSuggestion>& rows, std::size_t cap) {
    std::vector<bool> dropped(rows.size(), false);
    bool any = false;
    // Each group has its own cap, so up to twice `cap` rows can remain. With a cap of 2,
    // unconsumed rows added at 5, 3 and 9 lose the one added at 3.
    for (const bool consumed : {false, true}) {
        std::vector<std::size_t> group;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].consumedAt.has_value() == consumed) group.push_back(i);
        // This skip also keeps the unsigned `group.size() - cap` below from wrapping round.
        if (group.size() <= cap) continue;
        std::stable_sort(group.begin(), group.end(),
                         [&](std::size_t a, std::size_t b) { return rows[a].addedAt < rows[b].addedAt; });
        for (std::size_t k = 0; k < group.size() - cap; ++k) dropped[group[k]] = true;
        any = true;
    }
    if (!any) return rows;
    std::vector<StoredSuggestion> kept;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!dropped[i]) kept.push_back(rows[i]);
    return kept;
}

}  // namespace ombrel::suggestion_buffer
