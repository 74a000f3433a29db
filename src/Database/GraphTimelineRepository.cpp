#include "Database/GraphTimelineRepository.h"

namespace ombrel::db {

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

int GraphTimelineRepository::countAt(std::optional<Statement>& statement, const char* sql, const Date& date,
                                     int dateParameters) {
    if (!statement) statement.emplace(db_.prepare(sql));
    statement->reset();
    for (int i = 0; i < dateParameters; ++i) statement->bind(date);
    const bool found = statement->step().isRow();
    const int count = found ? static_cast<int>(statement->int64(0).value_or(0)) : 0;
    statement->reset();  // ends the read
    return count;
}

int GraphTimelineRepository::visibleBranchesAt(const Date& date) {
    return countAt(branchesAt_,
                   "SELECT COUNT(*) FROM branches WHERE created_at <= ? AND (deleted_at IS NULL OR deleted_at > ?) "
                   "AND is_hidden = 0",
                   date, 2);
}

int GraphTimelineRepository::visibleSiteNodesAt(const Date& date) {
    return countAt(siteNodesAt_,
                   "SELECT COUNT(*) FROM site_nodes s JOIN branches b ON s.branch_id = b.id "
                   "WHERE s.timestamp <= ? AND (s.deleted_at IS NULL OR s.deleted_at > ?) "
                   "AND b.created_at <= ? AND (b.deleted_at IS NULL OR b.deleted_at > ?) AND b.is_hidden = 0",
                   date, 4);
}

int GraphTimelineRepository::visibleSubtopicsAt(const Date& date) {
    return countAt(subtopicsAt_,
                   "SELECT COUNT(*) FROM subtopics st JOIN branches b ON st.branch_id = b.id "
                   "WHERE st.created_at <= ? AND (st.deleted_at IS NULL OR st.deleted_at > ?) "
                   "AND b.created_at <= ? AND (b.deleted_at IS NULL OR b.deleted_at > ?) AND b.is_hidden = 0",
                   date, 4);
}

}  // namespace ombrel::db
