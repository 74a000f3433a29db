/*
 * Runs the test binary a second time as a child that writes a SQLite database, kills it once a
 * table holds enough rows, and inspects the file left behind. expectEveryKillLeavesTheFileWhole
 * goes through these steps for each kill point: prepare, spawn, poll, kill and reap, check. Parent
 * and child share the database file, the environment, and optionally a marker file whose mere
 * existence lets the parent start reading.
 */
#include "Support/KilledWriter.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ombrel::test {

pid_t startWriterChild(const std::string& testName, const std::string& variable, const std::string& value,
                       const std::filesystem::path& readyMarker) {
    // The link is resolved to the binary's real path, so the start depends neither on the working
    // directory nor on how the parent was called.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> arguments = {self, "--gtest_filter=" + testName, "--gtest_also_run_disabled_tests",
                                          "--gtest_brief=1"};
    std::vector<std::string> variables = {variable + "=" + value};
    if (!readyMarker.empty()) variables.push_back(std::string(kWriterReadyVariable) + "=" + readyMarker.string());
    for (char** entry = environ; *entry; ++entry) {
        const std::string entryText(*entry);
        if (entryText.rfind("GTEST_", 0) == 0) continue;  // not a shard of the parent's run
        // An inherited marker path is dropped, so the child sees the one passed here or none.
        if (entryText.rfind(std::string(kWriterReadyVariable) + "=", 0) == 0) continue;
        variables.emplace_back(*entry);
    }
    // These arrays point into the strings above, so both vectors must be complete before the first
    // pointer is taken: growing one later could move its strings. Each array ends with a null
    // pointer, as posix_spawn expects.
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    // The writer's log is of no interest here.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), &quiet, nullptr, argv.data(), envp.data()) != 0) child = -1;
    posix_spawn_file_actions_destroy(&quiet);
    return child;
}

// Every failure along the way leaves the count at 0, so a poller just looks again. The table name
// is pasted into the SQL because SQLite cannot bind an identifier as a parameter.
std::int64_t countRowsOf(const std::filesystem::path& file, const std::string& table) {
    sqlite3* raw = nullptr;
    std::int64_t count = 0;
    if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(raw, 1000);
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "SELECT COUNT(*) FROM " + table;
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    // Closed on the failure path too, since SQLite usually hands out a handle even when opening
    // fails.
    sqlite3_close(raw);
    return count;
}

void announceWriterReady() {
    const char* marker = std::getenv(kWriterReadyVariable);
    if (!marker) return;
    // Only the file's existence matters; nothing is written to it.
    const int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}

KilledWriter killWhenRowsReach(pid_t child, const std::filesystem::path& file, const std::string& table,
                               std::int64_t rows, const std::filesystem::path& readyMarker) {
    KilledWriter outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const auto reached = [&] {
        if (!readyMarker.empty() && !std::filesystem::exists(readyMarker)) return false;
        return countRowsOf(file, table) >= rows;
    };
    // The rows are looked at before the child. A child that ends just after reaching them
    // therefore counts as reached, and its status, not `exitedOnItsOwn`, shows that no signal
    // ended it.
    while (!(outcome.reached = reached()) && std::chrono::steady_clock::now() < deadline) {
        // This call has already reaped the child, so its id must not be signalled any more and the
        // function returns at once.
        if (waitpid(child, &outcome.status, WNOHANG) == child) {
            outcome.exitedOnItsOwn = true;
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the next look, not a wait for the result
    }
    // SIGKILL cannot be caught, so the writer gets no chance to commit, roll back or close. The
    // blocking wait then makes sure it is gone, and its file locks with it, before the caller
    // opens the file.
    kill(child, SIGKILL);
    waitpid(child, &outcome.status, 0);
    return outcome;
}

DatabaseFileCheck checkDatabaseFile(const std::filesystem::path& file) {
    DatabaseFileCheck check;
    sqlite3* raw = nullptr;
    // Opened for writing because SQLite may first have to roll back a journal the killed writer
    // left, which a read-only connection cannot do. Without the create flag, a missing file is an
    // error instead of a new empty database.
    if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        check.integrity = "cannot open";
        return check;
    }
    sqlite3_busy_timeout(raw, 10000);
    const auto each = [&](const char* sql, auto&& row) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr) != SQLITE_OK) return;
        while (sqlite3_step(statement) == SQLITE_ROW) row(statement);
        sqlite3_finalize(statement);
    };
    const auto text = [](sqlite3_stmt* statement, int column) {
        const auto* value = sqlite3_column_text(statement, column);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string("?");
    };
    // A sound file gives the single row "ok". Several problems are joined without a separator, and
    // no row at all leaves the text empty, so neither equals "ok".
    each("PRAGMA integrity_check", [&](sqlite3_stmt* st) { check.integrity += text(st, 0); });
    // The columns used are the child table, its rowid and the parent table: ("notes", 7, "topics")
    // becomes "notes row 7 names a missing topics".
    each("PRAGMA foreign_key_check", [&](sqlite3_stmt* st) {
        check.danglingRows.push_back(text(st, 0) + " row " + std::to_string(sqlite3_column_int64(st, 1)) +
                                     " names a missing " + text(st, 2));
    });
    sqlite3_close(raw);
    return check;
}

void expectEveryKillLeavesTheFileWhole(
    const std::vector<KillPoint>& points, const std::string& testName, const std::string& variable,
    const std::function<std::pair<std::filesystem::path, std::string>(const std::filesystem::path& folder)>& prepare,
    bool childMakesTheFile) {
    for (const auto& point : points) {
        SCOPED_TRACE(std::string(point.table) + " >= " + std::to_string(point.rows));
        TempDir folder;
        const auto [file, value] = prepare(folder.path());
        const std::filesystem::path marker = childMakesTheFile ? folder.path() / "writer-ready" : std::filesystem::path();
        const pid_t child = startWriterChild(testName, variable, value, marker);
        // A failed start yields -1, and kill with -1 would signal every process this one is
        // allowed to, so it must not reach killWhenRowsReach. An ASSERT leaves the function, which
        // also skips the remaining points.
        ASSERT_GT(child, 0);
        const auto killed = killWhenRowsReach(child, file, point.table, point.rows, marker);
        ASSERT_FALSE(killed.exitedOnItsOwn) << "the writer ended by itself (status " << killed.status << ")";
        EXPECT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL);
        EXPECT_TRUE(killed.reached) << "killed at the deadline instead";

        const auto check = checkDatabaseFile(file);
        EXPECT_EQ(check.integrity, "ok");
        // GoogleTest evaluates the streamed message only on failure, so front() is not called on
        // an empty list.
        EXPECT_TRUE(check.danglingRows.empty())
            << check.danglingRows.size() << " dangling rows, first: " << check.danglingRows.front();
    }
}

}  // namespace ombrel::test
