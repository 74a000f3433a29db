#pragma once

#include "Platform/Task.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel {

/// Addresses of a map's browsing history that begin with `prefix` (at most `limit`),
/// read on a worker thread of their own ("search-history"); the result comes back on
/// the main thread.
platform::Task<std::vector<std::string>> historyUrlSuggestions(std::string prefix, std::int64_t mapId,
                                                               int limit = 6);

}  // namespace ombrel
