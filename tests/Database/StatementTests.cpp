/*
 * Checks how prepared statements bind, step, read, reset and finalize, using a real SQLite file.
 * Values are bound from left to right, a write step runs the statement, and a second statement
 * reads the row back by column index. The later tests cover what happens when this cycle is
 * repeated, broken off or refused by a constraint.
 */
#include "Database/DatabaseManager.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::db;
using ombrel::test::LogCapture;
using ombrel::test::TempDir;

namespace {

// The folder is declared before the database, so it exists when the path is made and is removed
// after the database object is gone.
struct StatementFixture {
    TempDir dir;
    DatabaseManager db{dir / "ombrel.db"};
    StatementFixture() {
        LogCapture quiet;
        db.open();
        // One column for each SQLite type, so every kind of value has a place without running the
        // migrations.
        db.execute("CREATE TABLE v (t TEXT, i INTEGER, d REAL, b BLOB)");
    }
    // Returns a statement already standing on the first row, ready for reading. Column numbers
    // follow the list passed in, not the table.
    Statement selectOne(const std::string& column) {
        auto s = db.prepare("SELECT " + column + " FROM v");
        EXPECT_TRUE(s.step().isRow());
        return s;
    }
};

}  // namespace

TEST(Statement, AbsentValuesBindNullAndEmptyBlobsStayBlobs) {
    StatementFixture f;
    auto insert = f.db.prepare("INSERT INTO v VALUES (?, ?, ?, ?)");
    // The optionals are typed so that each picks its own bind overload even when empty. The blob
    // is the delicate case: SQLite stores NULL when it is handed a null data pointer, so an empty
    // one must be bound with care.
    insert.bind(std::optional<std::string>{}).bind(std::optional<std::int64_t>{}).bind(std::optional<double>{}).bind(Blob{});
    insert.stepWrite();
    auto row = f.selectOne("t, i, d, b, typeof(b), length(b)");
    EXPECT_TRUE(row.isNull(0));
    EXPECT_FALSE(row.string(0));
    EXPECT_FALSE(row.int64(1));
    EXPECT_FALSE(row.real(2));
    // The reader gives no value for NULL and for an empty blob alike, so typeof and length are
    // asked in SQL to tell which of them was stored.
    EXPECT_EQ(row.string(4), "blob");
    EXPECT_EQ(row.int64(5), 0);
    EXPECT_FALSE(row.data(3));
    EXPECT_FALSE(row.floats(3));
}

TEST(Statement, EmptyFloatVectorIsAZeroLengthBlob) {
    StatementFixture f;
    auto insert = f.db.prepare("INSERT INTO v (b) VALUES (?)");
    insert.bind(std::vector<float>{});
    insert.stepWrite();
    auto row = f.selectOne("typeof(b), b");
    EXPECT_EQ(row.string(0), "blob");
    EXPECT_FALSE(row.floats(1));
}

TEST(Statement, RoundTripsEveryKind) {
    StatementFixture f;
    const auto id = Uuid::random();
    const auto when = Date::fromUnixSeconds(1741064767.75);
    const std::vector<float> vector{1.5f, -2.0f, 0.25f};
    auto insert = f.db.prepare("INSERT INTO v VALUES (?, ?, ?, ?)");
    insert.bind(id).bind(true).bind(2.5).bind(vector);
    insert.stepWrite();
    // The statement must be reset before it can take a second set of values.
    insert.reset();
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so an integer that passed through
    // floating point would come back changed.
    insert.bind(when).bind(std::int64_t{9007199254740993}).bind(std::optional<double>(1.0)).bind(Blob{1, 2, 3});
    insert.stepWrite();

    auto rows = f.db.prepare("SELECT t, i, d, b FROM v ORDER BY rowid");
    ASSERT_TRUE(rows.step().isRow());
    EXPECT_EQ(rows.string(0), id.toString());
    EXPECT_EQ(rows.uuid(0), id);
    EXPECT_EQ(rows.boolean(1), true);
    EXPECT_EQ(rows.real(2), 2.5);
    EXPECT_EQ(rows.floats(3), vector);
    ASSERT_TRUE(rows.step().isRow());
    EXPECT_EQ(rows.string(0), "2025-03-04T05:06:07Z");  // whole seconds, "Z"
    // The stored text drops the .75, so the date read back is the whole second 1741064767 and not
    // the one that was bound.
    EXPECT_EQ(rows.date(0), Date::fromUnixSeconds(1741064767));
    EXPECT_EQ(rows.int64(1), 9007199254740993);
    EXPECT_EQ(rows.data(3), (Blob{1, 2, 3}));
    EXPECT_TRUE(rows.step().isDone());
}

