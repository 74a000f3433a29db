// How much of the map a process killed with SIGKILL while filing pages loses.
//
// A child process runs the program's own write path (the mind-map graph on the GLib main
// loop, its store on the "map-store" thread, a real SQLite file with the program's journal
// and sync settings) and files a page at a steady rate, as a visit of a new address does
// (the page added to its site node, then `save()`), telling the parent each page's id and
// the moment of its filing (CLOCK_MONOTONIC, the same clock in both processes) through a
// pipe. The parent kills it at a random moment, reads the file and reports every page filed
// but not stored, with its age at the kill.
//
//   ombrel_map_kill_bench [kills=30] [interval_ms=100] [seed=1]

#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Database/MindmapStore.h"
#include "Models/MindmapGraph.h"
#include "Platform/DefaultsStore.h"
#include "Platform/GlibScheduler.h"
#include "Platform/Log.h"

#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace ombrel;

constexpr int kReportFd = 3;

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// ---- The child: files pages until it is killed ----------------------------------------------

int runChild(const std::filesystem::path& folder, int intervalMs) {
    platform::setLogQuietForTesting(true);
    platform::GlibScheduler scheduler;
    platform::Scheduler::setMain(&scheduler);
    platform::DefaultsStore defaults(folder / "defaults.json");
    platform::DefaultsStore::setStandardForTesting(&defaults);
    db::DatabaseManager database(folder / "ombrel.db");
    database.open();
    db::DatabaseMigrations::run(database);
    db::MindmapStore::install();

    MindmapGraph::Environment env;
    env.database = &database;
    env.unpinnedTopicCap = [] { return std::int64_t{1000}; };
    env.topicAgingEnabled = [] { return false; };
    MindmapGraph graph(env);
    Map map;
    map.id = 1;
    map.name = "Default Map";
    graph.maps.set({map});
    const Branch first = graph.createNewBranch("Reading", SiteNode(std::vector<Page>{Page(*Url::parse("https://site-0.test/"), "Home")}));
    graph.flushPendingSave();

    int filed = 0;
    std::optional<Uuid> topic = first.id;
    const auto fileOne = [&] {
        ++filed;
        const std::string n = std::to_string(filed);
        std::optional<Uuid> pageId;
        if (filed % 25 == 0) {
            // Now and then a new site of its own topic, as a search does.
            SiteNode node(std::vector<Page>{Page(*Url::parse("https://site-" + n + ".test/"), "Home " + n)});
            pageId = node.pages[0].id;
            topic = graph.createNewBranch("Topic " + n, std::move(node)).id;
        } else {
            const auto index = graph.branchIndex(*topic);
            if (!index) return;
            graph.editBranch(*index, [&](Branch& branch) {
                if (const auto page = branch.siteNodes[0].addPage(*Url::parse("https://site.test/page-" + n), "Page " + n))
                    pageId = page->id;
            });
        }
        graph.sendChangeNotice();
        graph.save();
        if (!pageId) return;
        char line[96];
        const int length = std::snprintf(line, sizeof line, "%s %.6f\n", pageId->toString().c_str(), monotonicSeconds());
        if (write(kReportFd, line, static_cast<std::size_t>(length)) != length) std::_Exit(3);
    };
    scheduler.postRepeating(intervalMs / 1000.0, fileOne);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);  // until killed
    return 0;
}

// ---- The parent: starts, kills and reads ----------------------------------------------------

std::set<std::string> storedPages(const std::filesystem::path& file) {
    std::set<std::string> ids;
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(raw, "SELECT id FROM pages", -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                ids.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(raw);
    return ids;
}

struct Kill {
    int filed = 0;
    std::vector<double> lostAges;
};

Kill killOnce(const std::string& self, int intervalMs, double killAfterSeconds) {
    char pattern[] = "/tmp/ombrel-kill-bench-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    int report[2];
    if (pipe(report) != 0) std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The read end first: it may be the descriptor the write end goes to.
    posix_spawn_file_actions_addclose(&actions, report[0]);
    posix_spawn_file_actions_adddup2(&actions, report[1], kReportFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments = {self, "--child", folder.string(), std::to_string(intervalMs)};
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::exit(2);
    posix_spawn_file_actions_destroy(&actions);
    close(report[1]);

    // Read the reports as they come; the kill falls `killAfterSeconds` after the first.
    std::string text;
    std::map<std::string, double> filedAt;
    double firstAt = 0;
    double killedAt = 0;
    fcntl(report[0], F_SETFL, O_NONBLOCK);
    const auto drain = [&] {
        char buffer[4096];
        for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
            char id[64];
            double at = 0;
            if (std::sscanf(text.substr(0, end).c_str(), "%63s %lf", id, &at) == 2) {
                filedAt[id] = at;
                if (firstAt == 0) firstAt = at;
            }
        }
    };
    while (true) {
        drain();
        if (firstAt > 0 && monotonicSeconds() >= firstAt + killAfterSeconds) break;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "the child ended by itself (status %d)\n", status);
            std::exit(2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    killedAt = monotonicSeconds();
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    drain();
    close(report[0]);

    Kill outcome;
    const auto stored = storedPages(folder / "ombrel.db");
    outcome.filed = static_cast<int>(filedAt.size());
    for (const auto& [id, at] : filedAt)
        if (!stored.count(id)) outcome.lostAges.push_back(killedAt - at);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--child") return runChild(argv[2], std::atoi(argv[3]));
    const int kills = argc > 1 ? std::atoi(argv[1]) : 30;
    const int intervalMs = argc > 2 ? std::atoi(argv[2]) : 100;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1u;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> when(1.0, 3.0);

    int filed = 0;
    std::vector<double> lost;
    std::vector<double> oldestPerKill;
    for (int k = 0; k < kills; ++k) {
        const Kill one = killOnce(self, intervalMs, when(random));
        filed += one.filed;
        lost.insert(lost.end(), one.lostAges.begin(), one.lostAges.end());
        double oldest = 0;
        for (double age : one.lostAges) oldest = std::max(oldest, age);
        oldestPerKill.push_back(oldest);
        std::printf("kill %2d: %3d pages filed, %d lost", k + 1, one.filed, static_cast<int>(one.lostAges.size()));
        if (!one.lostAges.empty()) std::printf(", the oldest %.3f s old", oldest);
        std::printf("\n");
        std::fflush(stdout);
    }
    std::sort(lost.begin(), lost.end());
    const auto olderThanHalfASecond = std::count_if(lost.begin(), lost.end(), [](double age) { return age > 0.5; });
    std::printf("\n%d kills, a page every %d ms: %d pages filed, %zu lost, %ld of them filed more than 0.5 s before the kill\n",
                kills, intervalMs, filed, lost.size(), static_cast<long>(olderThanHalfASecond));
    if (!lost.empty())
        std::printf("ages of the lost pages: median %.3f s, oldest %.3f s\n", lost[lost.size() / 2], lost.back());
    return olderThanHalfASecond == 0 ? 0 : 1;
}
