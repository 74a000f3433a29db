#pragma once

// For tests that start the real program as a child process.

#include "Services/CacheService.h"
#include "Support/KeyRepeat.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>
#include <utility>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ombrel::test {

/// The program the test binary was built with: the test binaries sit in <build>/tests/,
/// the program in <build>/.
inline std::filesystem::path programPath() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "ombrel";
}

/// How long a test waits for the program it started to get somewhere (start, open a
/// page, quit): long enough that a loaded machine never decides the result.
inline constexpr double kProgramWaitSeconds = 120.0;

/// Polls `done` until it holds or `seconds` pass; true when it held.
inline bool waitFor(const std::function<bool()>& done, double seconds, int pollMilliseconds = 50) {
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    while (!done()) {
        if (g_get_monotonic_time() > deadline) return false;
        g_usleep(static_cast<gulong>(pollMilliseconds) * 1000);
    }
    return true;
}

/// Starts the program with `args` as a child process whose home, data, settings and
/// cache folders are under `home`, its standard output and error going to the file
/// `log`; the child's process id.
inline pid_t startProgram(const std::filesystem::path& home, const std::vector<std::string>& args,
                          const std::filesystem::path& log, const std::vector<std::string>& extraEnvironment = {}) {
    std::vector<std::string> env;
    // The test's own values of a variable replace the inherited one.
    const auto givenByTheTest = [&](const std::string& entry) {
        for (const auto& extra : extraEnvironment) {
            const auto equals = extra.find('=');
            if (equals != std::string::npos && entry.starts_with(extra.substr(0, equals + 1))) return true;
        }
        return false;
    };
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("XDG_CONFIG_HOME=") ||
            entry.starts_with("XDG_CACHE_HOME=") || givenByTheTest(entry))
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    // The tests read the program's detailed log too.
    env.push_back("OMBREL_DETAIL_LOG=1");
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    const std::string logPath = log.string();

    // Everything the child needs is made before the fork: after it, only
    // async-signal-safe calls.
    const std::string program = programPath().string();
    std::vector<std::string> arguments{program};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::dup2(fd, STDOUT_FILENO);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

/// What the program has written to its log so far (empty when there is no log yet).
inline std::string readProgramLog(const std::filesystem::path& log) {
    std::ifstream in(log, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Waits up to `seconds` for `text` to appear in the log `log` after `from`
/// characters; its position, when it did.
inline std::optional<std::size_t> waitForLogText(const std::filesystem::path& log, const std::string& text,
                                                 std::size_t from, double seconds) {
    std::optional<std::size_t> found;
    waitFor(
        [&] {
            const auto at = readProgramLog(log).find(text, from);
            if (at != std::string::npos) found = at;
            return found.has_value();
        },
        seconds);
    return found;
}

/// Kills the child `pid` started (when there is one) and reaps it.
inline void killProgram(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

/// Runs a shell command to its end; its standard output.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

/// Width and height of a window on the display, as xdotool reports them (0 when unknown).
inline std::pair<int, int> windowSize(const std::string& window) {
    const std::string geometry = commandOutput("xdotool getwindowgeometry " + window);
    int width = 0, height = 0;
    if (const auto at = geometry.find("Geometry: "); at != std::string::npos)
        std::sscanf(geometry.c_str() + at + 10, "%dx%d", &width, &height);
    return {width, height};
}

/// The largest visible window of process `pid` on the display, waited for up to
/// `seconds`; empty when none showed.
inline std::string programWindow(pid_t pid, double seconds) {
    std::string id;
    waitFor(
        [&] {
            std::istringstream ids(commandOutput("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                                                 " 2>/dev/null"));
            std::string line, largest;
            int bestArea = 0;
            while (std::getline(ids, line)) {
                const auto [w, h] = windowSize(line);
                if (w * h > bestArea) {
                    bestArea = w * h;
                    largest = line;
                }
            }
            id = largest;
            return !id.empty();
        },
        seconds);
    return id;
}

/// Clicks inside the page viewer (the right part of the window) of process `pid` with
/// mouse button `button` (1 left, 2 middle), waiting up to `seconds` for its window.
/// The pointer moves and clicks through XTEST, as a real mouse does: xdotool's
/// `click --window` sends made-up events that the toolkit never takes as a click.
inline void clickPage(pid_t pid, double seconds, int button = 1) {
    const std::string w = programWindow(pid, seconds);
    ASSERT_FALSE(w.empty());
    const auto [width, height] = windowSize(w);
    ASSERT_GT(width, 200);
    commandOutput("xdotool windowactivate --sync " + w + " 2>/dev/null; xdotool mousemove --window " + w + " " +
                  std::to_string(width - 120) + " " + std::to_string(height / 2) + " click " + std::to_string(button));
}

/// Sends `keys` (xdotool's names) to the window of process `pid`, waiting up to
/// `seconds` for it. The keys never repeat.
inline void sendKeys(pid_t pid, const std::string& keys, double seconds) {
    turnOffKeyRepeat();
    const std::string w = programWindow(pid, seconds);
    commandOutput("xdotool windowactivate --sync " + w + " 2>/dev/null; xdotool key --window " + w + " " + keys);
}

/// Writes the program's settings file under `home` (JSON text) before it starts.
inline void writeProgramDefaults(const std::filesystem::path& home, const std::string& json) {
    const auto defaults = home / "config/app.ombrel.Ombrel/defaults.json";
    std::filesystem::create_directories(defaults.parent_path());
    std::ofstream(defaults) << json;
}

/// Saves a picture of the whole screen, for a wait that ran out, in the failure folder
/// (`$OMBREL_TEST_FAILURE_DIR`, else /tmp/ombrel-test-failures); a line naming the file.
inline std::string screenPicture(const std::string& name) {
    const char* dir = std::getenv("OMBREL_TEST_FAILURE_DIR");
    const std::filesystem::path folder = dir ? dir : "/tmp/ombrel-test-failures";
    std::filesystem::create_directories(folder);
    const auto file = folder / (name + ".png");
    commandOutput("import -window root " + file.string() + " 2>/dev/null");
    return "screen: " + file.string() + "\n";
}

/// The program's database file under `home` (empty before it exists).
inline std::filesystem::path databaseFileUnder(const std::filesystem::path& home) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(home, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->path().filename() == "ombrel.db") return it->path();
    return {};
}

/// Whether the program under `home` keeps the web archive of `address` beside its map
/// file (the archive is written whole, at once).
inline bool webArchiveKeptUnder(const std::filesystem::path& home, const std::string& address) {
    const auto database = databaseFileUnder(home);
    const auto url = Url::parse(address);
    return !database.empty() && url &&
           std::filesystem::exists(database.parent_path() / "OmbrelWebArchives" /
                                   (CacheService::cacheKeyFor(*url) + ".webarchive"));
}

/// The rows of a query on a database file, read-only, each column as text ("" for NULL).
inline std::vector<std::vector<std::string>> queryRows(const std::filesystem::path& file, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                    const auto* text = sqlite3_column_text(statement, i);
                    row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
                }
                rows.push_back(std::move(row));
            }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

/// Runs `sql` on a database file of a program that is not running; true when it ran.
inline bool executeSql(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    bool ran = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
               sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ran;
}

/// The first column of each row of a query on a database file, read-only.
inline std::vector<std::string> firstColumn(const std::filesystem::path& file, const std::string& sql) {
    std::vector<std::string> values;
    for (auto& row : queryRows(file, sql)) values.push_back(row.empty() ? std::string() : std::move(row[0]));
    return values;
}

}  // namespace ombrel::test
