#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel::db {

/// One row of Firefox's bookmarks table: a bookmark (type 1), folder or separator, the
/// folder holding it (0 for the tree's root) and the place holding its address.
struct PlacesBookmarkRow {
    std::int64_t id = 0;
    std::int64_t parent = 0;
    int type = 0;
    std::string title;
    std::optional<std::int64_t> placeId;
    bool operator==(const PlacesBookmarkRow&) const = default;
};

/// The two tables the import reads of a Firefox profile's "places.sqlite": every
/// bookmark row, and every place's address by its id.
struct PlacesRows {
    std::vector<PlacesBookmarkRow> bookmarks;
    std::unordered_map<std::int64_t, std::string> places;
};

/// Reads the bookmarks and places of a copy of "places.sqlite" (the caller's own copy:
/// another program's database is never opened where it lies). Opened read-write, never
/// created, so SQLite folds in a journal copied beside it. Any thread; a connection of
/// its own for the call.
class ImportPlacesReader {
public:
    struct Reading {
        std::optional<PlacesRows> rows;
        /// SQLite's message when the file could not be opened or is no database.
        std::string error;
    };
    static Reading read(const std::filesystem::path& copy);
};

}  // namespace ombrel::db
