/*
 * Builds the text a database failure carries, putting a prefix chosen by its code before the
 * payload.
 */
#include "Database/DatabaseError.h"

namespace ombrel::db {

// The base class is initialised before the members, so describe reads the message before it is
// moved into message_.
DatabaseError::DatabaseError(DatabaseErrorCode code, std::string message)
    : std::runtime_error(describe(code, message)), code_(code), message_(std::move(message)) {}

std::string DatabaseError::describe(DatabaseErrorCode code, const std::string& message) {
    switch (code) {
        case DatabaseErrorCode::openFailed: return "Failed to open database: " + message;
        case DatabaseErrorCode::executeFailed: return "Failed to execute SQL: " + message;
        case DatabaseErrorCode::prepareFailed: return "Failed to prepare statement: " + message;
        case DatabaseErrorCode::migrationFailed: return "Migration failed: " + message;
        // This case and the next drop the payload.
        case DatabaseErrorCode::notOpen: return "Database is not open";
        case DatabaseErrorCode::notFound: return "Record not found";
    }
    return message;
}

}  // namespace ombrel::db
