/*
 * Checks that a database file created at the latest schema in one go equals a file brought there
 * by running the migrations. Both files are turned into a map from object name to lines of text,
 * and the two maps are compared, so a mismatch shows as readable lines. Further tests cover a file
 * that already holds a table, a creation that fails and is tried again, and the rewriting of
 * migration statements into the final CREATE statements. The schema version, 33 here, is written
 * out in several expectations, which must change together when a migration is added.
 */
#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Database/NewDatabaseSchema.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

using namespace ombrel;
using namespace ombrel::db;
using ombrel::test::LogCapture;
using ombrel::test::TempDir;

namespace {

/// Every row of a query, each column as text ("NULL" for none), columns joined by '|'.
std::vector<std::string> schemaRows(DatabaseManager& db, const std::string& sql) {
    std::vector<std::string> rows;
    auto s = db.prepare(sql);
    while (s.step().isRow()) {
        std::string row;
        // A null column and a text column holding NULL come out the same, which is enough for
        // comparing two files read in the same way.
        for (int at = 0; at < s.columnCount(); ++at) row += (at ? "|" : "") + s.string(at).value_or("NULL");
        rows.push_back(row);
    }
    return rows;
}

/// A schema object's text with its layout and quoting taken out: a table a migration
/// rebuilt and renamed is stored as CREATE TABLE "name", one made at once without quotes.
std::string normalisedSql(const std::string& sql) {
    // One pass over the text: a run of blanks becomes one space, and a space after an opening
    // bracket or before a closing bracket or comma is dropped. So CREATE TABLE "t" ( a TEXT , b
    // TEXT ) becomes CREATE TABLE t (a TEXT, b TEXT). Letter case and the space after a comma
    // still count as differences.
    std::string out;
    for (const char c : sql) {
        if (c == '"') continue;
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank) {
            if (!out.empty() && out.back() != ' ' && out.back() != '(') out += ' ';
            continue;
        }
        if ((c == ')' || c == ',') && !out.empty() && out.back() == ' ') out.pop_back();
        out += c;
    }
    return out;
}

/// What a file's schema is: every object of sqlite_master (SQLite's own indexes too),
/// each table's columns (name, type, NOT NULL, default, key) and foreign keys, each
/// index's columns, uniqueness, origin and condition, each trigger's text; then the
/// recorded versions, user_version, the maps and the AUTOINCREMENT counters.
std::map<std::string, std::vector<std::string>> describeSchema(DatabaseManager& db) {
    std::map<std::string, std::vector<std::string>> out;
    // No ORDER BY is needed, since the map sorts by key; the two routes may create their objects
    // in a different order.
    const auto objects = schemaRows(db, "SELECT type, name, tbl_name FROM sqlite_master");
    for (const auto& object : objects) {
        // Splits a row at its first two bars: table|notes|notes has them at 5 and 11, so the name
        // starts at 6 and is 11 - 5 - 1 = 5 characters long. An object name must therefore hold no
        // bar.
        const auto first = object.find('|');
        const auto second = object.find('|', first + 1);
        const std::string type = object.substr(0, first);
        const std::string name = object.substr(first + 1, second - first - 1);
        auto& about = out[type + " " + name];
        about.push_back("on " + object.substr(second + 1));
        auto sql = db.prepare("SELECT sql FROM sqlite_master WHERE name = ?");
        sql.bind(name);
        // SQLite stores no text for the indexes it makes itself for UNIQUE and PRIMARY KEY, so
        // those are described by their columns alone.
        if (sql.step().isRow() && !sql.isNull(0)) about.push_back(normalisedSql(*sql.string(0)));
        if (type == "table") {
            for (auto& row : schemaRows(db, "SELECT * FROM pragma_table_xinfo('" + name + "')")) about.push_back(row);
            for (auto& row : schemaRows(db, "SELECT * FROM pragma_foreign_key_list('" + name + "')"))
                about.push_back("fk " + row);
            for (auto& row : schemaRows(db, "SELECT name, \"unique\", origin, partial FROM pragma_index_list('" +
                                                    name + "') ORDER BY name"))
                about.push_back("index " + row);
        } else if (type == "index") {
            for (auto& row : schemaRows(db, "SELECT * FROM pragma_index_xinfo('" + name + "')"))
                about.push_back(row);
        }
    }
    // These keys hold no space while every object key does, so the two kinds cannot collide in the
    // map.
    out["versions"] = schemaRows(db, "SELECT version FROM schema_version ORDER BY version");
    out["user_version"] = schemaRows(db, "PRAGMA user_version");
    out["maps"] = schemaRows(db, "SELECT id, name, color_palette, is_active, data_store_id, deleted_at FROM maps");
    // SQLite makes sqlite_sequence with the first AUTOINCREMENT table, so this query needs a file
    // whose schema is already in place.
    out["sequences"] = schemaRows(db, "SELECT name, seq FROM sqlite_sequence ORDER BY name");
    return out;
}

