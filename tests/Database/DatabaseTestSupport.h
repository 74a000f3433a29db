#pragma once

#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Models/Branch.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <filesystem>
#include <string>

namespace ombrel::test {

/// A migrated database in a fresh folder: a copy of one migrated once per test run
/// (running the 32 migrations costs a commit each).
struct MigratedDatabase {
    TempDir dir;
    db::DatabaseManager db{dir / "ombrel.db"};

    MigratedDatabase() {
        std::filesystem::copy_file(templateFile(), dir / "ombrel.db");
        LogCapture quiet;
        db.open();
        db.execute("PRAGMA synchronous=OFF");
    }

    static const std::filesystem::path& templateFile() {
        static TempDir folder;
        static const std::filesystem::path file = [] {
            const auto path = folder / "template.db";
            db::DatabaseManager maker(path);
            LogCapture quiet;
            maker.open();
            maker.execute("PRAGMA synchronous=OFF");  // a throwaway file: no need to wait for the disk
            db::DatabaseMigrations::run(maker);
            maker.close();  // checkpoints the journal into the file
            return path;
        }();
        return file;
    }

    std::int64_t count(const std::string& sql) {
        auto s = db.prepare(sql);
        if (!s.step().isRow()) return -1;
        return s.int64(0).value_or(-1);
    }
    std::optional<std::string> text(const std::string& sql) {
        auto s = db.prepare(sql);
        if (!s.step().isRow()) return std::nullopt;
        return s.string(0);
    }
};

/// Whole-second dates, as the database keeps them.
inline Date at(double unixSeconds) { return Date::fromUnixSeconds(unixSeconds); }

inline Page makePage(const std::string& url, const std::string& title, double time) {
    Page page(*Url::parse(url), title, std::nullopt, at(time), at(time + 60));
    return page;
}

inline SiteNode makeNode(std::vector<Page> pages, double time) {
    SiteNode node(std::move(pages), at(time));
    return node;
}

inline Branch makeBranch(const std::string& name, double time, std::int64_t mapId = 1) {
    Branch branch(name, mapId, 3, 0.5, at(time));
    branch.lastInteractedAt = at(time + 10);
    branch.summaryLastUpdated = at(time + 20);
    return branch;
}

}  // namespace ombrel::test
