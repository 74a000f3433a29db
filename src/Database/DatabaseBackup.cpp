/*
 * Writes the legacy graph's stored bytes out as JSON files, reads the latest one back, prunes old
 * ones and compares row counts with the database. A backup run writes the same bytes twice, first
 * under a timestamped name and then under the fixed name that restoring reads. Verification goes
 * through that restore, so it needs a readable latest copy as well as an open database. The file
 * names tie the parts together: pruning recognises backups by name alone, so the names written and
 * the name check must change together.
 */
#include "Database/DatabaseBackup.h"

#include "Database/BranchRepository.h"
#include "Database/DatabaseManager.h"
#include "Database/PageRepository.h"
#include "Database/SiteNodeRepository.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel::db {

namespace fs = std::filesystem;
using platform::logLine;

namespace {

constexpr std::string_view kPrefix = "mindmap_backup";
constexpr std::string_view kSuffix = ".json";

// True for empty text as well, so the caller checks the length first. The unsigned char parameter
// matters because std::isdigit is undefined for negative char values.
bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

DatabaseBackup DatabaseBackup::shared() {
    return DatabaseBackup(DatabaseManager::shared(), platform::DefaultsStore::standard());
}

fs::path DatabaseBackup::backupDirectory() {
    const auto folder = platform::DataFolders::applicationSupport() / "backups";
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

fs::path DatabaseBackup::latestBackupPath() { return backupDirectory() / "mindmap_backup.json"; }

// The format has to stay in step with isBackupFileName, or cleanup would pass these files over.
// The name resolves to whole seconds, so two calls within one second give the same path.
fs::path DatabaseBackup::timestampedBackupPath() {
    return backupDirectory() / ("mindmap_backup_" + Date::now().formatLocal("%Y%m%d_%H%M%S") + ".json");
}

bool DatabaseBackup::isBackupFileName(std::string_view name) {
    // Keeps the substr arithmetic below from underflowing and stops prefix and suffix from
    // overlapping: the shortest name accepted is 14 + 5 = 19 characters.
    if (name.size() < kPrefix.size() + kSuffix.size()) return false;
    if (name.substr(0, kPrefix.size()) != kPrefix) return false;
    if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
    // For "mindmap_backup_20240131_235959.json" this is "_20240131_235959": 16 characters,
    // underscores at 0 and 9, digits at 1 to 8 and 10 to 15. Only the shape is checked, so an
    // impossible date passes too.
    const auto middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    if (middle.empty()) return true;  // the latest copy
    // "_yyyyMMdd_HHmmss"
    return middle.size() == 16 && middle[0] == '_' && middle[9] == '_' && allDigits(middle.substr(1, 8)) &&
           allDigits(middle.substr(10, 6));
}

bool DatabaseBackup::createBackupBeforeMigration() {
    const auto bytes = GraphSnapshot::legacyBytes(defaults_);
    if (!bytes) {
        logLine("📦 DatabaseBackup: No UserDefaults data to backup");
        return true;
    }
    // Decoding serves only as a check, made before any write so that undecodable bytes never
    // replace an earlier latest copy. What gets written is the original bytes, not a re-encoding.
    if (!GraphSnapshot::decodeLegacy(*bytes)) {
        logLine("⚠️ DatabaseBackup: UserDefaults data is corrupted, cannot backup");
        return false;
    }
    // Each copy is written whole or not at all; a failure is told and ends the backup.
    const auto written = [&](const fs::path& path) {
        try {
            platform::writeFileAtomically(path, *bytes);
            return true;
        } catch (const std::exception& error) {
            logLine(std::string("⚠️ DatabaseBackup: Failed to create backup: ") + error.what());
            return false;
        }
    };
    // The timestamped copy goes first: if it fails, the latest copy is left as it was. If only the
    // second write fails, the timestamped file stays although the answer is false.
    const auto timestamped = timestampedBackupPath();
    if (!written(timestamped)) return false;
    logLine("📦 DatabaseBackup: Created timestamped backup at " + timestamped.string());
    const auto latest = latestBackupPath();
    if (!written(latest)) return false;
    logLine("📦 DatabaseBackup: Updated latest backup at " + latest.string());
    return true;
}

std::optional<GraphSnapshot> DatabaseBackup::restoreFromBackup() {
    const auto latest = latestBackupPath();
    std::error_code ec;
    // With the error code overload a failed lookup does not throw; it reads as no backup.
    if (!fs::exists(latest, ec)) {
        logLine("⚠️ DatabaseBackup: No backup file found");
        return std::nullopt;
    }
    const auto bytes = platform::readFile(latest);
    if (!bytes) {
        logLine("⚠️ DatabaseBackup: Failed to restore from backup: the file could not be read");
        return std::nullopt;
    }
    // Malformed JSON and a failed conversion to a graph both end in the catch, so the caller gets
    // no graph rather than an exception.
    try {
        auto graph = GraphSnapshot::fromLegacyJson(nlohmann::json::parse(*bytes));
        logLine("📦 DatabaseBackup: Restored mindmap from backup (" + std::to_string(graph.branches.size()) +
                " branches)");
        return graph;
    } catch (const std::exception& error) {
        logLine(std::string("⚠️ DatabaseBackup: Failed to restore from backup: ") + error.what());
        return std::nullopt;
    }
}

void DatabaseBackup::cleanupOldBackups(std::size_t keepCount) {
    struct Entry {
        fs::path path;
        std::optional<fs::file_time_type> modified;
    };
    // The names are gathered before anything is removed, so the directory does not change while it
    // is being iterated. The latest copy is an entry like the others and counts towards keepCount.
    std::vector<Entry> entries;
    try {
        for (const auto& item : fs::directory_iterator(backupDirectory())) {
            const auto name = item.path().filename().string();
            std::error_code ec;
            if (!isBackupFileName(name) || !item.is_regular_file(ec)) continue;
            const auto modified = item.last_write_time(ec);
            entries.push_back({item.path(), ec ? std::nullopt : std::optional(modified)});
        }
        // Newest first, with files whose time could not be read at the end, where they are the
        // first to go. Two such files compare as equal, which keeps the ordering valid for the
        // sort.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (!a.modified) return false;
            if (!b.modified) return true;
            return *a.modified > *b.modified;
        });
        // With keepCount 3 and five entries, those at 3 and 4 are removed; with three or fewer the
        // loop does not run. A removal that throws ends the cleanup and leaves the remaining
        // files.
        for (std::size_t i = keepCount; i < entries.size(); ++i) {
            fs::remove(entries[i].path);
            logLine("📦 DatabaseBackup: Deleted old backup " + entries[i].path.filename().string());
        }
    } catch (const std::exception& error) {
        logLine(std::string("⚠️ DatabaseBackup: Failed to cleanup old backups: ") + error.what());
    }
}

