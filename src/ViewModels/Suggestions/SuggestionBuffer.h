#pragma once

// The rules of a scope's buffer of stored site suggestions: how a refresh's picks join
// the stored rows, and how the rows stay within their cap. Pure; any thread.

#include "Models/StoredSuggestion.h"
#include "Models/SuggestedSite.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::suggestion_buffer {

/// The stored rows, then a new row for each proposed site (in order) whose registrable
/// domain no stored row (consumed ones included) nor earlier site has, each added at
/// `now` with a new id; capped with `capByRecency`. Stored rows are never changed.
std::vector<StoredSuggestion> merge(const std::vector<StoredSuggestion>& existing,
                                        const std::vector<search::SuggestedSite>& incoming,
                                        const std::function<std::string(std::string_view host)>& domainOf,
                                        std::int64_t now, std::size_t cap);
/// The rows without the oldest beyond `cap`, unconsumed and consumed rows capped apart
/// (of equally old rows the earlier in the list go first); list order kept.
std::vector<StoredSuggestion> capByRecency(const std::vector<StoredSuggestion>& rows, std::size_t cap);

}  // namespace ombrel::suggestion_buffer
