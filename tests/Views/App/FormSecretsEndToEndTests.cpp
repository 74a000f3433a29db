// The real program on a site whose forms a person fills in and sends (a card, an
// address, a login inside a frame, a plain login) and then quitting: nothing it keeps
// on disk (the page states it writes at the end, the map, the caches, the log) holds
// what was typed, and every file it wrote is the user's only.

#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using ombrel::test::LocalHttpServer;
using ombrel::test::TempDir;
using ombrel::test::firstColumn;
using ombrel::test::waitFor;
namespace fs = std::filesystem;

/// What the pages' own scripts type into their forms (the pages carry them reversed,
/// so a copy of a page's markup holds none of them).
constexpr const char* kTyped[] = {"4111111111111111", "11/37", "8524", "17 Quillfeather Lane", "QX9 4ZZ",
                                  "ada@quill.example", "frame-user-5150", "frame-pw-6262", "ada-login-4471",
                                  "pw-secret-9932"};

/// `text` as a form sends it.
std::string formEncodedText(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == ' ' ? std::string("+") : c == '/' ? "%2F" : c == '@' ? "%40" : std::string(1, c);
    return out;
}

/// A page whose script fills the fields (id → value) and sends its form.
std::string fillingPage(const std::string& form, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string script;
    for (const auto& [id, value] : fields)
        script += "document.getElementById('" + id + "').value = '" + std::string(value.rbegin(), value.rend()) +
                  "'.split('').reverse().join('');";
    return form + "<script>window.addEventListener('load', function() { setTimeout(function() {" + script +
           "document.forms[0].submit(); }, 300); });</script>";
}

/// A page that goes on to `next` by itself.
std::string goingOn(const std::string& next) {
    return "<p>done<script>window.addEventListener('load', function() { setTimeout(function() {"
           "location.href = '" + next + "'; }, 300); });</script>";
}

/// The files under `folder` whose bytes hold `token`.
std::vector<std::string> filesWith(const fs::path& folder, const std::string& token) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.find(token) != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
}

class FormSecretsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(ombrel::test::programPath()));
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a display";
    }
    void TearDown() override { ombrel::test::killProgram(pid_); }
    fs::path logFile() const { return home_ / "ombrel.log"; }
    std::string log() const { return ombrel::test::readProgramLog(logFile()); }

    TempDir home_;
    pid_t pid_ = -1;
};

}  // namespace

TEST_F(FormSecretsEndToEnd, WhatWasTypedIntoFormsIsInNoFileAndEveryFileIsTheUsersOnly) {
    std::atomic<int> startShown{0};
    // The first page goes on once the test has seen it filed.
    std::atomic<bool> mayGoOn{false};
    const std::map<std::string, std::string> pages = {
        {"/start", "<p>start<script>performance.setResourceTimingBufferSize(0);"
                   "function ask() { fetch('/go-on').then(function(r) { return r.text(); }).then(function(t) {"
                   "  if (t === 'yes') location.href = '/card'; else setTimeout(ask, 100); },"
                   "  function() { setTimeout(ask, 100); }); }"
                   "window.addEventListener('load', ask);</script>"},
        {"/card", fillingPage("<form method=post action=/paid><input name=number id=n><input name=exp id=e>"
                              "<input name=cvc id=c></form>",
                              {{"n", "4111111111111111"}, {"e", "11/37"}, {"c", "8524"}})},
        {"/paid", goingOn("/address")},
        {"/address", fillingPage("<form method=post action=/sent><input name=street id=s><input name=postcode id=z>"
                                 "<input name=email id=m></form>",
                                 {{"s", "17 Quillfeather Lane"}, {"z", "QX9 4ZZ"}, {"m", "ada@quill.example"}})},
        {"/sent", goingOn("/framed")},
        {"/framed", "<iframe src=/frame-login></iframe><script>window.addEventListener('load', function() {"
                    "setTimeout(function() { location.href = '/login'; }, 1500); });</script>"},
        {"/frame-login", fillingPage("<form method=post action=/frame-done><input name=user id=u>"
                                     "<input type=password name=pass id=p></form>",
                                     {{"u", "frame-user-5150"}, {"p", "frame-pw-6262"}})},
        {"/frame-done", "<p>in"},
        {"/login", fillingPage("<form method=post action=/signed-in><input name=username id=u>"
                               "<input type=password name=password id=p></form>",
                               {{"u", "ada-login-4471"}, {"p", "pw-secret-9932"}})},
        // Back to the first page: the view the map keeps for it holds the whole list.
        {"/signed-in", goingOn("/start#again")},
    };
    LocalHttpServer server([&](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        response.headers["Cache-Control"] = "no-store";
        const std::string path = request.target;
        if (path == "/go-on") {
            response.headers["Content-Type"] = "text/plain";
            response.body = mayGoOn ? "yes" : "no";
            return response;
        }
        if (path == "/start" && startShown++ > 0) {
            response.body = "<!doctype html><title>start</title><p>the first page again";
            return response;
        }
        const auto found = pages.find(path);
        if (found == pages.end()) {
            response.status = 404;
            return response;
        }
        response.body = "<!doctype html><title>" + path.substr(1) + "</title>" + found->second;
        return response;
    });
    ombrel::test::writeProgramDefaults(home_.path(), R"({"SuppressDefaultBrowserPrompt": true})");
    pid_ = ombrel::test::startProgram(home_.path(), {server.url("/start")}, logFile());

    ASSERT_TRUE(waitFor(
        [&] {
            const auto file = ombrel::test::databaseFileUnder(home_.path());
            return !file.empty() && !firstColumn(file, "SELECT id FROM pages WHERE url LIKE '%/start'").empty();
        },
        ombrel::test::kProgramWaitSeconds))
        << log();
    mayGoOn = true;
    // The program has filed the last visit, back on the first page.
    ASSERT_TRUE(waitFor(
        [&] {
            return startShown >= 2 &&
                   firstColumn(ombrel::test::databaseFileUnder(home_.path()),
                               "SELECT url FROM navigation_history WHERE url LIKE '%/start%' "
                               "AND id = (SELECT MAX(id) FROM navigation_history) AND id > 1")
                           .size() == 1;
        },
        ombrel::test::kProgramWaitSeconds))
        << log();
    // Quitting writes the page states of the live views.
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, ombrel::test::kProgramWaitSeconds))
        << log();
    pid_ = -1;

    const fs::path support = home_ / "data/app.ombrel.Ombrel";
    std::vector<fs::path> states;
    std::error_code missing;
    for (fs::recursive_directory_iterator it(support / "PageStateCache", missing), end; !missing && it != end;
         it.increment(missing))
        if (it->path().filename() == "state.bin") states.push_back(it->path());
    ASSERT_FALSE(states.empty()) << "the live page's state is written as the program ends\n" << log();
    for (const std::string typed : kTyped) {
        for (const auto& text : {typed, formEncodedText(typed)}) {
            std::string listed;
            for (const auto& file : filesWith(home_.path(), text)) listed += "\n  " + file;
            EXPECT_TRUE(listed.empty()) << text << " in:" << listed;
        }
    }
    // Every file and folder the program made in its own folders is the user's only.
    for (const auto& folder : {support, home_ / "config/app.ombrel.Ombrel"}) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_symlink()) continue;
            const unsigned mode = ombrel::test::modeOf(entry.path());
            EXPECT_EQ(mode & 077, 0u) << std::oct << mode << " " << entry.path();
        }
    }
}
