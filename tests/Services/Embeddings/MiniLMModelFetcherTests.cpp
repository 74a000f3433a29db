#include "Services/Embeddings/MiniLMModelFetcher.h"
#include "Services/Embeddings/MiniLMEmbeddingService.h"
#include "Services/Embeddings/MiniLMFetcherFixture.h"

#include "Platform/Crypto.h"
#include "Platform/DataFolders.h"
#include "Platform/HttpClient.h"
#include "Support/AwaitTask.h"
#include "Support/LocalHttpServer.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"
#include "Support/TinyMiniLMModel.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {
using FetcherFixture = test::MiniLMFetcherFixture;
}  // namespace

TEST_F(FetcherFixture, DownloadsChecksWritesAndLoadsTheModel) {
    MiniLMEmbeddingService embedder(installed.path() / "model");
    MiniLMModelFetcher fetcher(embedder, client, source());
    EXPECT_EQ(fetcher.state(), MiniLMModelFetcher::State::unavailable);
    test::LogCapture quiet;
    auto outcome = test::awaitTask(scheduler, fetcher.fetch());
    ASSERT_TRUE(outcome.value);
    EXPECT_TRUE(*outcome.value);
    EXPECT_EQ(fetcher.state(), MiniLMModelFetcher::State::available);
    EXPECT_TRUE(embedder.isAvailable());
    EXPECT_TRUE(embedder.embed("hello world"));
    EXPECT_EQ(platform::readFile(installed / "model" / "model.safetensors"), weights);
    // Nothing but the two files: the temporary files were renamed.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(installed / "model")) ++files;
    EXPECT_EQ(files, 2u);
}

TEST_F(FetcherFixture, AFileThatFailsItsChecksumIsNeverInstalled) {
    MiniLMEmbeddingService embedder(installed.path() / "model");
    MiniLMModelFetcher fetcher(embedder, client, source(/*rightChecksums=*/false));
    test::LogCapture quiet;
    auto outcome = test::awaitTask(scheduler, fetcher.fetch());
    ASSERT_TRUE(outcome.value);
    EXPECT_FALSE(*outcome.value);
    EXPECT_EQ(fetcher.state(), MiniLMModelFetcher::State::failed);
    EXPECT_NE(fetcher.statusText().find("checksum"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(installed / "model" / "model.safetensors"));
    EXPECT_FALSE(embedder.isAvailable());
}

TEST_F(FetcherFixture, AMissingFileOrAWrongSizeFails) {
    MiniLMEmbeddingService embedder(installed.path() / "model");
    auto wrong = source();
    wrong.files[1].size += 1;
    MiniLMModelFetcher sized(embedder, client, wrong);
    test::LogCapture quiet;
    auto outcome = test::awaitTask(scheduler, sized.fetch());
    EXPECT_FALSE(outcome.value.value_or(true));
    EXPECT_EQ(sized.state(), MiniLMModelFetcher::State::failed);

    auto absent = source();
    absent.files[0].name = "missing.txt";
    MiniLMModelFetcher missing(embedder, client, absent);
    outcome = test::awaitTask(scheduler, missing.fetch());
    EXPECT_FALSE(outcome.value.value_or(true));
    EXPECT_NE(missing.statusText().find("404"), std::string::npos);
    EXPECT_FALSE(embedder.isAvailable());
}

TEST(MiniLMModelFetcherSource, PinsTheModelFilesAndTheirChecksums) {
    const auto published = MiniLMModelFetcher::publishedSource();
    EXPECT_EQ(published.baseUrl.rfind("https://huggingface.co/sentence-transformers/all-MiniLM-L6-v2/resolve/", 0), 0u);
    ASSERT_EQ(published.files.size(), 2u);
    for (const auto& file : published.files) {
        EXPECT_EQ(file.sha256.size(), 64u) << file.name;
        EXPECT_GT(file.size, 0u) << file.name;
    }
}
