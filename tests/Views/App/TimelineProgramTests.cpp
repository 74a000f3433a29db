#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <sys/wait.h>

using namespace ombrel;

namespace {

void stopProgram(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

std::size_t liveTopics(const std::filesystem::path& home) {
    const auto file = test::databaseFileUnder(home);
    if (file.empty()) return 0;
    const auto rows = test::firstColumn(file, "SELECT count(*) FROM branches WHERE deleted_at IS NULL");
    return rows.empty() ? 0 : std::stoul(rows[0]);
}

bool logHas(const std::filesystem::path& log, const std::string& text) {
    return test::readProgramLog(log).find(text) != std::string::npos;
}

// Moves everything the map holds two days into the past, as if browsed then.
void shiftMapIntoThePast(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const char* kShift = "strftime('%Y-%m-%dT%H:%M:%SZ', {}, '-2 days')";
    const std::pair<const char*, const char*> columns[] = {
        {"branches", "created_at"},    {"branches", "last_interacted_at"}, {"subtopics", "created_at"},
        {"site_nodes", "timestamp"},   {"pages", "timestamp"},             {"pages", "last_visited_at"},
    };
    for (const auto& [table, column] : columns) {
        std::string shifted = kShift;
        shifted.replace(shifted.find("{}"), 2, column);
        const std::string sql = std::string("UPDATE ") + table + " SET " + column + " = " + shifted + " WHERE " +
                                column + " IS NOT NULL";
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << (error ? error : "");
        sqlite3_free(error);
    }
    sqlite3_close(db);
}

}  // namespace

// Two topics browsed two days apart: dragging the timeline to the day between them shows
// the map as it stood then, the first topic alone; "Return to Now" brings both back.
TEST(TimelineProgram, DraggingToAPastDayShowsTheMapAsItStoodAndReturnToNowBringsItBack) {
    ASSERT_TRUE(std::filesystem::exists(test::programPath())) << test::programPath();
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    test::LocalHttpServer pages([](const test::LocalHttpServer::Request& request) {
        test::LocalHttpServer::Response response;
        const std::string subject = request.target.find("tides") != std::string::npos ? "Tides" : "Ropes";
        response.body = "<html><head><title>" + subject + "</title></head><body><h1>" + subject + "</h1></body></html>";
        return response;
    });
    test::TempDir home;
    // A key for a backend that is not there: no AI set-up wizard over the window, and
    // nothing leaves the machine.
    const std::string unused = "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::unusedPort());
    const std::vector<std::string> environment{"CLAUDE_API_KEY=sk-ant-timeline-key", "ANTHROPIC_BASE_URL=" + unused,
                                               "OPENAI_BASE_URL=" + unused};

    // The first topic, then pushed two days back while the program is closed.
    const auto firstLog = home / "first.log";
    const pid_t first = test::startProgram(home.path(), {pages.url("/ropes.html")}, firstLog, environment);
    ASSERT_TRUE(test::waitFor([&] { return liveTopics(home.path()) == 1; }, test::kProgramWaitSeconds))
        << test::readProgramLog(firstLog);
    stopProgram(first);
    shiftMapIntoThePast(test::databaseFileUnder(home.path()));

    // The second topic, today, on another host.
    const auto log = home / "second.log";
    const std::string second = "http://localhost:" + std::to_string(pages.port()) + "/tides.html";
    const pid_t pid = test::startProgram(home.path(), {second}, log, environment);
    ASSERT_TRUE(test::waitFor([&] { return liveTopics(home.path()) == 2; }, test::kProgramWaitSeconds))
        << test::readProgramLog(log);

    // The map alone across the window, then a drag of the strip under it one day (150
    // points at the starting zoom) towards the past.
    const std::string window = test::programWindow(pid, test::kProgramWaitSeconds);
    ASSERT_FALSE(window.empty());
    // The offer to become the default browser is turned down first.
    ASSERT_TRUE(test::waitFor([&] { return logHas(log, "Offering to make Ombrel the default browser"); },
                              test::kProgramWaitSeconds));
    test::sendKeys(pid, "Escape", test::kProgramWaitSeconds);
    test::sendKeys(pid, "ctrl+slash", test::kProgramWaitSeconds);
    const auto [width, height] = test::windowSize(window);
    const int y = height - 25;
    const std::string w = " --window " + window + " ";
    test::commandOutput("xdotool mousemove" + w + "40 " + std::to_string(y) + " mousedown 1");
    for (int x = 60; x <= 190; x += 10)
        test::commandOutput("xdotool mousemove" + w + std::to_string(x) + " " + std::to_string(y));
    test::commandOutput("xdotool mouseup 1");
    ASSERT_TRUE(test::waitFor([&] { return logHas(log, ": 1 topics"); }, test::kProgramWaitSeconds))
        << test::readProgramLog(log);

    // The banner over the bottom of the map, its button at the trailing end (clicked
    // again until the map pane has taken the whole window).
    const std::string button = std::to_string(width - 70) + " " + std::to_string(height - 50 - 18);
    EXPECT_TRUE(test::waitFor(
        [&] {
            if (logHas(log, "Timeline: map as of now: 2 topics")) return true;
            test::commandOutput("xdotool mousemove" + w + button + " click 1");
            return logHas(log, "Timeline: map as of now: 2 topics");
        },
        test::kProgramWaitSeconds, 1000))
        << test::readProgramLog(log);
    stopProgram(pid);
}
