#pragma once

#include "Database/DatabaseError.h"
#include "Database/DatabaseManager.h"

#include <mutex>
#include <string>
#include <type_traits>

namespace ombrel::db {

// The statements of the side tables (downloads, agent conversations, agent pages, topic
// summaries, suggestions) are best effort: a failed one is logged, as `failure` followed by SQLite's
// text, and never thrown; the caller goes on with what it had.

/// Logs a failed statement of a side table.
void logStatementFailure(const std::string& failure, const DatabaseError& error);

/// Runs `statements`; a `DatabaseError` they throw is logged instead of passed on (what
/// they had gathered by then stays gathered).
template <typename Statements>
void bestEffort(const std::string& failure, Statements&& statements) {
    try {
        statements();
    } catch (const DatabaseError& error) {
        logStatementFailure(failure, error);
    }
}

/// What `read` returns, or a value-initialised result when it throws a `DatabaseError`
/// (logged).
template <typename Read>
std::invoke_result_t<Read&> bestEffortRead(const std::string& failure, Read&& read) {
    try {
        return read();
    } catch (const DatabaseError& error) {
        logStatementFailure(failure, error);
    }
    return {};
}

/// `bestEffort` under the connection's write lock, for a write of several statements.
template <typename Statements>
void bestEffortWrite(DatabaseManager& db, const std::string& failure, Statements&& statements) {
    std::lock_guard<std::recursive_mutex> lock(db.writeLock());
    bestEffort(failure, statements);
}

}  // namespace ombrel::db