// An open database in its own folder. The folder is declared before the connection because the
// connection's path is built from it, and so the connection is also destroyed first.
struct NewSchemaFile {
    TempDir dir;
    DatabaseManager db{dir / "ombrel.db"};
    NewSchemaFile() {
        LogCapture quiet;
        db.open();
        db.execute("PRAGMA synchronous=OFF");  // test files need not survive a power cut
    }
};

/// Differences between two descriptions, one line each, for the failure message.
std::string schemaDifferences(const std::map<std::string, std::vector<std::string>>& want,
                        const std::map<std::string, std::vector<std::string>>& have) {
    // Two passes: the first finds keys that are missing or whose rows differ, the second finds
    // keys only the other side has. An empty result means equal; rows are compared in order, so
    // the same rows in another order count as a difference.
    std::string out;
    for (const auto& [key, rows] : want) {
        const auto found = have.find(key);
        if (found == have.end()) {
            out += "missing " + key + "\n";
        } else if (found->second != rows) {
            out += "differs " + key + ":\n";
            for (const auto& row : rows) out += "    want " + row + "\n";
            for (const auto& row : found->second) out += "    have " + row + "\n";
        }
    }
    for (const auto& [key, rows] : have)
        if (!want.count(key)) out += "extra " + key + "\n";
    return out;
}

}  // namespace

// A new profile's file is made at the latest schema at once; it must be the file every
// older one migrates to, step by step, from any version an earlier build left.
TEST(NewDatabaseSchema, ACreatedFileIsTheFileTheMigrationsLeave) {
    NewSchemaFile created;
    {
        LogCapture log;
        const auto outcome = DatabaseMigrations::run(created.db);
        EXPECT_EQ(outcome.kind, DatabaseMigrations::Outcome::Kind::created);
        EXPECT_EQ(outcome.applied, 0) << "no step replayed";
    }
    const auto createdSchema = describeSchema(created.db);
    // All the versions are recorded although no step ran, so a later run finds nothing left to
    // apply.
    ASSERT_EQ(createdSchema.at("versions").size(), 33u);
    EXPECT_EQ(createdSchema.at("maps"), (std::vector<std::string>{"1|Default Map|default|1|NULL|NULL"}));

    const auto& all = DatabaseMigrations::migrations();
    // Each starting version gets a file of its own, and the trace names it when the comparison
    // fails.
    for (const int from : {0, 1, 6, 10, 22, 24, 31, 32}) {
        SCOPED_TRACE("migrated from version " + std::to_string(from));
        NewSchemaFile migrated;
        LogCapture quiet;
        // A plain run on an empty file creates it at once, as checked above, so starting from
        // version 0 hands over the list of steps explicitly.
        if (from == 0) {
            DatabaseMigrations::run(migrated.db, all);
        } else {
            // With from = 6 this applies the first six steps only; the plain run after it finds a
            // file that is no longer empty and applies the remaining 27.
            DatabaseMigrations::run(migrated.db, {all.begin(), all.begin() + from});
            DatabaseMigrations::run(migrated.db);
        }
        // The migrated file is the wanted side, so "missing" in the message means the created file
        // lacks something and "extra" means it has too much.
        EXPECT_EQ(schemaDifferences(describeSchema(migrated.db), createdSchema), "");
    }
}

TEST(NewDatabaseSchema, AFileThatHoldsAnythingMigratesStepByStep) {
    NewSchemaFile f;
    // One table unknown to the program is enough to rule out creation at once, and its row must
    // still be there afterwards.
    f.db.execute("CREATE TABLE notes (body TEXT)");
    f.db.execute("INSERT INTO notes VALUES ('kept')");
    LogCapture log;
    const auto outcome = DatabaseMigrations::run(f.db);
    EXPECT_EQ(outcome.kind, DatabaseMigrations::Outcome::Kind::migrated);
    EXPECT_EQ(outcome.applied, 33);
    EXPECT_EQ(f.db.currentSchemaVersion(), 33);
    EXPECT_EQ(schemaRows(f.db, "SELECT body FROM notes"), (std::vector<std::string>{"kept"}));

    // A second run on the same file finds every version recorded.
    EXPECT_EQ(DatabaseMigrations::run(f.db).kind, DatabaseMigrations::Outcome::Kind::upToDate);
}

