#pragma once

#include <sigc++/sigc++.h>

#include <string>

namespace ombrel {
class MiniLMModelFetcher;
}

namespace ombrel::app {

/// The settings' row of the model that finds pages by meaning: what it says of the
/// model's files, and the download it starts. Main thread.
class EmbeddingModelDownload {
public:
    explicit EmbeddingModelDownload(MiniLMModelFetcher& fetcher) : fetcher_(fetcher) {}
    /// Over the program's fetcher.
    static EmbeddingModelDownload shared();

    /// What the row shows under its button.
    std::string statusText() const;
    /// Whether a download can start now (none is running and the model is not in place).
    bool canDownload() const;
    /// Whether the model is in place and loaded.
    bool installed() const;
    /// Fetches, checks and loads the files; a download already running goes on alone.
    void download();
    /// Takes the embedder's availability again (it may have loaded since).
    void refresh();
    /// Emitted after every change of what the row shows.
    sigc::signal<void()>& changed();

private:
    MiniLMModelFetcher& fetcher_;
};

}  // namespace ombrel::app
