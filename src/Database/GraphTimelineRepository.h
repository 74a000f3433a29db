#pragma once

#include "Database/DatabaseManager.h"
#include "Platform/Date.h"

#include <optional>
#include <vector>

namespace ombrel::db {

/// Read-only questions about the map as it stood at earlier instants, from the
/// creation and deletion dates of its rows. The count statements are compiled on
/// first use and kept for the repository's life (they are asked once per instant).
class GraphTimelineRepository {
public:
    explicit GraphTimelineRepository(DatabaseManager& db) : db_(db) {}

    /// Every distinct creation and deletion date of topics, site nodes and subtopics, oldest first.
    std::vector<Date> structureEventDates();
    /// Topics that existed at `date` and are not hidden.
    int visibleBranchesAt(const Date& date);
    /// Site nodes that existed at `date` in topics that existed then and are not hidden.
    int visibleSiteNodesAt(const Date& date);
    /// Subtopics that existed at `date` in topics that existed then and are not hidden.
    int visibleSubtopicsAt(const Date& date);

private:
    int countAt(std::optional<Statement>& statement, const char* sql, const Date& date, int dateParameters);

    DatabaseManager& db_;
    std::optional<Statement> branchesAt_;
    std::optional<Statement> siteNodesAt_;
    std::optional<Statement> subtopicsAt_;
};

}  // namespace ombrel::db