TEST(NewDatabaseSchema, AFailedCreationLeavesTheFileEmpty) {
    NewSchemaFile f;
    // Makes SQLite refuse writes on this connection only, so the creation fails while the file
    // stays usable once the setting is turned off.
    f.db.execute("PRAGMA query_only=ON");
    LogCapture log;
    // Caught by hand rather than with EXPECT_THROW so that the error's code can be checked too.
    try {
        DatabaseMigrations::run(f.db);
        FAIL() << "the creation should fail";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseErrorCode::migrationFailed);
    }
    f.db.execute("PRAGMA query_only=OFF");
    // Nothing of the failed attempt may remain, or the next run would take the file for an old one
    // and migrate it instead of creating it.
    EXPECT_TRUE(NewDatabaseSchema::isEmptyFile(f.db));
    {
        LogCapture quiet;
        DatabaseMigrations::run(f.db);
    }
    EXPECT_EQ(f.db.currentSchemaVersion(), 33);
}

// What the created schema is worked out from: each kind of change a migration makes.
TEST(NewDatabaseSchema, TheStatementsFollowEachChangeOfTheMigrations) {
    struct Case {
        const char* what;
        std::vector<std::string> statements;
        std::vector<std::string> left;
    };
    // The results are compared as exact text and in order, so spacing counts. In the rebuild case
    // t_a goes when the old t is dropped, t_new takes over the name t, and t_b, made after the
    // renaming, is the only index left.
    const Case cases[] = {
        {"IF NOT EXISTS is left out",
         {"CREATE TABLE IF NOT EXISTS t (a TEXT)", "CREATE UNIQUE INDEX IF NOT EXISTS i ON t(a)"},
         {"CREATE TABLE t (a TEXT)", "CREATE UNIQUE INDEX i ON t(a)"}},
        {"an added column goes after the columns",
         {"CREATE TABLE t (a TEXT, b INTEGER DEFAULT (1))", "ALTER TABLE t ADD COLUMN c REAL NOT NULL DEFAULT 0"},
         {"CREATE TABLE t (a TEXT, b INTEGER DEFAULT (1), c REAL NOT NULL DEFAULT 0)"}},
        {"an added column goes before the constraints",
         {"CREATE TABLE t (a TEXT, b TEXT, PRIMARY KEY (a, b), FOREIGN KEY (b) REFERENCES u(id))",
          "ALTER TABLE t ADD COLUMN c TEXT REFERENCES v(id) ON DELETE CASCADE"},
         {"CREATE TABLE t (a TEXT, b TEXT, c TEXT REFERENCES v(id) ON DELETE CASCADE, PRIMARY KEY (a, b),"
          " FOREIGN KEY (b) REFERENCES u(id))"}},
        {"a rebuilt table takes the old one's name, and the old one's indexes go with it",
         {"CREATE TABLE t (a TEXT)", "CREATE INDEX t_a ON t(a)", "CREATE TABLE t_new (a TEXT, b TEXT)",
          "INSERT INTO t_new (a) SELECT a FROM t", "DROP TABLE t", "ALTER TABLE t_new RENAME TO t",
          "CREATE INDEX t_b ON t(b)"},
         {"CREATE TABLE t (a TEXT, b TEXT)", "CREATE INDEX t_b ON t(b)"}},
        {"a dropped index goes, rows moved change nothing",
         {"CREATE TABLE t (a TEXT)", "CREATE INDEX t_a ON t(a)", "UPDATE t SET a = ''", "DELETE FROM t",
          "DROP INDEX IF EXISTS t_a"},
         {"CREATE TABLE t (a TEXT)"}},
        {"a dropped table's triggers go with it",
         {"CREATE TABLE t (a TEXT)", "CREATE TABLE u (a TEXT)",
          "CREATE TRIGGER IF NOT EXISTS t_ai AFTER INSERT ON t BEGIN INSERT INTO u(a) VALUES (new.a); END",
          "DROP TABLE t"},
         {"CREATE TABLE u (a TEXT)"}},
    };
    // The statements of a case are passed as one migration, so later statements act on what
    // earlier ones in the same step left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NewDatabaseSchema::statementsLeftBy({{1, "step", c.statements}}), c.left);
    }

    // A change it cannot follow, or of an object it does not know, is refused rather than missed.
    for (const std::string sql : {"CREATE VIEW v AS SELECT 1", "ALTER TABLE t DROP COLUMN a",
                                  "ALTER TABLE missing ADD COLUMN a TEXT"}) {
        SCOPED_TRACE(sql);
        // Table t is made first, so dropping its column is refused for the kind of change and not
        // for an unknown table; only the last statement names a table that does not exist.
        EXPECT_THROW(NewDatabaseSchema::statementsLeftBy({{1, "step", {"CREATE TABLE t (a TEXT)", sql}}}),
                     std::logic_error);
    }
}
