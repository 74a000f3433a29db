/*
 * Checks the wrappers that run a database statement and turn its failure into a log line, using a
 * small table made in a temporary database. One capture serves all the steps and is cleared
 * between them, so each check sees only the lines of its own step.
 */
#include "Database/BestEffortStatements.h"

#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace ombrel;
using namespace ombrel::db;
using ombrel::test::LogCapture;
using ombrel::test::TempDir;

// A side table's failed statement is logged under the caller's words and never thrown;
// a read gives its empty result, what a gathering read had gathered by then stays.
TEST(BestEffortStatements, AFailedStatementIsLoggedAndTheCallerGoesOn) {
    TempDir dir;
    DatabaseManager db{dir / "ombrel.db"};
    {
        LogCapture quiet;
        db.open();
    }
    db.execute("CREATE TABLE notes (body TEXT)");
    db.execute("INSERT INTO notes VALUES ('one'), ('two')");

    LogCapture log;
    std::vector<std::string> gathered;
    EXPECT_NO_THROW(bestEffort("Notes: reading failed: ", [&] {
        // Both rows are gathered before the second prepare fails on the missing table, so they
        // must outlive the error.
        auto s = db.prepare("SELECT body FROM notes ORDER BY rowid");
        while (s.step().isRow()) gathered.push_back(*s.string(0));
        db.prepare("SELECT body FROM missing_table");
    }));
    EXPECT_EQ(gathered, (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(log.contains("Notes: reading failed: "));

    log.clear();
    const auto found = bestEffortRead("Notes: find failed: ", [&]() -> std::optional<std::string> {
        auto s = db.prepare("SELECT body FROM missing_table");
        return s.step().isRow() ? s.string(0) : std::nullopt;
    });
    EXPECT_EQ(found, std::nullopt);
    EXPECT_TRUE(log.contains("Notes: find failed: "));

    log.clear();
    bestEffortWrite(db, "Notes: write failed: ", [&] { db.execute("INSERT INTO notes VALUES ('three')"); });
    // A write that succeeds must not log the caller's failure words.
    EXPECT_FALSE(log.contains("failed"));
    // The two seeded rows plus "three" make 3, which proves the write was kept; -1 would mean the
    // count gave no row.
    EXPECT_EQ(bestEffortRead("Notes: count failed: ",
                             [&] {
                                 auto s = db.prepare("SELECT COUNT(*) FROM notes");
                                 return s.step().isRow() ? *s.int64(0) : std::int64_t{-1};
                             }),
              3);
}
