/*
 * Gives the settings row a thin view of the model fetcher, which holds all the state; copies of
 * this object therefore agree.
 */
#include "App/Settings/EmbeddingModelDownload.h"

#include "Platform/Task.h"
#include "Services/Embeddings/MiniLMModelFetcher.h"

namespace ombrel::app {

EmbeddingModelDownload EmbeddingModelDownload::shared() { return EmbeddingModelDownload(MiniLMModelFetcher::shared()); }

std::string EmbeddingModelDownload::statusText() const { return fetcher_.statusText(); }

bool EmbeddingModelDownload::canDownload() const {
    using State = MiniLMModelFetcher::State;
    // A failed fetch can be retried; every other state refuses.
    return fetcher_.state() == State::unavailable || fetcher_.state() == State::failed;
}

bool EmbeddingModelDownload::installed() const { return fetcher_.state() == MiniLMModelFetcher::State::available; }

void EmbeddingModelDownload::download() {
    // Captures the fetcher's address rather than `this`, because `shared()` returns a temporary
    // that may be gone before the task ends.
    platform::spawn([fetcher = &fetcher_]() -> platform::Task<void> {
        auto fetching = fetcher->fetch();
        co_await fetching;
    });
}

void EmbeddingModelDownload::refresh() { fetcher_.refresh(); }

sigc::signal<void()>& EmbeddingModelDownload::changed() { return fetcher_.changed(); }

}  // namespace ombrel::app
