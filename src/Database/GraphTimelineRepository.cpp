/*
 * Answers how many topics, site nodes and subtopics stood on the map at a past instant. Each query
 * method hands its SQL to `spans`, which feeds start and end dates row by row into a
 * `StandingCount`, sorts it and returns it by value. From then on the count works from memory, so
 * a caller can walk the dates from `structureEventDates` and ask `at` for each one.
 */
#include "Database/GraphTimelineRepository.h"

#include <algorithm>

namespace ombrel::db {

void StandingCount::add(const std::optional<Date>& start, const std::optional<Date>& end) {
    if (!start) return;                  // never counted
    // Keeping such a span would push counts below zero: with start 5 and end 3, `at(4)` would see
    // no start and one end, giving -1.
    if (end && *end <= *start) return;   // gone before it stood
    starts_.push_back(*start);
    if (end) ends_.push_back(*end);
}

void StandingCount::finish() {
    std::sort(starts_.begin(), starts_.end());
    std::sort(ends_.begin(), ends_.end());
}

// Subtracts the ends up to `date` from the starts up to it. `upper_bound` includes equal dates, so
// a record counts at its start and no longer at its end. With spans 1 to 5 and 3 to open, `at(5)`
// is 2 - 1 = 1.
int StandingCount::at(const Date& date) const {
    const auto started = std::upper_bound(starts_.begin(), starts_.end(), date) - starts_.begin();
    const auto ended = std::upper_bound(ends_.begin(), ends_.end(), date) - ends_.begin();
    return static_cast<int>(started - ended);
}

std::vector<Date> GraphTimelineRepository::structureEventDates() {
    auto st = db_.prepare(
        "SELECT created_at AS d FROM branches WHERE created_at IS NOT NULL "
        "UNION SELECT deleted_at FROM branches WHERE deleted_at IS NOT NULL "
        "UNION SELECT timestamp FROM site_nodes WHERE timestamp IS NOT NULL "
        "UNION SELECT deleted_at FROM site_nodes WHERE deleted_at IS NOT NULL "
        "UNION SELECT created_at FROM subtopics WHERE created_at IS NOT NULL "
        "UNION SELECT deleted_at FROM subtopics WHERE deleted_at IS NOT NULL "
        "ORDER BY d ASC");
    std::vector<Date> events;
    while (st.step().isRow())
        if (auto date = st.date(0)) events.push_back(*date);
    return events;
}

// `sql` must select the start as column 0 and the end as column 1.
StandingCount GraphTimelineRepository::spans(const char* sql) {
    StandingCount count;
    auto st = db_.prepare(sql);
    while (st.step().isRow()) count.add(st.date(0), st.date(1));
    count.finish();
    return count;
}

StandingCount GraphTimelineRepository::visibleBranches() {
    return spans("SELECT created_at, deleted_at FROM branches WHERE is_hidden = 0");
}

// A site node or subtopic stands from the later of its and its topic's start to the
// earlier of their ends.
StandingCount GraphTimelineRepository::visibleSiteNodes() {
    return spans(
        "SELECT CASE WHEN s.timestamp IS NULL OR b.created_at IS NULL THEN NULL"
        " WHEN s.timestamp > b.created_at THEN s.timestamp ELSE b.created_at END,"
        " CASE WHEN s.deleted_at IS NULL THEN b.deleted_at WHEN b.deleted_at IS NULL THEN s.deleted_at"
        " WHEN s.deleted_at < b.deleted_at THEN s.deleted_at ELSE b.deleted_at END"
        " FROM site_nodes s JOIN branches b ON s.branch_id = b.id WHERE b.is_hidden = 0");
}

StandingCount GraphTimelineRepository::visibleSubtopics() {
    // A subtopic created on day 2 under a topic created on day 4 and deleted on day 9 yields the
    // span 4 to 9. If either start is missing the start is NULL, and `add` drops the row.
    return spans(
        "SELECT CASE WHEN st.created_at IS NULL OR b.created_at IS NULL THEN NULL"
        " WHEN st.created_at > b.created_at THEN st.created_at ELSE b.created_at END,"
        " CASE WHEN st.deleted_at IS NULL THEN b.deleted_at WHEN b.deleted_at IS NULL THEN st.deleted_at"
        " WHEN st.deleted_at < b.deleted_at THEN st.deleted_at ELSE b.deleted_at END"
        " FROM subtopics st JOIN branches b ON st.branch_id = b.id WHERE b.is_hidden = 0");
}

}  // namespace ombrel::db
