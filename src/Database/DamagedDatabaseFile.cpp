/*
 * Recognises a damaged map file, moves it out of the way and puts a backup in its place. Restoring
 * takes two steps joined by a small mark file: markForRestore notes the chosen backup, and a later
 * restoreMarked uses up the mark and swaps the files. The current file is renamed, not deleted,
 * before the backup is copied in. Failures are mostly logged and returned as an empty or false
 * result.
 */
#include "Database/DamagedDatabaseFile.h"

#include "Database/RollingBackups.h"
#include "Platform/DataFolders.h"
#include "Platform/Log.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>

namespace ombrel::db::damaged_file {

namespace fs = std::filesystem;
using platform::logLine;

namespace {

// Appended to the full file name, extension included: map.db has its log in map.db-wal.
constexpr const char* kJournalSuffixes[] = {"-wal", "-shm", "-journal"};

/// Where the mark of a backup to restore is kept, beside the map's file.
fs::path markFor(const fs::path& databaseFile) { return databaseFile.parent_path() / "restore-backup"; }

// The SQLite header stores its numbers with the highest byte first: the bytes 0x10 0x00 give 4096.
// `bytes` may be at most 4, as more would shift the first ones out of the result.
std::uint32_t bigEndian(const unsigned char* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | at[i];
    return value;
}

}  // namespace

// Goes by SQLite's message text, so it works only while the thrown error carries that text
// unchanged.
bool isDamage(const std::exception& error) {
    const std::string_view what(error.what());
    return what.find("database disk image is malformed") != std::string_view::npos ||
           what.find("file is not a database") != std::string_view::npos;
}

// Answers true only when the header itself proves that pages are missing; a file that is absent,
// shorter than the 100-byte header or unreadable gives false.
bool looksTruncated(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error || size < 100) return false;
    // A commit or checkpoint ended midway writes the header before the pages after it;
    // SQLite finishes it from the journal left beside the file, which is then sound.
    for (const char* suffix : {"-wal", "-journal"}) {
        std::error_code absent;
        // For a missing file file_size returns the largest possible value, which is above 0, so
        // the error code has to be tested as well.
        if (fs::file_size(file.string() + suffix, absent) > 0 && !absent) return false;
    }
    unsigned char header[100];
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    if (std::memcmp(header, "SQLite format 3\0", 16) != 0) return false;
    std::uint32_t pageSize = bigEndian(header + 16, 2);
    // The two-byte field can't hold 65536, so the format writes that page size as 1.
    if (pageSize == 1) pageSize = 65536;
    const std::uint32_t pages = bigEndian(header + 28, 4);
    // The page count holds only when it was written with the change counter it names.
    if (bigEndian(header + 92, 4) != bigEndian(header + 24, 4) || pages == 0 || pageSize < 512) return false;
    // Ten pages of 4096 bytes need 40960, so a file of 36864 counts as truncated. The product is
    // widened first because it can exceed 32 bits.
    return size < static_cast<std::uintmax_t>(pages) * pageSize;
}

std::optional<fs::path> setAside(const fs::path& file, const std::string& label, Date now) {
    const std::string stamp = now.formatLocal("%Y%m%d-%H%M%S");
    // For map.db and the label before-restore, the name is map.before-restore-, then the stamp,
    // then .db.
    const fs::path aside =
        file.parent_path() / (file.stem().string() + "." + label + "-" + stamp + file.extension().string());
    std::error_code error;
    fs::rename(file, aside, error);
    if (error) {
        logLine("⚠️ The map's file could not be set aside: " + error.message());
        return std::nullopt;
    }
    // The journals follow under the new base name, because SQLite finds them by name: the file set
    // aside keeps commits still in its log, and a new file at the old path doesn't meet a journal
    // that belongs to another.
    for (const char* suffix : kJournalSuffixes) {
        const fs::path journal = file.string() + suffix;
        std::error_code ignored;
        if (fs::exists(journal, ignored)) fs::rename(journal, aside.string() + suffix, ignored);
    }
    return aside;
}

bool markForRestore(const fs::path& databaseFile, const fs::path& backup) {
    try {
        platform::writeFileAtomically(markFor(databaseFile), backup.string());
        return true;
    } catch (const std::exception& failure) {
        logLine(std::string("⚠️ The backup to restore could not be noted: ") + failure.what());
        return false;
    }
}

// Replaces the file on disk, so it has to run while no connection has the database open.
std::optional<Restored> restoreMarked(const fs::path& databaseFile, Date now) {
    const fs::path mark = markFor(databaseFile);
    const auto named = platform::readFile(mark);
    if (!named) return std::nullopt;
    std::error_code ignored;
    // Removed before the attempt, so a restore that fails isn't tried again on the next call.
    fs::remove(mark, ignored);
    // Only a copy of the program's own folder of backups, whole and sound.
    RollingBackups backups(databaseFile, databaseFile.parent_path() / "backups");
    std::optional<RollingBackups::Backup> chosen;
    // Only the file name in the mark counts; its folder is ignored, and the name must match a
    // backup in the list.
    for (const auto& backup : backups.list())
        if (backup.file.filename() == fs::path(*named).filename()) chosen = backup;
    if (!chosen || !RollingBackups::isSound(chosen->file)) {
        logLine("⚠️ The backup chosen to restore is gone or not sound; the map's file is kept as it is");
        return std::nullopt;
    }
    std::optional<fs::path> keptAs;
    if (fs::exists(databaseFile, ignored)) {
        keptAs = setAside(databaseFile, "before-restore", now);
        // If the current file can't be moved, the restore stops here and nothing is copied over
        // it.
        if (!keptAs) return std::nullopt;
    }
    std::error_code error;
    fs::copy_file(chosen->file, databaseFile, fs::copy_options::overwrite_existing, error);
    if (error) {
        logLine("⚠️ The backup could not be copied in place: " + error.message());
        if (keptAs) fs::rename(*keptAs, databaseFile, ignored);
        return std::nullopt;
    }
    logLine("📦 Restored the map's file from the backup " + chosen->file.filename().string());
    // The path is empty when there was no earlier file to keep.
    return Restored{chosen->made, keptAs.value_or(fs::path())};
}

}  // namespace ombrel::db::damaged_file
