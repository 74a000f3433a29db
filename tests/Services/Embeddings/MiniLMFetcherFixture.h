/*
 * Sets up a loopback server with a tiny model's vocabulary and weights, and describes it as a
 * source for the model fetcher. SetUp has to run before source, which needs the running server's
 * address and the loaded contents.
 */
#pragma once

#include "Platform/Crypto.h"
#include "Platform/DataFolders.h"
#include "Platform/HttpClient.h"
#include "Services/Embeddings/MiniLMModelFetcher.h"
#include "Support/LocalHttpServer.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"
#include "Support/TinyMiniLMModel.h"

#include <memory>
#include <string>

namespace ombrel::test {

/// A hub on loopback serving the test model's two files, and a fetcher's source pointed
/// at it with the files' real checksums (or a wrong one).
struct MiniLMFetcherFixture : MainSchedulerTest {
    TempDir served;
    TempDir installed;
    // Declared before hub, so they are destroyed after it and outlive the handler that reads them.
    std::string vocabulary, weights;
    std::unique_ptr<LocalHttpServer> hub;
    platform::HttpClient client{"OmbrelTests/1"};

    void SetUp() override {
        MainSchedulerTest::SetUp();
        // Stops SetUp if writing failed, since the reads below dereference their results
        // unchecked.
        ASSERT_NO_FATAL_FAILURE(writeTinyMiniLMModel(served.path()));
        vocabulary = *platform::readFile(served / "vocab.txt");
        weights = *platform::readFile(served / "model.safetensors");
        hub = std::make_unique<LocalHttpServer>([this](const LocalHttpServer::Request& request) {
            LocalHttpServer::Response response;
            response.headers = {{"Content-Type", "application/octet-stream"}};
            if (request.target.find("vocab.txt") != std::string::npos) response.body = vocabulary;
            else if (request.target.find("model.safetensors") != std::string::npos) response.body = weights;
            else response.status = 404;
            return response;
        });
    }

    // With false, the weights get a checksum of 64 zeros but keep their true size, so a size check
    // alone would not notice.
    MiniLMModelFetcher::Source source(bool rightChecksums = true) {
        return {hub->url("/resolve/rev/"),
                {{"vocab.txt", crypto::sha256Hex(vocabulary), vocabulary.size()},
                 {"model.safetensors", rightChecksums ? crypto::sha256Hex(weights) : std::string(64, '0'),
                  weights.size()}}};
    }
};

}  // namespace ombrel::test
