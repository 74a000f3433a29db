/*
 * Carries one prepared SQLite statement through its life: values are bound left to right, a step
 * runs it, the column readers decode the current row, and a reset makes it ready for the next
 * round. Those stages share the handle and the running bind index. Dates, UUIDs and URLs travel as
 * text in both directions, while float vectors travel as raw blobs. A null handle marks a
 * finalized or moved-from statement: stepping one reports an error result, and binding, reading or
 * resetting one throws.
 */
#include "Database/Statement.h"

#include "Database/DatabaseError.h"

#include <sqlite3.h>

#include <bit>
#include <cstring>
#include <stdexcept>

namespace ombrel::db {

namespace {

constexpr const char* kUsedAfterFinalize = "Statement used after finalize()";

}  // namespace

Statement::Statement(sqlite3* connection, sqlite3_stmt* handle, std::recursive_mutex* writeLock)
    : connection_(connection), handle_(handle), writeLock_(writeLock) {}

Statement::~Statement() { finalize(); }

// Ownership of the handle passes to the new object, and the source is nulled so that its
// destructor does not finalize the same handle again. The bind index comes along, so a half-bound
// statement can be moved and binding goes on at the next parameter.
Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), handle_(other.handle_), writeLock_(other.writeLock_), bindIndex_(other.bindIndex_) {
    other.handle_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this test a self-assignment would finalize the handle and then copy back the null
    // left behind.
    if (this != &other) {
        // The handle held so far has to go first, since overwriting it would leak the prepared
        // statement.
        finalize();
        connection_ = other.connection_;
        handle_ = other.handle_;
        writeLock_ = other.writeLock_;
        bindIndex_ = other.bindIndex_;
        other.handle_ = nullptr;
    }
    return *this;
}

void Statement::finalize() {
    if (handle_) {
        sqlite3_finalize(handle_);
        handle_ = nullptr;
    }
}

// Gate for binding, reading and resetting: a null handle becomes a std::logic_error before SQLite
// sees it. step() tests the handle itself because it answers with an error result instead of
// throwing.
sqlite3_stmt* Statement::checkedHandle() const {
    if (!handle_) throw std::logic_error(kUsedAfterFinalize);
    return handle_;
}

Statement::StepResult Statement::step() {
    if (!handle_) return StepResult::error("Statement already finalized");
    // Owns nothing until a lock is moved in, so a read-only statement, or one made without a write
    // lock, steps without it. The lock is taken before the connection mutex and released after it,
    // when the function returns. Being recursive, it lets a thread that already holds it step
    // further writes.
    std::unique_lock<std::recursive_mutex> writer;
    if (writeLock_ && !sqlite3_stmt_readonly(handle_)) writer = std::unique_lock(*writeLock_);
    // Hold the connection's own mutex so the error text read below is this step's.
    sqlite3_mutex* mutex = sqlite3_db_mutex(connection_);
    sqlite3_mutex_enter(mutex);
    const int rc = sqlite3_step(handle_);
    StepResult result;
    if (rc == SQLITE_ROW) {
        result = StepResult::row();
    } else if (rc == SQLITE_DONE) {
        result = StepResult::done();
    } else {
        // The message is copied into the result while the mutex is still held, because SQLite's
        // buffer may be overwritten by the next call on the connection. Every code other than a
        // row or completion, a busy database included, ends up here.
        result = StepResult::error(sqlite3_errmsg(connection_));
    }
    sqlite3_mutex_leave(mutex);
    return result;
}

void Statement::stepWrite() {
    const auto result = step();
    if (result.isError()) throw DatabaseError::executeFailed(result.message);
}

void Statement::reset() {
    sqlite3_stmt* h = checkedHandle();
    // The return code is dropped because sqlite3_reset only repeats the failure of the last step,
    // which step() has already reported.
    sqlite3_reset(h);
    // SQLite keeps bindings across a reset, so without this a parameter left unbound in the next
    // round would silently reuse the previous round's value.
    sqlite3_clear_bindings(h);
    bindIndex_ = 1;
}

Statement& Statement::afterBind(int rc) {
    // A bind fails only for an index past the statement's parameters or out of
    // memory; both are caller errors that a later step reports.
    (void)rc;
    // The index moves on even after a failed bind, so later values in a chain keep their
    // positions. After a reset, two binds fill parameters 1 and 2 and leave the index at 3.
    ++bindIndex_;
    return *this;
}

Statement& Statement::bindNull() { return afterBind(sqlite3_bind_null(checkedHandle(), bindIndex_)); }

