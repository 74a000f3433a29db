#pragma once

// A child process of the test binary that writes a database until the test kills it
// with SIGKILL: the test binary starts itself with one disabled test selected, hands it
// the file through an environment variable, waits for the rows it wants, kills it, and
// checks what the file holds.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::test {

/// Starts this test binary running the disabled test `testName` ("Suite.DISABLED_Name"),
/// with `variable`=`value` in its environment and its standard output discarded. With a
/// `readyMarker`, the child finds it in `kWriterReadyVariable` for `announceWriterReady`.
pid_t startWriterChild(const std::string& testName, const std::string& variable, const std::string& value,
                       const std::filesystem::path& readyMarker = {});

/// Where a child started with a ready marker finds it.
inline constexpr const char* kWriterReadyVariable = "OMBREL_KILLED_WRITER_READY";

/// In the child: says that it has made its file and is now writing, so that the test's
/// reads of the file begin only then (a read as the file is being made holds it locked,
/// and the child's start would then meet another program's lock).
void announceWriterReady();

/// Rows of a table, read on a read-only connection of the caller's own (0 while the
/// file cannot be read).
std::int64_t countRowsOf(const std::filesystem::path& file, const std::string& table);

/// What became of a killed writer.
struct KilledWriter {
    /// Whether the table reached the rows before the deadline.
    bool reached = false;
    /// Whether the child ended by itself first (a crash of the writer).
    bool exitedOnItsOwn = false;
    int status = 0;
};

/// Waits (two minutes at most) until `table` holds `rows` rows, then kills the child with
/// SIGKILL and reaps it. With a `readyMarker`, the file is read only once the child has
/// announced it.
KilledWriter killWhenRowsReach(pid_t child, const std::filesystem::path& file, const std::string& table,
                               std::int64_t rows, const std::filesystem::path& readyMarker = {});

/// "integrity_check" of the file, and every row `PRAGMA foreign_key_check` reports, one
/// line each (empty: no row names a missing row).
struct DatabaseFileCheck {
    std::string integrity;
    std::vector<std::string> danglingRows;
};
DatabaseFileCheck checkDatabaseFile(const std::filesystem::path& file);

/// Where a writer is killed: once `table` holds `rows` rows.
struct KillPoint {
    const char* table;
    std::int64_t rows;
};

/// For each point, in a fresh folder: `prepare` makes what the child needs there and
/// answers the database file and the value handed to the child in `variable`; the child
/// (`testName`) is started and killed at the point; the file must then be whole, with no
/// row naming a missing row (GoogleTest failures otherwise). A child that makes its own
/// file (`childMakesTheFile`) is read only after its `announceWriterReady`.
void expectEveryKillLeavesTheFileWhole(
    const std::vector<KillPoint>& points, const std::string& testName, const std::string& variable,
    const std::function<std::pair<std::filesystem::path, std::string>(const std::filesystem::path& folder)>& prepare,
    bool childMakesTheFile = false);

}  // namespace ombrel::test
