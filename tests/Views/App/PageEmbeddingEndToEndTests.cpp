// The real program with a sentence model in its data folder (a small generated model of
// the real width): pages browsed on two hosts get their vectors in the pages table.

#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"
#include "Support/TinyMiniLMModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using ombrel::test::LocalHttpServer;
using ombrel::test::firstColumn;
using ombrel::test::waitFor;

LocalHttpServer::Response gardenPage(const LocalHttpServer::Request& request) {
    LocalHttpServer::Response response;
    const bool second = request.target.find("tulips") != std::string::npos;
    response.body = std::string("<!doctype html><title>") + (second ? "Tulips in spring" : "Roses in the garden") +
                    "</title><meta name=description content='Pruning and planting'><p>Flowers.</p>";
    return response;
}

class PageEmbeddingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ombrel::test::programPath()));
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a display";
    }
    void TearDown() override {
        ombrel::test::killProgram(second_);
        ombrel::test::killProgram(pid_);
    }
    std::string log() const { return ombrel::test::readProgramLog(home_ / "ombrel.log"); }

    ombrel::test::TempDir home_;
    pid_t pid_ = -1;
    pid_t second_ = -1;
};

}  // namespace

TEST_F(PageEmbeddingEndToEnd, BrowsedPagesOnTwoHostsGetVectors) {
    ASSERT_NO_FATAL_FAILURE(ombrel::test::writeTinyMiniLMModel(
        home_ / "data/app.ombrel.Ombrel/models/all-MiniLM-L6-v2", /*realWidth=*/true));
    const auto defaults = home_ / "config/app.ombrel.Ombrel/defaults.json";
    std::filesystem::create_directories(defaults.parent_path());
    std::ofstream(defaults) << R"({"SuppressDefaultBrowserPrompt": true})";
    LocalHttpServer server(gardenPage);
    const std::string port = std::to_string(server.port());
    pid_ = ombrel::test::startProgram(home_.path(), {"http://127.0.0.1:" + port + "/roses.html"}, home_ / "ombrel.log");
    ASSERT_TRUE(ombrel::test::waitForLogText(home_ / "ombrel.log", "Loaded MiniLM model successfully", 0,
                                             ombrel::test::kProgramWaitSeconds))
        << log();

    auto vectorOf = [&](const std::string& path) {
        const auto file = ombrel::test::databaseFileUnder(home_.path());
        if (file.empty()) return std::string();
        const auto rows = firstColumn(file, "SELECT length(embedding) || ' ' || embedding_version FROM pages WHERE url "
                                            "LIKE '%" + path + "%' AND embedding IS NOT NULL");
        return rows.empty() ? std::string() : rows[0];
    };
    ASSERT_TRUE(waitFor([&] { return vectorOf("/roses.html") == "1536 1"; }, ombrel::test::kProgramWaitSeconds)) << log();

    // A second host, handed to the running program as a link to open.
    second_ = ombrel::test::startProgram(home_.path(), {"http://localhost:" + port + "/tulips.html"},
                                         home_ / "second.log");
    ASSERT_TRUE(waitFor([&] { return vectorOf("/tulips.html") == "1536 1"; }, ombrel::test::kProgramWaitSeconds))
        << log();
}
