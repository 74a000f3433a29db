#pragma once

#include <stdexcept>
#include <string>

namespace ombrel::db {

/// What went wrong in the database layer.
enum class DatabaseErrorCode {
    openFailed,
    executeFailed,
    prepareFailed,
    migrationFailed,
    notOpen,
    notFound,
};

/// The one failure type of the database layer. `what()` is the user-readable text
/// ("Failed to execute SQL: UNIQUE constraint failed: …"); `message()` is the
/// payload alone (SQLite's message, or the migration's text).
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(DatabaseErrorCode code, std::string message);

    static DatabaseError openFailed(std::string message) { return {DatabaseErrorCode::openFailed, std::move(message)}; }
    static DatabaseError executeFailed(std::string message) { return {DatabaseErrorCode::executeFailed, std::move(message)}; }
    static DatabaseError prepareFailed(std::string message) { return {DatabaseErrorCode::prepareFailed, std::move(message)}; }
    static DatabaseError migrationFailed(std::string message) { return {DatabaseErrorCode::migrationFailed, std::move(message)}; }
    static DatabaseError notOpen() { return {DatabaseErrorCode::notOpen, {}}; }
    static DatabaseError notFound() { return {DatabaseErrorCode::notFound, {}}; }

    DatabaseErrorCode code() const { return code_; }
    const std::string& message() const { return message_; }
    /// The same text as `what()`.
    std::string description() const { return what(); }

    /// The user-readable text for a code and payload.
    static std::string describe(DatabaseErrorCode code, const std::string& message);

private:
    DatabaseErrorCode code_;
    std::string message_;
};

}  // namespace ombrel::db
