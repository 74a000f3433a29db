// Starts the real program twice on the test's session bus: the second process hands
// its address to the first, which opens it, and quits.

#include "Platform/AppIdentity.h"
#include "Platform/DataFolders.h"
#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using ombrel::test::LocalHttpServer;
using ombrel::test::TempDir;
using ombrel::test::kProgramWaitSeconds;
using ombrel::test::programPath;
using ombrel::test::waitFor;

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(programPath())) << programPath();
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(bus_, nullptr);
        ASSERT_FALSE(nameHasOwner()) << "another instance owns the name on this bus";
    }
    void TearDown() override {
        for (pid_t pid : running_) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        if (bus_) g_object_unref(bus_);
    }

    /// Starts the program with `args`; its standard error goes to `logName` in the
    /// temporary folder. The data and settings folders are the test's own.
    pid_t start(const std::vector<std::string>& args, const std::string& logName) {
        const pid_t pid = ombrel::test::startProgram(home_.path(), args, home_ / logName);
        running_.push_back(pid);
        return pid;
    }

    /// Waits for `pid` to end; its exit status, or no value on time-out.
    std::optional<int> waitForExit(pid_t pid, double seconds) {
        std::optional<int> result;
        waitFor(
            [&] {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) != pid) return false;
                result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                std::erase(running_, pid);
                return true;
            },
            seconds);
        return result;
    }

    std::string logOf(const std::string& logName) {
        return ombrel::test::readProgramLog(home_ / logName);
    }

    bool nameHasOwner() {
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", ombrel::platform::kApplicationId), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
            2000, nullptr, nullptr);
        if (!reply) return false;
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned;
    }

    TempDir home_;
    GDBusConnection* bus_ = nullptr;
    std::vector<pid_t> running_;
};

}  // namespace

TEST_F(SingleInstance, SecondProcessHandsItsAddressToTheFirstAndQuits) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        response.body = "<!doctype html><title>Handed over</title><p>" + request.target;
        return response;
    });
    const pid_t first = start({}, "first.log");
    ASSERT_TRUE(waitFor([&] { return nameHasOwner(); }, kProgramWaitSeconds)) << logOf("first.log");
    ASSERT_TRUE(waitFor([&] { return logOf("first.log").find("Adopting content window") != std::string::npos; }, kProgramWaitSeconds))
        << logOf("first.log");

    const std::string address = server.url("/handed-over");
    const pid_t second = start({address}, "second.log");
    const auto status = waitForExit(second, kProgramWaitSeconds);
    ASSERT_TRUE(status) << "the second process did not quit";
    EXPECT_EQ(*status, 0);
    const std::string secondLog = logOf("second.log");
    EXPECT_NE(secondLog.find("🚦 Another Ombrel instance is already running (pid " + std::to_string(first) + ", "),
              std::string::npos)
        << secondLog;
    EXPECT_NE(secondLog.find(") — deferring to it and quitting"), std::string::npos);
    EXPECT_EQ(secondLog.find("Adopting content window"), std::string::npos) << "the second process opened a window";

    // The first instance opens the address in its web view.
    EXPECT_TRUE(waitFor(
        [&] {
            for (const auto& request : server.requests())
                if (request.target == "/handed-over") return true;
            return false;
        },
        60))
        << logOf("first.log");
    EXPECT_NE(logOf("first.log").find("🔗 BrowserWindowModel: Opening URL from external source: " + address),
              std::string::npos);

    // A link of a scheme that is not opened from outside is refused by the first instance.
    const pid_t third = start({"javascript:alert(1)"}, "third.log");
    EXPECT_EQ(waitForExit(third, kProgramWaitSeconds), 0);
    EXPECT_TRUE(waitFor([&] { return logOf("first.log").find("Refusing to open a \"javascript\" link") !=
                                     std::string::npos; }, kProgramWaitSeconds))
        << logOf("first.log");
}

