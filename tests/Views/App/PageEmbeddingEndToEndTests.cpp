// The real program with a sentence model in its data folder (a small generated model of
// the real width): pages browsed on two hosts get their vectors in the pages table, and
// the in-map search finds a page by what only its vector holds.

#include "Services/Embeddings/MiniLMEmbeddingService.h"
#include "Support/AIProviderTestServer.h"
#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"
#include "Support/TinyMiniLMModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using ombrel::test::LocalHttpServer;
using ombrel::test::firstColumn;
using ombrel::test::waitFor;

const char* const kModelUnderHome = "data/app.ombrel.Ombrel/models/all-MiniLM-L6-v2";

LocalHttpServer::Response gardenPage(const LocalHttpServer::Request& request) {
    LocalHttpServer::Response response;
    const bool second = request.target.find("tulips") != std::string::npos;
    response.body = std::string("<!doctype html><title>") + (second ? "Tulips in spring" : "Roses in the garden") +
                    "</title><meta name=description content='Pruning and planting'><p>Flowers.</p>";
    return response;
}

/// The same pages with text enough to be worth analysing.
LocalHttpServer::Response gardenArticle(const LocalHttpServer::Request& request) {
    auto response = gardenPage(request);
    response.body += "<p>Notes from a garden, season by season, in several sentences about what grows where.</p>";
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
    /// The rows of `sql` on the program's database (none before the file exists).
    std::vector<std::string> query(const std::string& sql) const {
        const auto file = ombrel::test::databaseFileUnder(home_.path());
        return file.empty() ? std::vector<std::string>{} : firstColumn(file, sql);
    }
    /// The stored vector of the live page at the address ending in `path` (of the
    /// program's size and version), or none.
    std::optional<std::vector<float>> storedVector(const std::string& path) const {
        const auto rows = query("SELECT hex(embedding) FROM pages WHERE url LIKE '%" + path +
                                "' AND deleted_at IS NULL AND length(embedding) = 1536 AND embedding_version = 1");
        if (rows.size() != 1 || rows[0].size() != 2 * 1536) return std::nullopt;
        std::vector<unsigned char> bytes;
        for (std::size_t i = 0; i < rows[0].size(); i += 2)
            bytes.push_back(static_cast<unsigned char>(std::stoi(rows[0].substr(i, 2), nullptr, 16)));
        std::vector<float> vector(bytes.size() / sizeof(float));
        std::memcpy(vector.data(), bytes.data(), bytes.size());
        return vector;
    }

    ombrel::test::TempDir home_;
    pid_t pid_ = -1;
    pid_t second_ = -1;
};

}  // namespace

