#pragma once

#include "Platform/Date.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ombrel::db {

/// Bytes of a BLOB column.
using Blob = std::vector<std::uint8_t>;

/// What a row decoder makes of a date column whose text does not read as a date.
enum class UnreadableDate {
    /// Read as no date (a required one: the row is missing it).
    absent,
    /// The row is not read: a closing date that reads as none would show a closed
    /// record as live (the graph load).
    refuseRow,
};

/// One prepared SQL statement with positional binding, stepping and typed column
/// readers. Made only by `DatabaseManager::prepare`; used by the thread that prepared
/// it; finalized by `finalize()` or when it goes away.
///
/// Stored values: identifiers as upper-case UUID text, flags as 0/1, dates as
/// whole-second UTC ISO 8601 text, float vectors as blobs of little-endian 32-bit
/// floats without a header.
///
/// A statement that writes (anything SQLite does not report as read-only) takes the
/// connection's write lock for each step, so a single-statement write never lands
/// inside another thread's transaction.
class Statement {
public:
    /// The answer of one step.
    struct StepResult {
        enum class Kind { row, done, error };
        Kind kind = Kind::done;
        std::string message;  // SQLite's message when `kind` is error

        static StepResult row() { return {Kind::row, {}}; }
        static StepResult done() { return {Kind::done, {}}; }
        static StepResult error(std::string message) { return {Kind::error, std::move(message)}; }
        bool isRow() const { return kind == Kind::row; }
        bool isDone() const { return kind == Kind::done; }
        bool isError() const { return kind == Kind::error; }
        /// Writes count `row` and `done` alike as success.
        bool succeeded() const { return kind != Kind::error; }
        bool operator==(const StepResult&) const = default;
    };

    Statement(sqlite3* connection, sqlite3_stmt* handle, std::recursive_mutex* writeLock);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// Finalizes the handle once; later calls do nothing.
    void finalize();
    bool isFinalized() const { return handle_ == nullptr; }

    /// Runs one step. After `finalize()` the answer is error("Statement already finalized").
    StepResult step();

    /// Steps once and throws `DatabaseError::executeFailed` with SQLite's message
    /// unless the step reports a row or completion (the write convention).
    void stepWrite();

    /// Resets the statement, clears every binding and restarts binding at parameter 1.
    void reset();

    /// 1-based position of the next parameter to bind.
    int bindIndex() const { return bindIndex_; }

    // Binding: each call binds at `bindIndex()` and moves it on by one. An absent
    // optional binds NULL; text and blobs are copied by SQLite.
    Statement& bindNull();
    Statement& bind(std::nullptr_t) { return bindNull(); }
    Statement& bind(std::string_view text);
    Statement& bind(const std::string& text) { return bind(std::string_view(text)); }
    Statement& bind(const char* text);
    Statement& bind(int value) { return bind(static_cast<long long>(value)); }
    Statement& bind(long value) { return bind(static_cast<long long>(value)); }
    Statement& bind(long long value);
    Statement& bind(double value);
    Statement& bind(bool value);
    /// A blob; empty bytes bind a zero-length blob, not NULL.
    Statement& bind(const Blob& bytes);
    /// Whole-second UTC ISO 8601 text.
    Statement& bind(const Date& date);
    /// Upper-case UUID text.
    Statement& bind(const Uuid& id);
    /// Absolute URL text.
    Statement& bind(const Url& url);
    /// Little-endian 32-bit floats; an empty vector binds a zero-length blob.
    Statement& bind(const std::vector<float>& vector);

    template <typename T>
    Statement& bind(const std::optional<T>& value) {
        if (!value) return bindNull();
        return bind(*value);
    }

    // Readers of column `at` (0-based) of the current row; no value for SQL NULL.
    std::optional<std::string> string(int at) const;
    /// The text without a copy: valid until the statement steps, resets or finalizes.
    std::optional<std::string_view> text(int at) const;
    std::optional<std::int64_t> int64(int at) const;
    std::optional<std::int64_t> integer(int at) const { return int64(at); }
    std::optional<double> real(int at) const;
    /// True when the integer value is not 0.
    std::optional<bool> boolean(int at) const;
    /// No value also for a zero-length blob.
    std::optional<Blob> data(int at) const;
    /// No value also when the text does not parse as a date. The stored form
    /// ("2026-12-16T19:12:47Z") is read directly; any other text `Date` reads is accepted.
    std::optional<Date> date(int at) const;
    /// The same, noting in `refused` a non-NULL text that is not a date when `mode` is
    /// `refuseRow` (the column then reads as no date).
    std::optional<Date> date(int at, UnreadableDate mode, bool& refused) const;
    /// Either letter case; no value also when the text is not a UUID.
    std::optional<Uuid> uuid(int at) const;
    /// No value also when the text does not parse as a URL.
    std::optional<Url> url(int at) const;
    /// Byte count / 4 floats (trailing bytes ignored); no value also for a zero-length blob.
    std::optional<std::vector<float>> floats(int at) const;
    bool isNull(int at) const;
    int columnCount() const;

    /// Holds the connection from one step through the reading of its row: the step and
    /// the column readers then do not each take the connection's mutex (a row of many
    /// columns, many rows). Other threads' calls on the connection wait meanwhile.
    class RowHold {
    public:
        explicit RowHold(const Statement& statement);
        ~RowHold();
        RowHold(const RowHold&) = delete;
        RowHold& operator=(const RowHold&) = delete;

    private:
        void* mutex_;
    };

private:
    sqlite3_stmt* checkedHandle() const;
    Statement& afterBind(int rc);

    sqlite3* connection_ = nullptr;
    sqlite3_stmt* handle_ = nullptr;
    std::recursive_mutex* writeLock_ = nullptr;
    int bindIndex_ = 1;
};

}  // namespace ombrel::db