// A signal to end (logout, kill, Ctrl+C) runs the termination sequence, which
// writes the map's pending changes, and ends the process normally.
TEST_F(SingleInstance, EndingSignalsQuitThroughTheTerminationSequence) {
    struct Case {
        int signalNumber;
        const char* name;
    };
    const Case cases[] = {{SIGTERM, "term"}, {SIGINT, "int"}, {SIGHUP, "hup"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string logName = std::string(c.name) + ".log";
        const pid_t pid = start({}, logName);
        ASSERT_TRUE(waitFor([&] { return logOf(logName).find("Adopting content window") != std::string::npos; }, kProgramWaitSeconds))
            << logOf(logName);
        ASSERT_EQ(::kill(pid, c.signalNumber), 0);
        const auto status = waitForExit(pid, kProgramWaitSeconds);
        ASSERT_TRUE(status) << "the process did not end";
        EXPECT_EQ(*status, 0) << logOf(logName);
        const std::string log = logOf(logName);
        EXPECT_NE(log.find("👋 Termination sequence finished"), std::string::npos) << log;
        ASSERT_TRUE(waitFor([&] { return !nameHasOwner(); }, kProgramWaitSeconds));
    }
}

// An address or a file name that is not UTF-8 reaches the running instance intact,
// as it does when the first instance is started with it.
TEST_F(SingleInstance, NonUtf8ArgumentsReachTheRunningInstance) {
    LocalHttpServer server([](const LocalHttpServer::Request&) {
        LocalHttpServer::Response response;
        response.body = "<!doctype html><title>Latin-1 link</title>";
        return response;
    });
    const std::filesystem::path page = home_ / "caf\xe9.html";
    { std::ofstream(page) << "<!doctype html><title>Latin-1 name</title><p>here"; }
    start({}, "first.log");
    ASSERT_TRUE(waitFor([&] { return logOf("first.log").find("Adopting content window") != std::string::npos; }, kProgramWaitSeconds))
        << logOf("first.log");

    const pid_t link = start({server.url("/caf\xe9")}, "link.log");
    EXPECT_EQ(waitForExit(link, kProgramWaitSeconds), 0);
    EXPECT_TRUE(waitFor(
        [&] {
            for (const auto& request : server.requests())
                if (request.target == "/caf%E9") return true;
            return false;
        },
        30))
        << logOf("first.log") << "\n--- second ---\n" << logOf("link.log");

    const pid_t file = start({page.string()}, "file.log");
    EXPECT_EQ(waitForExit(file, kProgramWaitSeconds), 0);
    EXPECT_TRUE(waitFor(
        [&] {
            const std::string log = logOf("first.log");
            return log.find("Opening URL from external source: file://") != std::string::npos &&
                   log.find("caf%E9.html") != std::string::npos;
        }, kProgramWaitSeconds))
        << logOf("first.log");
    EXPECT_EQ(logOf("first.log").find("Failed to parse URL"), std::string::npos) << logOf("first.log");
    EXPECT_EQ(logOf("link.log").find("CRITICAL"), std::string::npos) << logOf("link.log");
}

namespace {

/// Every file of the program's own under `home` (its web engine's data aside) with its bytes.
std::map<std::string, std::string> programFilesUnder(const std::filesystem::path& home) {
    std::map<std::string, std::string> files;
    for (const auto& folder : {home / "data/app.ombrel.Ombrel", home / "config/app.ombrel.Ombrel"}) {
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            if (it->path().filename() == "WebsiteData") {
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file()) continue;
            std::ifstream in(it->path(), std::ios::binary);
            files[it->path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

/// A session bus of its own (another login's), ended with the object.
struct OtherSessionBus {
    OtherSessionBus() {
        std::istringstream out(ombrel::test::commandOutput("dbus-daemon --session --fork --print-address=1 --print-pid=1"));
        std::getline(out, address);
        out >> pid;
    }
    ~OtherSessionBus() {
        if (pid > 0) ::kill(pid, SIGTERM);
    }
    std::string address;
    pid_t pid = 0;
};

}  // namespace

// A second process on another session bus (another login of the same user on the same
// profile) does not open the map the first has open: it says so, writes nothing, and
// ends once the user has read it; the first goes on as before.
TEST_F(SingleInstance, AProcessOnAnotherBusSaysTheMapIsOpenAndWritesNothing) {
    const pid_t first = start({}, "first.log");
    ASSERT_TRUE(waitFor([&] { return !ombrel::test::programWindow(first, 1).empty(); }, kProgramWaitSeconds))
        << logOf("first.log");
    ASSERT_TRUE(waitFor([&] { return !ombrel::test::databaseFileUnder(home_.path()).empty(); }, kProgramWaitSeconds));
    // The first stands still meanwhile: whatever changes in the profile is the second's.
    ASSERT_EQ(::kill(first, SIGSTOP), 0);
    struct GoOn {
        pid_t pid;
        ~GoOn() { ::kill(pid, SIGCONT); }
    } goOn{first};
    const auto before = programFilesUnder(home_.path());
    ASSERT_FALSE(before.empty());

    const OtherSessionBus otherBus;
    ASSERT_FALSE(otherBus.address.empty());
    const pid_t second = ombrel::test::startProgram(home_.path(), {}, home_ / "second.log",
                                                    {"DBUS_SESSION_BUS_ADDRESS=" + otherBus.address});
    running_.push_back(second);
    const std::string shown = ombrel::test::programWindow(second, kProgramWaitSeconds);
    ASSERT_FALSE(shown.empty()) << logOf("second.log");
    EXPECT_EQ(ombrel::test::commandOutput("xdotool getwindowname " + shown), "Ombrel is already open with this map\n");
    // Its one button, at the bottom of the message, closes it.
    const auto [width, height] = ombrel::test::windowSize(shown);
    ombrel::test::commandOutput("xdotool mousemove --window " + shown + " " + std::to_string(width / 2) + " " +
                                std::to_string(height - 12) + " click 1");
    const auto status = waitForExit(second, kProgramWaitSeconds);
    ASSERT_TRUE(status) << "the second process did not end";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(programFilesUnder(home_.path()), before) << "the second process wrote to the profile";

    ::kill(first, SIGCONT);
    EXPECT_TRUE(nameHasOwner()) << "the first goes on";
}
