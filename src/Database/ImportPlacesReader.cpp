/*
 * Loads Firefox's bookmark rows and place addresses into memory over a private SQLite connection.
 * Both statements are prepared before either is stepped, and the rows are handed over only once
 * both tables have been read to their end. A failure on the way returns just an error text, so the
 * caller never gets half a profile.
 */
#include "Database/ImportPlacesReader.h"

#include <memory>

#include <sqlite3.h>

namespace ombrel::db {

namespace {

// `sqlite3_close_v2` accepts null, and it defers the close while statements are still unfinalized.
struct ConnectionClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using PlacesStatement = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

// Gives null when the SQL does not compile; the reason then stays on the connection for
// `sqlite3_errmsg`.
PlacesStatement prepared(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return nullptr;
    }
    return PlacesStatement(raw);
}

std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = sqlite3_column_text(statement, column);
    // The length is asked for after the text, so it is the byte count of the UTF-8 form just
    // produced. NULL becomes an empty string.
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

}  // namespace

ImportPlacesReader::Reading ImportPlacesReader::read(const std::filesystem::path& copy) {
    Reading reading;
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // SQLite usually hands back a connection even when opening fails. Owning it at once gets it
    // closed on each return and lets the error text be read from it.
    std::unique_ptr<sqlite3, ConnectionClose> db(raw);
    if (opened != SQLITE_OK || !db) {
        reading.error = db ? sqlite3_errmsg(db.get()) : "open failed";
        return reading;
    }
    PlacesRows rows;
    auto bookmarks = prepared(db.get(), "SELECT id, parent, type, IFNULL(title,''), fk FROM moz_bookmarks");
    auto places = prepared(db.get(), "SELECT id, url FROM moz_places");
    if (!bookmarks || !places) {
        // A file that is no database (or not Firefox's) fails here, not at the open.
        reading.error = sqlite3_errmsg(db.get());
        return reading;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(bookmarks.get())) == SQLITE_ROW) {
        PlacesBookmarkRow row;
        row.id = sqlite3_column_int64(bookmarks.get(), 0);
        row.parent = sqlite3_column_int64(bookmarks.get(), 1);
        row.type = sqlite3_column_int(bookmarks.get(), 2);
        row.title = columnText(bookmarks.get(), 3);
        // An absent place stays distinct from id 0, which a plain integer read would return for
        // NULL.
        if (sqlite3_column_type(bookmarks.get(), 4) != SQLITE_NULL) row.placeId = sqlite3_column_int64(bookmarks.get(), 4);
        rows.bookmarks.push_back(std::move(row));
    }
    // The loop ends on anything but a row, and only `SQLITE_DONE` means the table was read
    // completely.
    if (step != SQLITE_DONE) {
        reading.error = sqlite3_errmsg(db.get());
        return reading;
    }
    while ((step = sqlite3_step(places.get())) == SQLITE_ROW) {
        if (sqlite3_column_type(places.get(), 1) == SQLITE_NULL) continue;
        rows.places[sqlite3_column_int64(places.get(), 0)] = columnText(places.get(), 1);
    }
    if (step != SQLITE_DONE) {
        reading.error = sqlite3_errmsg(db.get());
        return reading;
    }
    reading.rows = std::move(rows);
    return reading;
}

}  // namespace ombrel::db
