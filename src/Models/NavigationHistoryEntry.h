#pragma once

#include "Platform/Date.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ombrel {

/// One visit of the navigation trail (a row of `navigation_history`).
struct SQLiteHistoryEntry {
    std::int64_t id = 0;
    Url url;
    std::optional<Uuid> pageId;
    Uuid siteNodeId;
    std::optional<Uuid> branchId;
    /// The name of the topic recorded with the visit, where the query joins it.
    std::optional<std::string> branchName;
    std::optional<std::string> title;
    Date visitedAt;
    bool lineageSpawn = false;
};

/// One visit of the trail an earlier version kept in the user defaults.
struct OldNavigationHistoryEntry {
    Uuid pageId;
    Uuid siteNodeId;
    Url url;
    /// Coded as seconds since 2001-01-01 (the legacy form).
    Date timestamp;
    std::optional<std::string> title;
    std::optional<Uuid> branchId;
    std::optional<std::string> branchName;

    nlohmann::json toJson() const;
    /// Throws nlohmann::json::exception when a required key is missing or malformed.
    static OldNavigationHistoryEntry fromJson(const nlohmann::json& json);
};

/// A map's visits around its cursor, and the cursor's own id (none without a cursor).
struct NavigationTrailWindow {
    std::vector<SQLiteHistoryEntry> entries;
    std::optional<std::int64_t> cursor;
};

}  // namespace ombrel
