#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/SerialWorker.h"
#include "Platform/Task.h"

#include <sigc++/signal.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ombrel {

namespace platform {
class HttpClient;
}
class MiniLMEmbeddingService;

/// Fetches the sentence embedder's files when the user asks (the settings' "Download
/// Model" button): each file from the model's public hub at a pinned revision, checked
/// against its known SHA-256 and size, then written atomically (a temporary file
/// renamed) into the embedder's model folder, which then loads it. Nothing is fetched
/// otherwise. Main thread; hashing, writing and loading run on its worker
/// ("model-fetch").
class MiniLMModelFetcher {
public:
    struct ModelFile {
        std::string name;    // also the file name in the model folder
        std::string sha256;  // lower-case hex
        std::size_t size = 0;
    };
    struct Source {
        std::string baseUrl;  // the files' addresses are baseUrl + name
        std::vector<ModelFile> files;
    };
    /// all-MiniLM-L6-v2 on Hugging Face at a fixed revision.
    static Source publishedSource();

    enum class State { unavailable, fetching, available, failed };

    MiniLMModelFetcher(MiniLMEmbeddingService& service, platform::HttpClient& client, Source source = publishedSource());
    ~MiniLMModelFetcher();
    MiniLMModelFetcher(const MiniLMModelFetcher&) = delete;
    MiniLMModelFetcher& operator=(const MiniLMModelFetcher&) = delete;

    /// The program's, over the shared embedder and HTTP client.
    static MiniLMModelFetcher& shared();

    State state() const { return state_; }
    /// What the settings show under the button.
    std::string statusText() const;
    /// Emitted on the main thread after every change of state.
    sigc::signal<void()>& changed() { return changed_; }

    /// Takes the embedder's availability (it may have loaded since).
    void refresh();

    /// Fetches, checks, writes and loads the files; true when the embedder is available
    /// afterwards. A fetch already running makes this one return false at once.
    platform::Task<bool> fetch();

private:
    void setState(State state, std::string failure = {});

    MiniLMEmbeddingService& service_;
    platform::HttpClient& client_;
    Source source_;
    State state_ = State::unavailable;
    std::string failure_;
    sigc::signal<void()> changed_;
    std::unique_ptr<platform::SerialWorker> worker_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
