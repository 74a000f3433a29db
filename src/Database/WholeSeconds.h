#pragma once

#include "Platform/Date.h"

#include <cstdint>
#include <optional>

namespace ombrel::db {

// The dates of the tables that keep them as whole Unix seconds in an INTEGER column
// (agent conversations, agent pages, topic summaries), rather than as text.

/// The date's whole seconds since 1970, cut toward zero.
inline long long wholeSeconds(const Date& date) { return static_cast<long long>(date.unixSeconds()); }

/// No value (a NULL column) for no date.
inline std::optional<long long> wholeSeconds(const std::optional<Date>& date) {
    if (!date) return std::nullopt;
    return wholeSeconds(*date);
}

/// The date a column of whole seconds holds.
inline Date fromWholeSeconds(std::int64_t seconds) { return Date::fromUnixSeconds(static_cast<double>(seconds)); }

}  // namespace ombrel::db
