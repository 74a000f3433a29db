// The main loop's turns while another program holds the map's file locked
// (`PRAGMA locking_mode=EXCLUSIVE` and a write, as the `sqlite3` shell leaves it) for
// a number of seconds (30 unless given). A 60 Hz timer stands in for the canvas's
// frames, each asking the position cache for a structure it has not seen; the gaps
// between the timer's turns are what the user sees as a frozen window.
//
// Two runs: the miss read on the main thread (what the position cache did before its
// misses moved to its own thread), then `CMPositionCacheService::getPositions`.

#include "Database/CMPositionCacheRepository.h"
#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Platform/GlibScheduler.h"
#include "Platform/Log.h"
#include "Platform/NamedThread.h"
#include "Services/CMPositionCacheService.h"

#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace ombrel;
namespace fs = std::filesystem;

namespace {

struct Gaps {
    std::vector<double> ms;
    void print(const char* name) const {
        auto sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&](double q) { return sorted.empty() ? 0.0 : sorted[static_cast<std::size_t>(q * (sorted.size() - 1))]; };
        const auto over = std::count_if(sorted.begin(), sorted.end(), [](double g) { return g > 100.0; });
        std::printf("%-28s turns %5zu  median %7.1f ms  p99 %7.1f ms  max %8.1f ms  gaps over 100 ms: %ld\n", name,
                    sorted.size(), at(0.5), at(0.99), sorted.empty() ? 0.0 : sorted.back(), static_cast<long>(over));
    }
};

/// One run: the lock held for `seconds` from another connection, the timer asking for a
/// new structure each turn through `ask`, for `seconds` and a second more.
Gaps run(const fs::path& file, double seconds, const std::function<void(std::int64_t)>& ask) {
    sqlite3* other = nullptr;
    sqlite3_open(file.c_str(), &other);
    sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; CREATE TABLE IF NOT EXISTS held (x); COMMIT",
                 nullptr, nullptr, nullptr);
    auto release = platform::startThread("lock-holder", [other, seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        sqlite3_close(other);
    });
    Gaps gaps;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    struct State {
        Gaps* gaps;
        const std::function<void(std::int64_t)>* ask;
        std::int64_t next = 1'000'000;
        gint64 last = 0;
        gint64 end = 0;
        GMainLoop* loop;
    } state{&gaps, &ask, 1'000'000, g_get_monotonic_time(), g_get_monotonic_time() + static_cast<gint64>((seconds + 1) * 1e6), loop};
    g_timeout_add(16, [](gpointer data) -> gboolean {
        auto* s = static_cast<State*>(data);
        const gint64 now = g_get_monotonic_time();
        // From one turn's start to the next: what the turn itself took counts.
        s->gaps->ms.push_back(static_cast<double>(now - s->last) / 1000.0);
        s->last = now;
        (*s->ask)(s->next++);
        if (g_get_monotonic_time() >= s->end) {
            g_main_loop_quit(s->loop);
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }, &state);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    release.join();
    return gaps;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    platform::setLogQuietForTesting(true);
    char folderTemplate[] = "/tmp/ombrel-lock-bench-XXXXXX";
    const fs::path folder = ::mkdtemp(folderTemplate);
    const fs::path file = folder / "ombrel.db";
    platform::GlibScheduler scheduler;
    platform::Scheduler::setMain(&scheduler);
    {
        db::DatabaseManager setup(file);
        setup.open();
        db::DatabaseMigrations::run(setup);
    }
    db::DatabaseManager database(file);
    database.open();
    db::CMPositionCacheRepository repository(database);
    auto service = std::make_unique<CMPositionCacheService>(database);
    database.close();  // the other program takes its lock with no other connection open
    std::printf("Another program holds the file for %.0f s; a frame every 16 ms asks for a new structure\n", seconds);

    const auto reopen = [&] {
        // As the program's start-up opens it: not waiting for the lock.
        database.withoutWaitingForLocks([&] { database.open(); });
    };
    Gaps before = run(file, seconds, [&](std::int64_t hash) {
        if (!database.isOpen()) reopen();
        try {
            (void)repository.findByHash(hash, MindmapLayoutType::compact);
        } catch (const std::exception&) {
        }
    });
    database.close();
    Gaps after = run(file, seconds, [&](std::int64_t hash) {
        if (!database.isOpen()) reopen();
        (void)service->getPositions(hash, MindmapLayoutType::compact);
    });
    before.print("miss read on the main thread");
    after.print("getPositions (its thread)");
    service->waitForBackgroundWork();
    service.reset();
    platform::Scheduler::setMain(nullptr);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
