#include "App/Settings/EmbeddingModelDownload.h"

#include "Services/Embeddings/MiniLMEmbeddingService.h"
#include "Services/Embeddings/MiniLMFetcherFixture.h"
#include "Support/AwaitTask.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

/// The settings' row over a real fetcher that downloads the test model's two files from
/// a hub on 127.0.0.1 into a temporary folder.
class EmbeddingModelDownloadTest : public test::MiniLMFetcherFixture {
protected:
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
};

}  // namespace

// A download that fails its check can be asked again; one that succeeds leaves the
// model installed, and the button has nothing more to do.
TEST_F(EmbeddingModelDownloadTest, TheButtonIsOfferedUntilTheModelIsInstalled) {
    test::LogCapture quiet;
    MiniLMEmbeddingService embedder(installed.path() / "model");
    MiniLMModelFetcher failing(embedder, client, source(/*rightChecksums=*/false));
    app::EmbeddingModelDownload bad(failing);
    EXPECT_TRUE(bad.canDownload());
    EXPECT_FALSE(bad.installed());
    download(bad);
    EXPECT_TRUE(bad.canDownload()) << bad.statusText();
    EXPECT_FALSE(bad.installed());
    EXPECT_NE(bad.statusText().find("checksum"), std::string::npos) << bad.statusText();

    MiniLMModelFetcher fetcher(embedder, client, source());
    app::EmbeddingModelDownload row(fetcher);
    download(row);
    EXPECT_TRUE(row.installed()) << row.statusText();
    EXPECT_FALSE(row.canDownload());
    EXPECT_TRUE(embedder.isAvailable());
    EXPECT_EQ(row.statusText(), fetcher.statusText());
}