TEST_F(PageEmbeddingEndToEnd, BrowsedPagesOnTwoHostsGetVectors) {
    ASSERT_NO_FATAL_FAILURE(ombrel::test::writeTinyMiniLMModel(home_ / kModelUnderHome, /*realWidth=*/true));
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

// The AI backend's analysis of a page names its topic; the site node keeps it and the
// page's vector is made again with it. The pages' full-text index holds titles and
// descriptions only (where the analysis's title and summary go), so a word of the topic
// alone is found by the in-map search through the page's vector, and it ranks that page
// first. The encoder is the bag-of-words one: a word's cosine with a page is its share of
// the page's words, 0 for a page without it.
TEST_F(PageEmbeddingEndToEnd, TheInMapSearchFindsAPageByAWordOfItsAnalysedTopicThroughItsVector) {
    const auto modelFolder = home_ / kModelUnderHome;
    ASSERT_NO_FATAL_FAILURE(ombrel::test::writeBagOfWordsMiniLMModel(
        modelFolder,
        {"roses", "in", "garden", "pruning", "and", "planting", "climbing", "late", "winter", "rosarian", "handbook",
         "tulips", "spring", "bulbs", "before", "frost", "bulb", "almanac", "flowers", ":", ";", "loading"},
        /*realWidth=*/true));
    ombrel::test::writeProgramDefaults(home_.path(), R"({"SuppressDefaultBrowserPrompt": true})");
    const std::string key = "sk-ant-embedding-key-27";
    ombrel::test::AIProviderTestServer provider;
    provider.setAnthropicKey(key);
    // Each page's analysis; a topic's name is kept; any other request finds nothing.
    provider.setReplyByPrompt([](const std::string& prompt) -> std::optional<std::string> {
        if (prompt.find("Analyze this webpage") != std::string::npos) {
            if (prompt.find("/roses.html") != std::string::npos)
                return R"({"title": "Roses in the garden", "summary": "Pruning climbing roses in late winter.",
                           "topic": "Rosarian Handbook", "matchingBranchIndex": null, "confidence": 0.9})";
            if (prompt.find("/tulips.html") != std::string::npos)
                return R"({"title": "Tulips in spring", "summary": "Planting bulbs before the frost.",
                           "topic": "Bulb Almanac", "matchingBranchIndex": null, "confidence": 0.9})";
        }
        if (prompt.find("REVIEWING an existing research topic name") != std::string::npos)
            return R"({"shouldRefine": false, "suggestedName": null, "reason": "It fits.", "semanticKeywords": ""})";
        return std::nullopt;
    });
    provider.setReplyText("[]");
    LocalHttpServer pages(gardenArticle);
    const std::string unused = "http://127.0.0.1:" + std::to_string(LocalHttpServer::unusedPort());
    const std::vector<std::string> environment{"CLAUDE_API_KEY=" + key, "ANTHROPIC_BASE_URL=" + provider.base(),
                                               "OPENAI_BASE_URL=" + unused};
    const auto logFile = home_ / "ombrel.log";

    // The model is loaded before the first page: each page is embedded as it is filed.
    pid_ = ombrel::test::startProgram(home_.path(), {}, logFile, environment);
    ASSERT_TRUE(ombrel::test::waitForLogText(logFile, "Loaded MiniLM model successfully", 0,
                                             ombrel::test::kProgramWaitSeconds))
        << log();
    ombrel::MiniLMEmbeddingService embedder(modelFolder);
    ASSERT_TRUE(embedder.load());
    // Whether the page's stored vector holds the word (a page without it has a cosine of 0).
    auto holds = [&](const std::string& path, const std::string& word) {
        const auto stored = storedVector(path);
        const auto wordVector = embedder.embed(word);
        return stored && wordVector && ombrel::MiniLMEmbeddingService::cosineSimilarity(*stored, *wordVector) > 0.05;
    };

    // Two pages on two hosts, each handed to the running program as a link to open;
    // each one's vector comes to hold its analysed topic.
    const std::string port = std::to_string(pages.port());
    second_ = ombrel::test::startProgram(home_.path(), {"http://127.0.0.1:" + port + "/roses.html"},
                                         home_ / "second.log", environment);
    ASSERT_TRUE(waitFor([&] { return holds("/roses.html", "rosarian"); }, ombrel::test::kProgramWaitSeconds))
        << log();
    ombrel::test::killProgram(second_);
    second_ = ombrel::test::startProgram(home_.path(), {"http://localhost:" + port + "/tulips.html"},
                                         home_ / "third.log", environment);
    ASSERT_TRUE(waitFor([&] { return holds("/tulips.html", "almanac"); }, ombrel::test::kProgramWaitSeconds))
        << log();
    EXPECT_FALSE(holds("/tulips.html", "rosarian"));

    // The word is the site node's topic, in no page's title, description or address: the
    // full-text index does not have it.
    EXPECT_EQ(query("SELECT count(*) FROM site_nodes WHERE topic = 'Rosarian Handbook' AND deleted_at IS NULL"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(query("SELECT count(*) FROM pages WHERE title || ' ' || IFNULL(description, '') || ' ' || url "
                    "LIKE '%rosarian%'"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(query("SELECT count(*) FROM pages_fts WHERE pages_fts MATCH '\"rosarian\"*'"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(query("SELECT count(*) FROM pages_fts WHERE pages_fts MATCH '\"winter\"*'"),
              std::vector<std::string>{"1"})
        << "the analysis's summary is the page's description, which the index holds";
    const auto roses = query("SELECT id FROM pages WHERE url LIKE '%/roses.html' AND deleted_at IS NULL");
    ASSERT_EQ(roses.size(), 1u);

    // The user opens the in-map search with its shortcut, types the word, and takes the
    // first row with Return.
    const std::size_t before = log().size();
    ombrel::test::sendKeys(pid_, "ctrl+shift+f", ombrel::test::kProgramWaitSeconds);
    const auto opened = ombrel::test::waitForLogText(logFile, "🔍 MindmapSearch: opened", before,
                                                     ombrel::test::kProgramWaitSeconds);
    ASSERT_TRUE(opened) << log();
    ombrel::test::sendKeys(pid_, "r o s a r i a n", ombrel::test::kProgramWaitSeconds);
    ASSERT_TRUE(ombrel::test::waitForLogText(logFile, "rows for a query of 8 characters", *opened,
                                             ombrel::test::kProgramWaitSeconds))
        << log();
    ombrel::test::sendKeys(pid_, "Return", ombrel::test::kProgramWaitSeconds);
    const std::string selected = "🔍 Mindmap search result selected: page ";
    const auto chosen =
        ombrel::test::waitForLogText(logFile, selected, *opened, ombrel::test::kProgramWaitSeconds);
    ASSERT_TRUE(chosen) << log();
    EXPECT_EQ(log().substr(*chosen + selected.size(), roses[0].size()), roses[0])
        << "the first row is the page whose topic holds the word";
}
