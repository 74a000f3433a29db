#include "App/Settings/EmbeddingModelDownload.h"

#include "Platform/Crypto.h"
#include "Platform/DataFolders.h"
#include "Platform/HttpClient.h"
#include "Services/Embeddings/MiniLMEmbeddingService.h"
#include "Services/Embeddings/MiniLMModelFetcher.h"
#include "Support/AwaitTask.h"
#include "Support/LocalHttpServer.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"
#include "Support/TinyMiniLMModel.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

/// The settings' row over a real fetcher that downloads the test model's two files from
/// a hub on 127.0.0.1 into a temporary folder.
class EmbeddingModelDownloadTest : public test::MainSchedulerTest {
protected:
    void SetUp() override {
        MainSchedulerTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(test::writeTinyMiniLMModel(served.path()));
        vocabulary = *platform::readFile(served / "vocab.txt");
        weights = *platform::readFile(served / "model.safetensors");
        hub = std::make_unique<test::LocalHttpServer>([this](const test::LocalHttpServer::Request& request) {
            test::LocalHttpServer::Response response;
            response.headers = {{"Content-Type", "application/octet-stream"}};
            if (request.target.find("vocab.txt") != std::string::npos) response.body = vocabulary;
            else if (request.target.find("model.safetensors") != std::string::npos) response.body = weights;
            else response.status = 404;
            return response;
        });
    }
    MiniLMModelFetcher::Source source(const std::string& weightsChecksum) {
        return {hub->url("/resolve/rev/"),
                {{"vocab.txt", crypto::sha256Hex(vocabulary), vocabulary.size()},
                 {"model.safetensors", weightsChecksum, weights.size()}}};
    }
    /// Downloads with `row` and waits until the download has ended.
    void download(app::EmbeddingModelDownload& row) {
        int changes = 0;
        auto counting = row.changed().connect([&] { ++changes; });
        row.download();
        EXPECT_FALSE(row.canDownload()) << "one download at a time";
        EXPECT_FALSE(row.installed());
        test::runMainUntil(scheduler, [&] { return row.installed() || row.canDownload(); });
        EXPECT_GE(changes, 2) << "told as it starts and as it ends";
        counting.disconnect();
    }

    test::TempDir served;
    test::TempDir installed;
    std::string vocabulary, weights;
    std::unique_ptr<test::LocalHttpServer> hub;
    platform::HttpClient client{"OmbrelTests/1"};
};

}  // namespace

// A download that fails its check can be asked again; one that succeeds leaves the
// model installed, and the button has nothing more to do.
TEST_F(EmbeddingModelDownloadTest, TheButtonIsOfferedUntilTheModelIsInstalled) {
    test::LogCapture quiet;
    MiniLMEmbeddingService embedder(installed.path() / "model");
    MiniLMModelFetcher failing(embedder, client, source(std::string(64, '0')));
    app::EmbeddingModelDownload bad(failing);
    EXPECT_TRUE(bad.canDownload());
    EXPECT_FALSE(bad.installed());
    download(bad);
    EXPECT_TRUE(bad.canDownload()) << bad.statusText();
    EXPECT_FALSE(bad.installed());
    EXPECT_NE(bad.statusText().find("checksum"), std::string::npos) << bad.statusText();

    MiniLMModelFetcher fetcher(embedder, client, source(crypto::sha256Hex(weights)));
    app::EmbeddingModelDownload row(fetcher);
    download(row);
    EXPECT_TRUE(row.installed()) << row.statusText();
    EXPECT_FALSE(row.canDownload());
    EXPECT_TRUE(embedder.isAvailable());
    EXPECT_EQ(row.statusText(), fetcher.statusText());
}
