// The real program browsing a site whose address carries a user name and password
// (http://alice:PASSWORD@127.0.0.1:…/): the site gets them, and nothing the program
// keeps of the visit (the map's rows, the navigation ledger, the caches of pages, page
// states, thumbnails and icons, the log) holds the password or the user name.

#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using ombrel::test::LocalHttpServer;
using ombrel::test::TempDir;
using ombrel::test::firstColumn;
using ombrel::test::queryRows;
using ombrel::test::waitFor;

constexpr const char* kUserToken = "ALICEUSERMARK";
constexpr const char* kPasswordToken = "PWMARK7731";
// base64("ALICEUSERMARK:PWMARK7731")
constexpr const char* kBasicCredentials = "Basic QUxJQ0VVU0VSTUFSSzpQV01BUks3NzMx";

class AddressUserInfoEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ombrel::test::programPath()));
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a display";
    }
    void TearDown() override { ombrel::test::killProgram(pid_); }
    std::filesystem::path logFile() const { return home_ / "ombrel.log"; }
    std::string log() const { return ombrel::test::readProgramLog(logFile()); }
    std::filesystem::path databaseFile() const { return ombrel::test::databaseFileUnder(home_.path()); }

    TempDir home_;
    pid_t pid_ = -1;
};

/// The files under `folder` whose bytes hold `token`.
std::vector<std::string> filesHolding(const std::filesystem::path& folder, const std::string& token) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.find(token) != std::string::npos) found.push_back(it->path().string());
    }
    return found;
}

/// The tables and rows of the database file that hold `token` in any column.
std::vector<std::string> rowsHolding(const std::filesystem::path& file, const std::string& token) {
    std::vector<std::string> found;
    for (const auto& table : firstColumn(file, "SELECT name FROM sqlite_master WHERE type = 'table'"))
        for (const auto& row : queryRows(file, "SELECT * FROM \"" + table + "\""))
            for (const auto& column : row)
                if (column.find(token) != std::string::npos) found.push_back(table + ": " + column.substr(0, 200));
    return found;
}

}  // namespace

TEST_F(AddressUserInfoEndToEnd, APasswordInTheAddressReachesTheSiteAndNothingTheProgramKeeps) {
    std::atomic<int> authorised{0};
    // The second page goes on once the test has seen it filed: under load the program
    // may take longer to settle a page than a page's own timer would wait.
    std::atomic<bool> mayGoOn{false};
    LocalHttpServer server([&](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        if (request.target.starts_with("/go-on")) {
            response.headers["Content-Type"] = "text/plain";
            response.headers["Cache-Control"] = "no-store";
            response.body = mayGoOn ? "yes" : "no";
            return response;
        }
        const auto auth = request.headers.find("authorization");
        if (auth == request.headers.end() || auth->second != kBasicCredentials) {
            response.status = 401;
            response.headers["WWW-Authenticate"] = "Basic realm=\"test\"";
            response.body = "<!doctype html><title>Locked</title>";
            return response;
        }
        ++authorised;
        if (request.target.starts_with("/favicon")) {
            response.status = 404;
            return response;
        }
        if (request.target.starts_with("/first.html")) {
            // The page goes on by itself to a second page of the site, by a relative link.
            response.body =
                "<!doctype html><title>First page</title><h1>First</h1>"
                "<script>window.addEventListener('load', function() {"
                "  setTimeout(function() { location.href = 'second.html?from=first'; }, 300); });</script>";
        } else if (request.target.starts_with("/second.html")) {
            // Once the launch's page is filed, it goes on to a third: a visit within the site. Its
            // questions to the server leave no resource entries, which the program
            // counts to tell whether a page has settled.
            response.body =
                "<!doctype html><title>Second page</title><h1>Second</h1>"
                "<script>performance.setResourceTimingBufferSize(0);"
                "function ask() {"
                "  fetch('/go-on').then(function(r) { return r.text(); }).then(function(t) {"
                "    if (t === 'yes') location.href = 'third.html'; else setTimeout(ask, 100); },"
                "    function() { setTimeout(ask, 100); }); }"
                "window.addEventListener('load', ask);</script>";
        } else {
            response.body = "<!doctype html><title>Third page</title><h1>Third</h1><p>Arrived.</p>";
        }
        return response;
    });
    const std::string address = std::string("http://") + kUserToken + ":" + kPasswordToken + "@127.0.0.1:" +
                                std::to_string(server.port()) + "/first.html";
    ombrel::test::writeProgramDefaults(home_.path(), R"({"SuppressDefaultBrowserPrompt": true})");
    pid_ = ombrel::test::startProgram(home_.path(), {address}, logFile());

    // The page the launch settled at is filed (the second, or on a loaded machine the
    // first, which the program may find settled before its script moves on), and then the
    // visit to the third is in the ledger.
    const char* const filedPage =
        "SELECT url FROM pages WHERE (url LIKE '%/first.html%' OR url LIKE '%/second.html%') AND deleted_at IS NULL";
    ASSERT_TRUE(waitFor(
        [&] {
            const auto file = databaseFile();
            return !file.empty() && firstColumn(file, filedPage).size() == 1;
        },
        ombrel::test::kProgramWaitSeconds))
        << log();
    mayGoOn = true;
    ASSERT_TRUE(waitFor(
        [&] {
            return !firstColumn(databaseFile(), "SELECT id FROM navigation_history WHERE url LIKE '%/third.html%'")
                        .empty();
        },
        ombrel::test::kProgramWaitSeconds))
        << log();
    EXPECT_GE(authorised.load(), 3) << "the site got the user name and password";

    // Ending the program writes what it keeps (the page cache, page states) and lets it go.
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, ombrel::test::kProgramWaitSeconds))
        << log();
    pid_ = -1;

    const auto file = databaseFile();
    ASSERT_FALSE(file.empty());
    const auto filed = firstColumn(file, filedPage);
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_TRUE(filed[0].starts_with("http://127.0.0.1:"))
        << filed[0] << ": the page is filed under its address without the user name and password";
    EXPECT_FALSE(firstColumn(file, "SELECT url FROM navigation_history WHERE url LIKE 'http://127.0.0.1:%/third.html'")
                     .empty());
    for (const std::string token : {kPasswordToken, kUserToken}) {
        const auto rows = rowsHolding(file, token);
        EXPECT_TRUE(rows.empty()) << token << " in " << rows.size() << " rows, first: " << rows.front();
        const auto files = filesHolding(home_.path(), token);
        std::string listed;
        for (const auto& f : files) listed += "\n  " + f;
        EXPECT_TRUE(files.empty()) << token << " in files:" << listed;
    }
}