// Compares counts only, so rows with different contents but equal numbers still match. Nodes are
// counted through their branch and pages through their node, which leaves rows without a listed
// parent out of the totals.
DatabaseBackup::Verification DatabaseBackup::verifySQLiteMatchesBackup() {
    const auto backup = restoreFromBackup();
    if (!backup) return {false, "Cannot read backup"};
    if (!db_.isOpen()) return {false, "Database not open"};

    std::int64_t branchCount = 0;
    std::int64_t siteNodeCount = 0;
    std::int64_t pageCount = 0;
    try {
        // Ids are collected first and the statement's scope closed, so it is finished before the
        // nested queries start.
        std::vector<Uuid> branchIds;
        {
            auto s = db_.prepare(std::string("SELECT ") + BranchRepository::kSelectColumns +
                                 " FROM branches ORDER BY COALESCE(sort_index, 9223372036854775807), created_at");
            while (s.step().isRow()) branchIds.push_back(BranchRepository::branchFromStatement(s).id);
        }
        branchCount = static_cast<std::int64_t>(branchIds.size());
        // A differing branch count answers at once, before any site node or page is read.
        if (branchCount != static_cast<std::int64_t>(backup->branches.size())) {
            return {false, "Branch count mismatch: DB=" + std::to_string(branchCount) +
                               ", Backup=" + std::to_string(backup->branches.size())};
        }
        for (const auto& branchId : branchIds) {
            std::vector<Uuid> nodeIds;
            {
                auto s = db_.prepare(
                    "SELECT * FROM site_nodes WHERE branch_id = ? "
                    "ORDER BY COALESCE(sort_index, 9223372036854775807), timestamp");
                s.bind(branchId);
                while (s.step().isRow()) {
                    // A row that does not convert is not counted, nor are its pages, so it shows
                    // up as a count mismatch.
                    if (auto row = SiteNodeRepository::siteNodeRowFromStatement(s)) nodeIds.push_back(row->id);
                }
            }
            siteNodeCount += static_cast<std::int64_t>(nodeIds.size());
            for (const auto& nodeId : nodeIds) {
                auto s = db_.prepare("SELECT * FROM pages WHERE site_node_id = ? ORDER BY timestamp");
                s.bind(nodeId);
                while (s.step().isRow()) {
                    if (PageRepository::pageFromStatement(s)) ++pageCount;
                }
            }
        }
    } catch (const std::exception& error) {
        return {false, std::string("Verification error: ") + error.what()};
    }

    std::int64_t backupNodes = 0;
    std::int64_t backupPages = 0;
    for (const auto& branch : backup->branches) {
        backupNodes += static_cast<std::int64_t>(branch.siteNodes.size());
        for (const auto& node : branch.siteNodes) backupPages += static_cast<std::int64_t>(node.pages.size());
    }
    if (siteNodeCount != backupNodes) {
        return {false, "SiteNode count mismatch: DB=" + std::to_string(siteNodeCount) +
                           ", Backup=" + std::to_string(backupNodes)};
    }
    if (pageCount != backupPages) {
        return {false,
                "Page count mismatch: DB=" + std::to_string(pageCount) + ", Backup=" + std::to_string(backupPages)};
    }
    return {true, "Verified: " + std::to_string(branchCount) + " branches, " + std::to_string(siteNodeCount) +
                      " siteNodes, " + std::to_string(pageCount) + " pages"};
}

}  // namespace ombrel::db
