/*
 * Gives tests an open, migrated database and helpers that insert one row per call. Each insert
 * returns the key of its row, which is passed on to the next call: a map id to a branch, a branch
 * id to a site node or subtopic, a site node id to a page. Rows are live unless a deletion date is
 * given. The helpers open no transaction, so a test may wrap many calls in one.
 */
#pragma once

// A migrated database in a temporary folder, with small helpers that write graph
// rows directly (the tests of the search, history and position-cache code need rows,
// not the repositories that normally write them).

#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Platform/Date.h"
#include "Platform/Uuid.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ombrel::test {

// The folder must come before the database, whose path is made from it; on destruction the
// database goes first.
struct TestGraphDatabase {
    TempDir dir;
    db::DatabaseManager db{dir / "ombrel.db"};

    TestGraphDatabase() {
        LogCapture quiet;
        db.open();
        // Set before the migrations so that they gain from it too.
        db.execute("PRAGMA synchronous = OFF");  // tests need no durability; keeps them fast
        db::DatabaseMigrations::run(db);
    }

    // The database assigns the map id, so the insert returns it as a row. That is why this helper
    // uses a plain step and reads column 0, while the others make their own ids and use a write
    // step.
    std::int64_t addMap(const std::string& name, std::optional<Date> deletedAt = std::nullopt) {
        auto st = db.prepare(
            "INSERT INTO maps (name, created_at, last_accessed_at, deleted_at) VALUES (?, ?, ?, ?) RETURNING id");
        st.bind(name).bind(Date::now()).bind(Date::now()).bind(deletedAt);
        EXPECT_TRUE(st.step().isRow());
        return *st.int64(0);
    }

    // A branch goes into map 1 unless told otherwise, so tests about a single map need not add
    // one. Passing no colour stores NULL.
    Uuid addBranch(const std::string& name, std::int64_t mapId = 1, Date createdAt = Date::fromUnixSeconds(1.7e9),
                   std::optional<Date> deletedAt = std::nullopt, bool hidden = false,
                   std::optional<std::string> colorHex = std::string("#336699")) {
        const Uuid id = Uuid::random();
        auto st = db.prepare(
            "INSERT INTO branches (id, name, color_hex, angle, created_at, deleted_at, is_hidden, map_id)"
            " VALUES (?, ?, ?, 0, ?, ?, ?, ?)");
        st.bind(id).bind(name).bind(colorHex).bind(createdAt).bind(deletedAt).bind(hidden).bind(
            static_cast<long long>(mapId));
        st.stepWrite();
        return id;
    }

    // All nodes share one address, so tell them apart by the returned id.
    Uuid addSiteNode(const Uuid& branchId, Date timestamp = Date::fromUnixSeconds(1.7e9),
                     std::optional<Date> deletedAt = std::nullopt) {
        const Uuid id = Uuid::random();
        auto st = db.prepare(
            "INSERT INTO site_nodes (id, branch_id, url, timestamp, deleted_at) VALUES (?, ?, 'https://site.test/', ?, ?)");
        st.bind(id).bind(branchId).bind(timestamp).bind(deletedAt);
        st.stepWrite();
        return id;
    }

    // The creation date has no default, so the caller decides how subtopics are ordered in time.
    Uuid addSubtopic(const Uuid& branchId, Date createdAt, std::optional<Date> deletedAt = std::nullopt) {
        const Uuid id = Uuid::random();
        auto st = db.prepare(
            "INSERT INTO subtopics (id, branch_id, name, created_at, deleted_at) VALUES (?, ?, 'sub', ?, ?)");
        st.bind(id).bind(branchId).bind(createdAt).bind(deletedAt);
        st.stepWrite();
        return id;
    }

    // Without an embedding the column is NULL and vector search does not see the page. The address
    // is stored as given, so a test can pass text that is not a valid one.
    Uuid addPage(const Uuid& siteNodeId, const std::string& title, std::optional<std::string> description = {},
                 std::optional<std::vector<float>> embedding = {}, std::optional<Date> deletedAt = std::nullopt,
                 std::string url = {}) {
        const Uuid id = Uuid::random();
        // Putting the id in the address gives every page its own when the caller names none.
        if (url.empty()) url = "https://site.test/" + id.toString();
        auto st = db.prepare(
            "INSERT INTO pages (id, site_node_id, url, title, description, timestamp, last_visited_at, deleted_at,"
            " embedding) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        st.bind(id).bind(siteNodeId).bind(url).bind(title).bind(description).bind(Date::now()).bind(Date::now())
            .bind(deletedAt)
            .bind(embedding);
        st.stepWrite();
        return id;
    }

    std::int64_t count(const std::string& sql) {
        auto st = db.prepare(sql);
        EXPECT_TRUE(st.step().isRow()) << sql;
        // A NULL result becomes -1, which cannot be mistaken for a real count.
        return st.int64(0).value_or(-1);
    }
};

}  // namespace ombrel::test
