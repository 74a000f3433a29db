#pragma once

#include "Database/DatabaseManager.h"
#include "Platform/Date.h"

#include <optional>
#include <vector>

namespace ombrel::db {

/// How many records of one kind stood on the map at any instant, from spans read once:
/// each count is then two binary searches.
class StandingCount {
public:
    /// A record stands at `date` when start <= date and (no end, or end > date). A span
    /// without a start never counts; one that ends before it starts is left out.
    void add(const std::optional<Date>& start, const std::optional<Date>& end);
    /// Sorts what was added; `at` answers only after it.
    void finish();
    int at(const Date& date) const;

private:
    std::vector<Date> starts_;
    std::vector<Date> ends_;
};

/// Read-only questions about the map as it stood at earlier instants, from the
/// creation and deletion dates of its rows. Each answer reads its tables once: a pass
/// over every instant asks the returned counts, never the database again (one query
/// per instant made such a pass quadratic in the size of the map).
class GraphTimelineRepository {
public:
    explicit GraphTimelineRepository(DatabaseManager& db) : db_(db) {}

    /// Every distinct creation and deletion date of topics, site nodes and subtopics, oldest first.
    std::vector<Date> structureEventDates();
    /// Topics not hidden, standing from their creation to their deletion.
    StandingCount visibleBranches();
    /// Site nodes of topics not hidden, standing while both the node and its topic do.
    StandingCount visibleSiteNodes();
    /// Subtopics of topics not hidden, standing while both the subtopic and its topic do.
    StandingCount visibleSubtopics();

private:
    StandingCount spans(const char* sql);

    DatabaseManager& db_;
};

}  // namespace ombrel::db