TEST(Statement, ReadersAreLenientAboutStoredText) {
    StatementFixture f;
    // Floats are read as four little-endian bytes each: 00000000 is 0.0 and 000080bf is -1.0. The
    // last two bytes are too few for a third.
    f.db.execute(
        "INSERT INTO v (t, i, b) VALUES ('8f1c2a3b-0000-4000-8000-00000000000a', 2, x'00000000000080bf0102');"
        "INSERT INTO v (t, i) VALUES ('not a uuid', 0)");
    auto rows = f.db.prepare("SELECT t, i, b FROM v ORDER BY rowid");
    ASSERT_TRUE(rows.step().isRow());
    // Lower-case text is accepted, and the id is written out in upper case.
    EXPECT_EQ(rows.uuid(0)->toString(), "8F1C2A3B-0000-4000-8000-00000000000A");
    EXPECT_EQ(rows.boolean(1), true);  // 2 reads as true
    auto floats = rows.floats(2);      // 10 bytes: two floats, trailing bytes ignored
    ASSERT_TRUE(floats);
    EXPECT_EQ(*floats, (std::vector<float>{0.0f, -1.0f}));
    ASSERT_TRUE(rows.step().isRow());
    // Text that does not parse reads as no value instead of throwing, for ids and dates alike.
    EXPECT_FALSE(rows.uuid(0));
    EXPECT_FALSE(rows.date(0));
    EXPECT_EQ(rows.boolean(1), false);
}

TEST(Statement, ResetRestartsBindingAndClearsValues) {
    StatementFixture f;
    auto insert = f.db.prepare("INSERT INTO v (t, i) VALUES (?, ?)");
    insert.bind("first").bind(1);
    insert.stepWrite();
    // In SQLite a reset alone keeps the bound values, so without clearing them the second row
    // would get the 1 of the first.
    insert.reset();
    // Parameter numbers start at 1, while column numbers start at 0.
    EXPECT_EQ(insert.bindIndex(), 1);
    insert.bind("second");  // the integer stays unbound: NULL
    insert.stepWrite();
    auto rows = f.db.prepare("SELECT t, i FROM v ORDER BY rowid");
    rows.step();
    rows.step();
    EXPECT_EQ(rows.string(0), "second");
    EXPECT_TRUE(rows.isNull(1));
}

TEST(Statement, FinalizedStatementStepsToAnError) {
    StatementFixture f;
    auto s = f.db.prepare("SELECT 1");
    s.finalize();
    // The second call is deliberate: finalizing twice must do no harm.
    s.finalize();
    // After finalizing, a plain step returns the error as a value, a write step throws a database
    // error, and binding or reading throws a logic error.
    EXPECT_EQ(s.step(), Statement::StepResult::error("Statement already finalized"));
    try {
        s.stepWrite();
        // Reached only when nothing was thrown, so a silent success fails the test.
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_STREQ(error.what(), "Failed to execute SQL: Statement already finalized");
    }
    EXPECT_THROW(s.bind(1), std::logic_error);
    EXPECT_THROW(s.string(0), std::logic_error);
}

TEST(Statement, FailingWriteCarriesSqliteMessage) {
    StatementFixture f;
    f.db.execute("CREATE TABLE u (k TEXT PRIMARY KEY)");
    f.db.execute("INSERT INTO u VALUES ('a')");
    auto insert = f.db.prepare("INSERT INTO u VALUES (?)");
    insert.bind("a");
    try {
        insert.stepWrite();
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseErrorCode::executeFailed);
        // Looks for part of SQLite's own text, since the full message also names the column.
        EXPECT_NE(error.message().find("UNIQUE constraint failed"), std::string::npos);
    }
}
