// Reads a Firefox profile of 10,000 bookmarks (in nested folders) and 100,000 visited
// places, each with a visit, as the import does (a private copy with its journal, the
// two queries, the folder paths), and times the `sqlite3` shell's pass over the same two
// queries on a copy of the same file beside it. Built on the profile Firefox ESR wrote
// (tests/Fixtures/Import), grown with its own schema.

#include "Services/Import/FirefoxParser.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The folder loop in grow() divides this by 200 with integer division, so only a multiple of 200
// yields exactly this many bookmarks.
constexpr int kBookmarks = 10000;
constexpr int kPlaces = 100000;
constexpr int kRuns = 5;

// A failure ends the process, so callers go on without checking a result.
void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
        std::exit(1);
    }
}

// Adds the rows to the file in place, so it must be given a copy. Places go in first because the
// bookmarks point at their ids.
void grow(const fs::path& places) {
    sqlite3* db = nullptr;
    sqlite3_open(places.c_str(), &db);
    // One transaction around the inserts; without it SQLite would commit each row on its own, and
    // the setup would take far longer.
    exec(db, "BEGIN");
    sqlite3_stmt* place = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO moz_places (id, url, title, guid, visit_count) VALUES (?, ?, ?, ?, 1)", -1,
                       &place, nullptr);
    sqlite3_stmt* visit = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO moz_historyvisits (place_id, visit_date, visit_type) VALUES (?, ?, 1)", -1,
                       &visit, nullptr);
    for (int i = 0; i < kPlaces; ++i) {
        // Ids run from 100000 to 199999. The bookmarks below count on this offset when they
        // compute their fk.
        const int id = 100000 + i;
        // 5,000 hosts with 20 pages each: i = 12345 gives site2345.example/page/12345, so no two
        // addresses are equal.
        const std::string url = "https://site" + std::to_string(i % 5000) + ".example/page/" + std::to_string(i);
        const std::string title = "Page " + std::to_string(i);
        const std::string guid = "g" + std::to_string(id);
        sqlite3_bind_int(place, 1, id);
        // SQLITE_TRANSIENT has SQLite copy the text, since these strings end with the loop turn
        // while the binding outlives it.
        sqlite3_bind_text(place, 2, url.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(place, 3, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(place, 4, guid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(place);
        // The reset readies the statement for its next run. It keeps the old bindings, which the
        // next turn overwrites.
        sqlite3_reset(place);
        sqlite3_bind_int(visit, 1, id);
        sqlite3_bind_int64(visit, 2, 1700000000000000LL + i);
        sqlite3_step(visit);
        sqlite3_reset(visit);
    }
    sqlite3_finalize(place);
    sqlite3_finalize(visit);
    // 100 folders in the toolbar, each with a folder inside, 50 bookmarks in each.
    sqlite3_stmt* bookmark = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, guid) VALUES (?, ?, ?, ?, "
                       "?, ?, ?)",
                       -1, &bookmark, nullptr);
    int nextId = 200000;
    // Returns the new row's id so that a folder can serve as parent of later rows.
    auto add = [&](int type, int fk, int parent, int position, const std::string& title) {
        const int id = nextId++;
        sqlite3_bind_int(bookmark, 1, id);
        sqlite3_bind_int(bookmark, 2, type);
        // An fk of 0 means no place and is stored as NULL, as for the folders.
        if (fk) {
            sqlite3_bind_int(bookmark, 3, fk);
        } else {
            sqlite3_bind_null(bookmark, 3);
        }
        sqlite3_bind_int(bookmark, 4, parent);
        sqlite3_bind_int(bookmark, 5, position);
        sqlite3_bind_text(bookmark, 6, title.c_str(), -1, SQLITE_TRANSIENT);
        const std::string guid = "b" + std::to_string(id);
        sqlite3_bind_text(bookmark, 7, guid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(bookmark);
        sqlite3_reset(bookmark);
        return id;
    };
    int made = 0;
    for (int f = 0; f < 100; ++f) {
        // Positions start at 10, which leaves 0 to 9 of the parent free.
        const int outer = add(2, 0, 3, f + 10, "Folder " + std::to_string(f));
        const int inner = add(2, 0, outer, 0, "Inner " + std::to_string(f));
        // 50 rounds of two bookmarks, one in each folder, so 100 folders give 10,000. The counter
        // rises twice a round: even numbers go to the outer folder, odd ones to the inner.
        for (int b = 0; b < kBookmarks / 200; ++b, ++made) {
            // The step of 7 spreads the links over the places without repeating one; the last,
            // 9999, gives 169993, still inside the range filled above. Position b + 1 leaves 0 to
            // the inner folder.
            add(1, 100000 + made * 7, outer, b + 1, "Bookmark " + std::to_string(made));
            ++made;
            add(1, 100000 + made * 7, inner, b, "Bookmark " + std::to_string(made));
        }
    }
    sqlite3_finalize(bookmark);
    exec(db, "COMMIT");
    sqlite3_close(db);
}

double secondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes its own copy to sort, in seconds, and needs at least one entry. With five runs the median
// is the third, index 2.
void report(const char* name, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%-44s best %7.1f ms   median %7.1f ms\n", name, times.front() * 1000, times[times.size() / 2] * 1000);
}

}  // namespace

int main() {
    // A writable array, because mkdtemp replaces the X's in place with the name it made.
    char pattern[] = "/tmp/ombrel-import-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path dir = pattern;
    const auto places = dir / "places.sqlite";
    fs::copy_file(fs::path(OMBREL_SOURCE_DIR) / "tests/Fixtures/Import/firefox/.mozilla/firefox/test.default-release/"
                                                "places.sqlite",
                  places);
    grow(places);
    std::printf("profile: %d bookmarks, %d places with a visit each, %.1f MB\n", kBookmarks, kPlaces,
                static_cast<double>(fs::file_size(places)) / 1e6);

    std::vector<double> reader, shell, copyOnly;
    std::size_t items = 0;
    for (int run = 0; run < kRuns; ++run) {
        reader.push_back(secondsOf([&] { items = ombrel::FirefoxParser::readBookmarks(places, dir).items.size(); }));
        const auto copy = dir / "shell-copy.sqlite";
        // The same target is used on each run, so overwriting must be allowed or the second copy
        // would throw.
        copyOnly.push_back(secondsOf([&] { fs::copy_file(places, copy, fs::copy_options::overwrite_existing); }));
        const std::string command = "sqlite3 '" + copy.string() +
                                    "' \"SELECT id, parent, type, IFNULL(title,''), fk FROM moz_bookmarks; "
                                    "SELECT id, url FROM moz_places;\" > /dev/null";
        // The copy is made again inside the timed part, so that this figure includes one as the
        // reader's does. Output goes to /dev/null to keep terminal speed out of it, and a failing
        // command ends the bench rather than leaving a false time.
        shell.push_back(secondsOf([&] {
            fs::copy_file(places, copy, fs::copy_options::overwrite_existing);
            if (std::system(command.c_str()) != 0) std::exit(1);
        }));
    }
    std::printf("bookmarks read: %zu\n", items);
    report("import reader (copy, read, paths, remove)", reader);
    report("sqlite3 shell (copy, the two queries)", shell);
    report("the copy alone", copyOnly);
    fs::remove_all(dir);
    return 0;
}
