/*
 * Replays the migrations' statements on a list of schema objects held in memory, then runs the
 * texts that remain on a new database file. Each statement is split into words to choose what it
 * does to the list, while the stored SQL is cut from the statement's own text. The list keeps
 * creation order through column additions and renames, so a table still comes before the indexes
 * and triggers made on it later. `create` relies on an empty file, which `isEmptyFile` tells, and
 * takes the version to record from its caller without comparing it with the migrations.
 */
#include "Database/NewDatabaseSchema.h"

#include "Database/DatabaseManager.h"
#include "Database/SqlWords.h"

#include <algorithm>
#include <stdexcept>

namespace ombrel::db {

namespace {

/// One table, index or trigger as the migrations leave it, and the table it belongs to.
struct SchemaObject {
    std::string name;
    // For a table this is its own name, so one comparison on this field finds a table together
    // with its indexes and triggers.
    std::string table;
    std::string sql;
};

bool isConstraint(const std::string& item) {
    const auto w = sqlWords(item);
    return !w.empty() && (w[0] == "FOREIGN" || w[0] == "PRIMARY" || w[0] == "UNIQUE" || w[0] == "CHECK" ||
                          w[0] == "CONSTRAINT");
}

/// `create` with the column `definition` added the way SQLite adds it: after the
/// table's other columns, before its constraints.
std::string withColumn(const std::string& create, const std::string& definition) {
    // The outermost parentheses: first opening and last closing one, so those nested in types,
    // defaults and checks stay inside the body.
    const auto open = create.find('(');
    const auto close = create.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        throw std::logic_error("not a table's definition: " + create);
    std::vector<std::string> items;
    std::string item;
    int depth = 0;
    for (std::size_t at = open + 1; at < close; ++at) {
        const char c = create[at];
        // Only a comma at depth 0 separates items; the one in CHECK (a IN (1, 2)) is at depth 2
        // and stays in its item.
        if (c == ',' && depth == 0) {
            items.push_back(std::move(item));
            item.clear();
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')') --depth;
        item += c;
    }
    items.push_back(std::move(item));
    const auto constraints = std::find_if(items.begin(), items.end(), isConstraint);
    // With no constraint the iterator is the end and the column goes last. Adding "c TEXT" to "(a
    // INTEGER, UNIQUE (a))" gives "(a INTEGER, c TEXT, UNIQUE (a))".
    items.insert(constraints, " " + definition);
    std::string out = create.substr(0, open + 1);
    for (std::size_t at = 0; at < items.size(); ++at) out += (at ? "," : "") + items[at];
    return out + ")";
}

/// The text after the first `count` words of `sql` (and the blanks after them).
std::string afterWords(const std::string& sql, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t word = 0; word < count; ++word) {
        // An opening parenthesis ends a word as a blank does, so "t(a)" counts t as one word. When
        // the words run out the position stays at npos and the result is empty.
        at = sql.find_first_not_of(" \n\t(", at);
        at = sql.find_first_of(" \n\t(", at);
    }
    const auto rest = sql.find_first_not_of(" \n\t", at);
    return rest == std::string::npos ? std::string() : sql.substr(rest);
}

/// Applies one migration statement to the objects so far. Statements that only move
/// rows (INSERT, UPDATE, DELETE) leave the schema as it is.
void apply(std::vector<SchemaObject>& objects, const std::string& sql) {
    const auto w = sqlWords(sql);
    // The iterator returned is used only in branches that add or remove no object, so it stays
    // valid there.
    const auto named = [&](const std::string& name) {
        const auto found = std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return o.name == name; });
        if (found == objects.end()) throw std::logic_error("a migration changes an unknown object: " + sql);
        return found;
    };
    if (w.empty()) return;
    if (w[0] == "CREATE") {
        std::size_t at = 1;
        if (w.size() > at && (w[at] == "UNIQUE" || w[at] == "VIRTUAL")) ++at;
        // `kind` stays on the word TABLE, INDEX or TRIGGER while `at` moves on to the name or to
        // IF.
        const std::size_t kind = at++;
        std::string text = sql;
        if (w.size() > at + 2 && w[at] == "IF" && w[at + 1] == "NOT" && w[at + 2] == "EXISTS") {
            // For "CREATE UNIQUE INDEX IF NOT EXISTS i ON t(a)" `at` is 3, so six words are
            // skipped and the text becomes "CREATE UNIQUE INDEX i ON t(a)".
            text = sql.substr(0, sql.find("IF NOT EXISTS")) + afterWords(sql, at + 3);
            at += 3;
        }
        if (w.size() <= at) throw std::logic_error("a statement the schema cannot follow: " + sql);
        const std::string& name = w[at];
        std::string table = name;
        if (w[kind] == "INDEX" || w[kind] == "TRIGGER") {
            // The search starts at the object's name, and the first ON after it precedes the table
            // in both an index and a trigger.
            const auto on = std::find(w.begin() + static_cast<std::ptrdiff_t>(at), w.end(), "ON");
            if (on == w.end() || on + 1 == w.end()) throw std::logic_error("a statement the schema cannot follow: " + sql);
            table = *(on + 1);
        } else if (w[kind] != "TABLE") {
            throw std::logic_error("a statement the schema cannot follow: " + sql);
        }
        objects.push_back({name, table, text});
    } else if (w[0] == "ALTER" && w.size() >= 6 && w[1] == "TABLE" && w[3] == "ADD" && w[4] == "COLUMN") {
        auto table = named(w[2]);
        table->sql = withColumn(table->sql, afterWords(sql, 5));
    } else if (w[0] == "ALTER" && w.size() == 6 && w[1] == "TABLE" && w[3] == "RENAME" && w[4] == "TO") {
        auto table = named(w[2]);
        table->sql = "CREATE TABLE " + w[5] + " " + table->sql.substr(table->sql.find('('));
        // Indexes and triggers must follow the table to its new name, or a later DROP TABLE would
        // leave them in the list.
        for (auto& object : objects)
            if (object.table == w[2]) object.table = w[5];
        table->name = w[5];
    } else if (w[0] == "DROP" && w.size() >= 3 && (w[1] == "TABLE" || w[1] == "INDEX")) {
        const std::string& name = w.size() >= 5 && w[2] == "IF" && w[3] == "EXISTS" ? w[4] : w[2];
        std::erase_if(objects, [&](const SchemaObject& o) { return o.name == name || (w[1] == "TABLE" && o.table == name); });
    } else if (w[0] == "CREATE" || w[0] == "ALTER" || w[0] == "DROP") {
        // Reached by forms not handled above, such as RENAME COLUMN or DROP TRIGGER: failing here
        // keeps the new schema from silently differing from the migrated one.
        throw std::logic_error("a statement the schema cannot follow: " + sql);
    }
}

}  // namespace

