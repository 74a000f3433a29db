/*
 * Turns text into vectors with a sentence model read from disk and compares vectors by cosine.
 * Loading builds the tokenizer and the model outside the lock, then publishes both as one
 * immutable object behind a shared pointer. Readers copy that pointer under the mutex and work on
 * it unlocked, so a reload can go on beside a running embed. A load that fails leaves the
 * previously published object, if there was one, in use.
 */
#include "Services/Embeddings/MiniLMEmbeddingService.h"

#include "Platform/Config.h"
#include "Platform/Log.h"
#include "Platform/MiniLMModel.h"
#include "Platform/MiniLMTokenizer.h"
#include "Platform/UnicodeText.h"

#include <cmath>
#include <exception>

namespace ombrel {

struct MiniLMEmbeddingService::Loaded {
    platform::MiniLMTokenizer tokenizer;
    platform::MiniLMModel model;
};

MiniLMEmbeddingService::MiniLMEmbeddingService(std::filesystem::path modelFolder)
    : modelFolder_(std::move(modelFolder)) {}

MiniLMEmbeddingService::~MiniLMEmbeddingService() = default;

MiniLMEmbeddingService& MiniLMEmbeddingService::shared() {
    static MiniLMEmbeddingService service(defaultModelFolder());
    return service;
}

std::filesystem::path MiniLMEmbeddingService::defaultModelFolder() {
    return Config::applicationSupport() / "models" / "all-MiniLM-L6-v2";
}

// loadTried_ is set before any file is read, so a failed attempt counts too: after it
// loadIfNeeded() does not try again, only a direct call does. A loadIfNeeded() that arrives during
// the first load gets false at once instead of waiting.
bool MiniLMEmbeddingService::load() {
    {
        std::lock_guard lock(mutex_);
        loadTried_ = true;
    }
    const auto vocabularyPath = modelFolder_ / kVocabularyFileName;
    const auto modelPath = modelFolder_ / kModelFileName;
    if (!std::filesystem::exists(vocabularyPath) || !std::filesystem::exists(modelPath)) {
        platform::logLine("ℹ️ MiniLMEmbeddingService: no model in the data folder; semantic search is off until it is fetched");
        return isAvailable();
    }
    auto tokenizer = platform::MiniLMTokenizer::fromVocabularyFile(vocabularyPath);
    if (!tokenizer) {
        platform::logLine("❌ MiniLMEmbeddingService: Failed to load tokenizer");
        return isAvailable();
    }
    try {
        auto model = platform::MiniLMModel::load(modelPath);
        // Keeps out a tokenizer whose ids could exceed the model's vocabulary: a limit of 101
        // against a size of 100 throws, 100 against 100 passes. The catch below logs it and
        // loaded_ stays as it was.
        if (static_cast<std::size_t>(tokenizer->idLimit()) > model.vocabularySize())
            throw std::runtime_error("the vocabulary is larger than the model's");
        auto loaded = std::make_shared<const Loaded>(Loaded{std::move(*tokenizer), std::move(model)});
        std::lock_guard lock(mutex_);
        loaded_ = std::move(loaded);
        platform::logLine("✅ MiniLMEmbeddingService: Loaded MiniLM model successfully");
    } catch (const std::exception& error) {
        platform::logLine(std::string("❌ MiniLMEmbeddingService: Failed to load model: ") + error.what());
    }
    return isAvailable();
}

bool MiniLMEmbeddingService::loadIfNeeded() {
    {
        std::lock_guard lock(mutex_);
        if (loadTried_) return loaded_ != nullptr;
    }
    return load();
}

std::shared_ptr<const MiniLMEmbeddingService::Loaded> MiniLMEmbeddingService::current() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

bool MiniLMEmbeddingService::isAvailable() const { return current() != nullptr; }

std::size_t MiniLMEmbeddingService::dimension() const {
    auto loaded = current();
    return loaded ? loaded->model.hiddenSize() : 0;
}

std::optional<std::vector<float>> MiniLMEmbeddingService::embed(std::string_view text) const {
    // This copy keeps the tokenizer and model alive, and from the same load, until the call ends,
    // even if load() replaces loaded_ meanwhile.
    auto loaded = current();
    if (!loaded) return std::nullopt;
    if (unicode::trimWhitespaceAndNewlines(text).empty()) return std::nullopt;
    auto encoding = loaded->tokenizer.encode(text);
    auto vector = loaded->model.embed(encoding.inputIds, encoding.attentionMask);
    if (!vector) platform::logLine("⚠️ MiniLMEmbeddingService: Inference failed: the model refused the text's tokens");
    return vector;
}

float MiniLMEmbeddingService::cosineSimilarity(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size() || a.empty()) return 0.0f;
    double dot = 0, normA = 0, normB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += double(a[i]) * b[i];
        normA += double(a[i]) * a[i];
        normB += double(b[i]) * b[i];
    }
    const double denominator = std::sqrt(normA) * std::sqrt(normB);
    // The negated test returns 0 for a NaN denominator as well as for zero. For {3, 4} and {4, 3}
    // the dot product is 24 and the denominator 5 * 5 = 25, which gives 0.96.
    if (!(denominator > 0)) return 0.0f;
    return static_cast<float>(dot / denominator);
}

}  // namespace ombrel
