/*
 * Keeps a small stock of chat suggestions and decides which are on offer. `merge` takes in a new
 * batch of titles and returns the rows to keep, from which `serve` picks those not yet consumed;
 * `visibleStaticPills` filters the fixed titles separately. The functions share no state and leave
 * their arguments unchanged, so a caller must hold on to what they return.
 */
#include "ViewModels/Suggestions/ChatSuggestionBuffer.h"

#include "Platform/UnicodeText.h"

#include <algorithm>
#include <set>

namespace ombrel::chat_suggestion_buffer {

namespace {

void newestFirst(std::vector<StoredChatSuggestion>& rows) {
    // Rows of one batch share the same `addedAt`; the stable sort keeps them in the order they
    // came in.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.addedAt > b.addedAt; });
}

}  // namespace

std::vector<StoredChatSuggestion> serve(const std::vector<StoredChatSuggestion>& rows) {
    std::vector<StoredChatSuggestion> offered;
    for (const auto& row : rows)
        if (!row.consumedAt) offered.push_back(row);
    newestFirst(offered);
    if (offered.size() > kServed) offered.resize(kServed);
    return offered;
}

// Fresh titles replace the unconsumed rows. Consumed ones are kept, up to `kRememberedConsumed`,
// so that their titles are not offered again.
std::vector<StoredChatSuggestion> merge(const std::vector<StoredChatSuggestion>& existing,
                                            const std::vector<std::string>& incomingTitles, std::int64_t now) {
    std::vector<StoredChatSuggestion> retained;
    for (const auto& row : existing)
        if (row.consumedAt) retained.push_back(row);
    newestFirst(retained);
    if (retained.size() > kRememberedConsumed) retained.resize(kRememberedConsumed);
    std::set<std::string> used;
    for (const auto& row : retained) used.insert(row.title);

    std::vector<std::string> fresh;
    std::set<std::string> inBatch;
    for (const auto& title : incomingTitles) {
        auto trimmed = unicode::trimWhitespaceAndNewlines(title);
        // The insert both tests and records, so a title repeated within the batch passes once.
        if (trimmed.empty() || used.count(trimmed) || !inBatch.insert(trimmed).second) continue;
        fresh.push_back(std::move(trimmed));
    }
    // A batch with nothing new must not cost the rows still on offer.
    if (fresh.empty()) return existing;
    for (std::size_t i = 0; i < fresh.size() && i < kServed; ++i)
        retained.push_back({Uuid::random(), fresh[i], now, std::nullopt, std::nullopt});
    return retained;
}

std::vector<std::string> visibleStaticPills(const std::vector<std::string>& all, const std::set<std::string>& permanent,
                                            const std::set<std::string>& consumed, bool hasContextual) {
    std::vector<std::string> shown;
    for (const auto& title : all)
        if (permanent.count(title) || (!hasContextual && !consumed.count(title))) shown.push_back(title);
    return shown;
}

}  // namespace ombrel::chat_suggestion_buffer