Statement& Statement::bind(std::string_view text) {
    return afterBind(sqlite3_bind_text64(checkedHandle(), bindIndex_, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Statement& Statement::bind(const char* text) {
    // A string_view must not be built from a null pointer, so null is turned into SQL NULL here.
    if (!text) return bindNull();
    return bind(std::string_view(text));
}

Statement& Statement::bind(long long value) {
    return afterBind(sqlite3_bind_int64(checkedHandle(), bindIndex_, static_cast<sqlite3_int64>(value)));
}

Statement& Statement::bind(double value) { return afterBind(sqlite3_bind_double(checkedHandle(), bindIndex_, value)); }

Statement& Statement::bind(bool value) { return afterBind(sqlite3_bind_int64(checkedHandle(), bindIndex_, value ? 1 : 0)); }

Statement& Statement::bind(const Blob& bytes) {
    sqlite3_stmt* h = checkedHandle();
    // The data pointer of an empty vector may be null, and SQLite binds a null pointer as NULL.
    // The zero-length zeroblob keeps "empty" distinct from "absent".
    if (bytes.empty()) return afterBind(sqlite3_bind_zeroblob(h, bindIndex_, 0));
    return afterBind(sqlite3_bind_blob64(h, bindIndex_, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

Statement& Statement::bind(const Date& date) { return bind(date.toIso8601()); }

Statement& Statement::bind(const Uuid& id) { return bind(id.toString()); }

Statement& Statement::bind(const Url& url) { return bind(url.absoluteString()); }

Statement& Statement::bind(const std::vector<float>& vector) {
    static_assert(std::endian::native == std::endian::little, "float blobs are stored little-endian");
    sqlite3_stmt* h = checkedHandle();
    if (vector.empty()) return afterBind(sqlite3_bind_zeroblob(h, bindIndex_, 0));
    return afterBind(sqlite3_bind_blob64(h, bindIndex_, vector.data(), vector.size() * sizeof(float), SQLITE_TRANSIENT));
}

// SQLite's connection mutex is recursive, so steps and reads by the same thread can enter it again
// during the hold. Hold it around reading statements: step() takes the write lock before this
// mutex, and a writing step inside a hold would reverse that order.
Statement::RowHold::RowHold(const Statement& statement) : mutex_(sqlite3_db_mutex(statement.connection_)) {
    sqlite3_mutex_enter(static_cast<sqlite3_mutex*>(mutex_));
}

Statement::RowHold::~RowHold() { sqlite3_mutex_leave(static_cast<sqlite3_mutex*>(mutex_)); }

bool Statement::isNull(int at) const { return sqlite3_column_type(checkedHandle(), at) == SQLITE_NULL; }

int Statement::columnCount() const { return sqlite3_column_count(checkedHandle()); }

std::optional<std::string> Statement::string(int at) const {
    sqlite3_stmt* h = checkedHandle();
    // The type is asked before the value is fetched, since fetching may convert the column and
    // leave its reported type undefined.
    if (sqlite3_column_type(h, at) == SQLITE_NULL) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(h, at));
    // Asked after the text call, so it counts the bytes of the UTF-8 form. Using the length also
    // keeps any embedded zero bytes.
    const int length = sqlite3_column_bytes(h, at);
    if (!text) return std::string();
    return std::string(text, static_cast<std::size_t>(length));
}

std::optional<std::int64_t> Statement::int64(int at) const {
    sqlite3_stmt* h = checkedHandle();
    if (sqlite3_column_type(h, at) == SQLITE_NULL) return std::nullopt;
    return static_cast<std::int64_t>(sqlite3_column_int64(h, at));
}

std::optional<double> Statement::real(int at) const {
    sqlite3_stmt* h = checkedHandle();
    if (sqlite3_column_type(h, at) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(h, at);
}

std::optional<bool> Statement::boolean(int at) const {
    auto value = int64(at);
    if (!value) return std::nullopt;
    return *value != 0;
}

std::optional<Blob> Statement::data(int at) const {
    sqlite3_stmt* h = checkedHandle();
    if (sqlite3_column_type(h, at) == SQLITE_NULL) return std::nullopt;
    const void* bytes = sqlite3_column_blob(h, at);
    const int length = sqlite3_column_bytes(h, at);
    if (!bytes || length <= 0) return std::nullopt;
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    return Blob(begin, begin + length);
}

std::optional<std::string_view> Statement::text(int at) const {
    sqlite3_stmt* h = checkedHandle();
    // The text of a NULL column is a null pointer (as it is when SQLite runs out of
    // memory making one, which reads as NULL too); an empty text is not.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(h, at));
    if (!text) return std::nullopt;
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(h, at)));
}

std::optional<Date> Statement::date(int at) const {
    const auto stored = text(at);
    if (!stored) return std::nullopt;
    return Date::parseIso8601(*stored);
}

std::optional<Date> Statement::date(int at, UnreadableDate mode, bool& refused) const {
    const auto stored = text(at);
    if (!stored) return std::nullopt;
    auto date = Date::parseIso8601(*stored);
    // The flag is only ever set, never cleared, so a caller can pass one flag through several
    // columns and test it once at the end. It must start as false.
    if (!date && mode == UnreadableDate::refuseRow) refused = true;
    return date;
}

std::optional<Uuid> Statement::uuid(int at) const {
    const auto stored = text(at);
    if (!stored) return std::nullopt;
    return Uuid::parse(*stored);
}

std::optional<Url> Statement::url(int at) const {
    const auto stored = text(at);
    if (!stored) return std::nullopt;
    return Url::parse(*stored);
}

std::optional<std::vector<float>> Statement::floats(int at) const {
    sqlite3_stmt* h = checkedHandle();
    if (sqlite3_column_type(h, at) == SQLITE_NULL) return std::nullopt;
    const void* bytes = sqlite3_column_blob(h, at);
    const int length = sqlite3_column_bytes(h, at);
    if (!bytes || length <= 0) return std::nullopt;
    // Integer division drops an incomplete last float: 10 bytes give 2 floats and 8 copied bytes.
    // A blob of 1 to 3 bytes gives an empty vector, not an absent value.
    std::vector<float> out(static_cast<std::size_t>(length) / sizeof(float));
    // Copied bytewise because SQLite does not promise that the blob pointer is aligned for float.
    if (!out.empty()) std::memcpy(out.data(), bytes, out.size() * sizeof(float));
    return out;
}

}  // namespace ombrel::db
