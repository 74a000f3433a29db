#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ombrel {

namespace platform {
class MiniLMModel;
class MiniLMTokenizer;
}  // namespace platform

/// The on-device sentence embedder: text to a unit-length vector of `kEmbeddingDimension`
/// floats (all-MiniLM-L6-v2). Its weights ("model.safetensors") and vocabulary
/// ("vocab.txt") are not shipped: they live in `defaultModelFolder()` once the user has
/// fetched them (`MiniLMModelFetcher`). Until `load()` has found both it reports itself
/// unavailable and `embed` gives nothing, so callers take their fallbacks.
///
/// Threads: `load()` reads ~90 MB and must not run on the main thread (the start-up
/// backfill and the fetcher call it on their workers). `isAvailable`, `embed` and
/// `dimension` may be called from any thread; `embed` runs on its caller's thread and
/// holds the lock only to copy a pointer.
class MiniLMEmbeddingService {
public:
    static constexpr std::size_t kEmbeddingDimension = 384;
    static constexpr const char* kModelFileName = "model.safetensors";
    static constexpr const char* kVocabularyFileName = "vocab.txt";

    explicit MiniLMEmbeddingService(std::filesystem::path modelFolder);
    ~MiniLMEmbeddingService();
    MiniLMEmbeddingService(const MiniLMEmbeddingService&) = delete;
    MiniLMEmbeddingService& operator=(const MiniLMEmbeddingService&) = delete;

    /// The program's embedder over `defaultModelFolder()`; created unloaded on first use.
    static MiniLMEmbeddingService& shared();
    /// `<application support>/models/all-MiniLM-L6-v2`.
    static std::filesystem::path defaultModelFolder();

    const std::filesystem::path& modelFolder() const { return modelFolder_; }

    /// Reads the vocabulary and the weights of the model folder (again, when called
    /// again: after a fetch). Logs what failed; returns `isAvailable()`. Off the main thread.
    bool load();
    /// Loads once: the first call loads, later ones return at once.
    bool loadIfNeeded();

    bool isAvailable() const;
    /// The length of the vectors: the loaded model's width (`kEmbeddingDimension` for
    /// the real model), 0 while unavailable.
    std::size_t dimension() const;

    /// The text's vector, or nothing (unavailable, blank text, failed run).
    std::optional<std::vector<float>> embed(std::string_view text) const;

    /// Cosine of two vectors; 0 when their lengths differ, they are empty, or a norm is 0.
    static float cosineSimilarity(std::span<const float> a, std::span<const float> b);

private:
    struct Loaded;
    std::shared_ptr<const Loaded> current() const;

    const std::filesystem::path modelFolder_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Loaded> loaded_;
    bool loadTried_ = false;
};

}  // namespace ombrel
