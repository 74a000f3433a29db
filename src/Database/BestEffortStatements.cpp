/*
 * Joins both texts without a separator, so callers end `failure` with their own.
 */
#include "Database/BestEffortStatements.h"

#include "Platform/Log.h"

namespace ombrel::db {

void logStatementFailure(const std::string& failure, const DatabaseError& error) {
    platform::logLine(failure + error.what());
}

}  // namespace ombrel::db
