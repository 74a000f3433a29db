#pragma once

// The rules of a topic's stored chat pills: which are offered, and how a new batch from
// the AI backend replaces the offered ones while the used ones are remembered (so they
// are not offered again). Pure; any thread.

#include "Models/StoredSuggestion.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace ombrel::chat_suggestion_buffer {

inline constexpr std::size_t kServed = 2;
inline constexpr std::size_t kRememberedConsumed = 20;

/// The unused pills, newest first (equal times in list order), at most two.
std::vector<StoredChatSuggestion> serve(const std::vector<StoredChatSuggestion>& rows);

/// The topic's pills after a batch: the 20 newest used pills, then a new pill for each
/// of the first two batch titles (trimmed, not empty, not a used title, not repeated),
/// added at `now` and not seen yet (the user has seen the earlier pills, never these).
/// `existing` unchanged when the batch brings no such title.
std::vector<StoredChatSuggestion> merge(const std::vector<StoredChatSuggestion>& existing,
                                            const std::vector<std::string>& incomingTitles, std::int64_t now);

/// The built-in pills to show, in the order of `all`: the permanent ones always, the
/// others only while the topic offers no pills of its own and not once used.
std::vector<std::string> visibleStaticPills(const std::vector<std::string>& all, const std::set<std::string>& permanent,
                                            const std::set<std::string>& consumed, bool hasContextual);

}  // namespace ombrel::chat_suggestion_buffer
