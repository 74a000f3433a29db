/*
 * Downloads the sentence model's files one after another into memory, then checks, writes and
 * loads them on a worker. A small state machine tracks progress: each change goes through
 * setState(), which also signals listeners, and statusText() words the current state for the user.
 * The download is a coroutine that may outlive its fetcher, so it looks at a liveness token after
 * each wait before it touches members again.
 */
#include "Services/Embeddings/MiniLMModelFetcher.h"

#include "Platform/Crypto.h"
#include "Platform/DataFolders.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/ThreadCheck.h"
#include "Platform/Url.h"
#include "Services/Embeddings/MiniLMEmbeddingService.h"

#include <filesystem>

namespace ombrel {

// The base address must end in a slash, since fetch() appends the file name directly. Address,
// digests and byte sizes belong together: a body that differs from its entry in size or SHA-256 is
// refused, so change them as a set.
MiniLMModelFetcher::Source MiniLMModelFetcher::publishedSource() {
    return {"https://huggingface.co/sentence-transformers/all-MiniLM-L6-v2/resolve/"
            "1110a243fdf4706b3f48f1d95db1a4f5529b4d41/",
            {{MiniLMEmbeddingService::kVocabularyFileName,
              "07eced375cec144d27c900241f3e339478dec958f92fddbc551f295c992038a3", 231508},
             {MiniLMEmbeddingService::kModelFileName,
              "53aa51172d142c89d9012cce15ae4d6cc0ca6895895114379cacb4fab128d9db", 90868376}}};
}

MiniLMModelFetcher::MiniLMModelFetcher(MiniLMEmbeddingService& service, platform::HttpClient& client, Source source)
    : service_(service), client_(client), source_(std::move(source)) {
    refresh();
}

// Expires the tokens held by suspended fetch() coroutines, which then return false without using
// the destroyed object.
MiniLMModelFetcher::~MiniLMModelFetcher() { alive_.reset(); }

MiniLMModelFetcher& MiniLMModelFetcher::shared() {
    // The embedding service's static is completed while the arguments are evaluated, before the
    // fetcher's own, so it is destroyed after the fetcher that refers to it.
    static MiniLMModelFetcher fetcher(MiniLMEmbeddingService::shared(), platform::HttpClient::shared());
    return fetcher;
}

std::string MiniLMModelFetcher::statusText() const {
    switch (state_) {
        case State::unavailable:
            return "Semantic search needs the sentence model (about 90 MB). Until it is downloaded, "
                   "searches match words only.";
        case State::fetching:
            return "Downloading the sentence model…";
        case State::available:
            return "The sentence model is installed: searches also find pages by meaning.";
        case State::failed:
            return "The sentence model could not be downloaded: " + failure_;
    }
    return {};
}

void MiniLMModelFetcher::setState(State state, std::string failure) {
    // Both fields are set before the signal goes out, so a listener that calls statusText() reads
    // the new state with its matching reason.
    state_ = state;
    failure_ = std::move(failure);
    changed_.emit();
}

// Brings the state in line with the service, for example when the model was loaded from disk
// without a download. A running fetch keeps its state, and an earlier failure stays visible until
// the service becomes available; an unchanged state sends no signal.
void MiniLMModelFetcher::refresh() {
    if (state_ == State::fetching) return;
    const State now = service_.isAvailable() ? State::available : (state_ == State::failed ? State::failed : State::unavailable);
    if (now != state_) setState(now, failure_);
}

platform::Task<bool> MiniLMModelFetcher::fetch() {
    OMBREL_ASSERT_MAIN_THREAD();
    // False here means only that another fetch is already running; the state is left to that one.
    if (state_ == State::fetching) co_return false;
    const auto alive = alive_.token();
    setState(State::fetching);
    platform::logLine("⬇️ MiniLMModelFetcher: downloading the sentence model");
    std::vector<std::pair<ModelFile, std::string>> bodies;
    for (const auto& file : source_.files) {
        auto url = Url::parse(source_.baseUrl + file.name);
        if (!url) {
            setState(State::failed, "the download address is not valid.");
            co_return false;
        }
        auto request = platform::HttpRequest::get(*url);
        request.timeout = 60;
        platform::HttpClient::BoundedResponse fetched;
        try {
            // The limit is one byte above the expected size, 231509 for a file of 231508, so a
            // body of the right length fits and a longer one is caught by the size check below.
            auto fetching = client_.performBounded(std::move(request), file.size + 1);
            fetched = co_await fetching;
        } catch (const std::exception&) {
            if (!alive.expired()) setState(State::failed, "the download was stopped.");
            co_return false;
        }
        // This has to come before any further use of file, which refers into source_ and dies with
        // the fetcher.
        if (alive.expired()) co_return false;
        if (!fetched.response.isSuccess()) {
            const std::string reason = fetched.response.error ? "the network is unreachable or the server did not answer."
                                                              : "the server answered " +
                                                                    std::to_string(fetched.response.status) + ".";
            platform::logLine("⚠️ MiniLMModelFetcher: " + file.name + " failed: " + reason);
            setState(State::failed, reason);
            co_return false;
        }
        if (fetched.tooLarge || fetched.body.size() != file.size) {
            platform::logLine("⚠️ MiniLMModelFetcher: " + file.name + " has an unexpected size");
            setState(State::failed, "a file did not have the expected size.");
            co_return false;
        }
        // Bodies are collected until the last file has arrived, so a download that breaks off
        // halfway writes nothing to the model folder. The entry is copied along with its body,
        // which frees the worker's job from source_.
        bodies.emplace_back(file, std::move(fetched.body));
    }

    if (!worker_) worker_ = std::make_unique<platform::SerialWorker>("model-fetch");
    // The job captures the service and the bodies but not the fetcher, so it does not depend on
    // the fetcher's members. It reports by string: empty means success, anything else is the
    // reason shown to the user.
    std::function<std::string()> install = [service = &service_, bodies = std::move(bodies)]() -> std::string {
        // Checks all digests before the first write, so a mismatch in the second file leaves the
        // first one on disk untouched too.
        for (const auto& [file, body] : bodies)
            if (crypto::sha256Hex(body) != file.sha256) return "a file did not match its published checksum.";
        try {
            for (const auto& [file, body] : bodies)
                platform::writeFileAtomically(service->modelFolder() / file.name, body);
        } catch (const std::exception& error) {
            platform::logLine(std::string("⚠️ MiniLMModelFetcher: writing the model failed: ") + error.what());
            return "the model folder could not be written.";
        }
        if (!service->load()) return "the downloaded model could not be loaded.";
        return {};
    };
    std::string failure;
    try {
        auto installing = worker_->run(std::move(install));
        failure = co_await installing;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // The job's result is in a local, so the token can be tested before the state is changed.
    if (alive.expired()) co_return false;
    if (!failure.empty()) {
        platform::logLine("⚠️ MiniLMModelFetcher: " + failure);
        setState(State::failed, failure);
        co_return false;
    }
    platform::logLine("✅ MiniLMModelFetcher: the sentence model is installed");
    setState(State::available);
    co_return true;
}

}  // namespace ombrel