std::vector<std::string> NewDatabaseSchema::statementsLeftBy(const std::vector<DatabaseMigrations::Migration>& list) {
    std::vector<SchemaObject> objects;
    for (const auto& migration : list)
        for (const auto& sql : migration.statements) apply(objects, sql);
    std::vector<std::string> out;
    out.reserve(objects.size());
    for (auto& object : objects) out.push_back(std::move(object.sql));
    return out;
}

const std::vector<std::string>& NewDatabaseSchema::statements() {
    // Initialised on the first call, once even with several threads; if the replay throws, the
    // next call tries again.
    static const std::vector<std::string> schema = statementsLeftBy(DatabaseMigrations::migrations());
    return schema;
}

bool NewDatabaseSchema::isEmptyFile(DatabaseManager& db) {
    auto any = db.prepare("SELECT 1 FROM sqlite_master LIMIT 1");
    return !any.step().isRow();
}

void NewDatabaseSchema::create(DatabaseManager& db, int version) {
    db.transaction([&] {
        for (const auto& sql : statements()) db.execute(sql);
        db.execute(
            "INSERT INTO maps (name, color_palette, created_at, last_accessed_at, is_active)"
            " VALUES ('Default Map', 'default', datetime('now'), datetime('now'), 1)");
        // Writes one row per version: for 3 the recursion yields 1, 2 and 3. The starting row 1
        // does not depend on the bound value, so `version` must be at least 1.
        auto record = db.prepare(
            "WITH RECURSIVE v(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM v WHERE n < ?)"
            " INSERT INTO schema_version (version, applied_at) SELECT n, datetime('now') FROM v");
        record.bind(version);
        record.stepWrite();
    });
}

}  // namespace ombrel::db
