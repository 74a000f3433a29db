#include "Platform/MiniLMModel.h"

#include "Platform/SafeTensorsFile.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ombrel::platform {

namespace {

struct MiniLMLayerWeights {
    std::vector<float> qkvWeight;  // [3H, H]: query, key, value rows one after the other
    std::vector<float> qkvBias;    // [3H]
    std::vector<float> attentionOutWeight, attentionOutBias;
    std::vector<float> attentionNormWeight, attentionNormBias;
    std::vector<float> intermediateWeight, intermediateBias;  // [I, H]
    std::vector<float> outputWeight, outputBias;              // [H, I]
    std::vector<float> outputNormWeight, outputNormBias;
};

// out[rows × outWidth] = in[rows × inWidth] · weight[outWidth × inWidth]ᵀ + bias
void linear(const float* in, std::size_t rows, std::size_t inWidth, const std::vector<float>& weight,
            const std::vector<float>& bias, std::size_t outWidth, float* out) {
    for (std::size_t r = 0; r < rows; ++r) std::copy(bias.begin(), bias.end(), out + r * outWidth);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(rows), static_cast<int>(outWidth),
                static_cast<int>(inWidth), 1.0f, in, static_cast<int>(inWidth), weight.data(), static_cast<int>(inWidth),
                1.0f, out, static_cast<int>(outWidth));
}

void layerNorm(float* rows, std::size_t count, std::size_t width, const std::vector<float>& gamma,
               const std::vector<float>& beta) {
    for (std::size_t r = 0; r < count; ++r) {
        float* row = rows + r * width;
        double mean = 0;
        for (std::size_t k = 0; k < width; ++k) mean += row[k];
        mean /= static_cast<double>(width);
        double variance = 0;
        for (std::size_t k = 0; k < width; ++k) variance += (row[k] - mean) * (row[k] - mean);
        variance /= static_cast<double>(width);
        const double scale = 1.0 / std::sqrt(variance + MiniLMModel::kLayerNormEpsilon);
        for (std::size_t k = 0; k < width; ++k)
            row[k] = static_cast<float>((row[k] - mean) * scale) * gamma[k] + beta[k];
    }
}

float gelu(float x) { return 0.5f * x * (1.0f + std::erf(x * 0.70710678118654752f)); }

}  // namespace

struct MiniLMModel::Weights {
    std::size_t hidden = 0, intermediate = 0, vocabulary = 0, positions = 0;
    std::vector<float> wordEmbeddings, positionEmbeddings, tokenTypeEmbedding;  // type 0's row only
    std::vector<float> embeddingNormWeight, embeddingNormBias;
    std::vector<MiniLMLayerWeights> layers;
};

MiniLMModel::MiniLMModel(std::unique_ptr<Weights> weights) : weights_(std::move(weights)) {}
MiniLMModel::MiniLMModel(MiniLMModel&&) noexcept = default;
MiniLMModel& MiniLMModel::operator=(MiniLMModel&&) noexcept = default;
MiniLMModel::~MiniLMModel() = default;

std::size_t MiniLMModel::hiddenSize() const { return weights_->hidden; }
std::size_t MiniLMModel::layerCount() const { return weights_->layers.size(); }
std::size_t MiniLMModel::vocabularySize() const { return weights_->vocabulary; }
std::size_t MiniLMModel::maxPositions() const { return weights_->positions; }

MiniLMModel MiniLMModel::load(const std::filesystem::path& path) { return load(SafeTensorsFile::read(path)); }

MiniLMModel MiniLMModel::load(const SafeTensorsFile& file) {
    std::string prefix;
    if (!file.find("embeddings.word_embeddings.weight") && file.find("bert.embeddings.word_embeddings.weight"))
        prefix = "bert.";
    const auto* word = file.find(prefix + "embeddings.word_embeddings.weight");
    const auto* position = file.find(prefix + "embeddings.position_embeddings.weight");
    const auto* intermediate = file.find(prefix + "encoder.layer.0.intermediate.dense.weight");
    if (!word || word->shape.size() != 2 || !position || position->shape.size() != 2 || !intermediate ||
        intermediate->shape.size() != 2)
        throw std::runtime_error("not a BERT encoder's weights");

    auto weights = std::make_unique<Weights>();
    const std::size_t H = word->shape[1];
    weights->hidden = H;
    weights->vocabulary = word->shape[0];
    weights->positions = position->shape[0];
    weights->intermediate = intermediate->shape[0];
    const std::size_t I = weights->intermediate;
    if (H == 0 || H % kHeadWidth != 0 || H > 4096 || I == 0 || I > 16384 || weights->positions == 0)
        throw std::runtime_error("unexpected encoder sizes");

    auto tensor = [&](const std::string& name, std::vector<std::size_t> shape) {
        return file.floats(prefix + name, shape);
    };
    weights->wordEmbeddings = tensor("embeddings.word_embeddings.weight", {weights->vocabulary, H});
    weights->positionEmbeddings = tensor("embeddings.position_embeddings.weight", {weights->positions, H});
    const auto* types = file.find(prefix + "embeddings.token_type_embeddings.weight");
    if (!types || types->shape.size() != 2 || types->shape[0] == 0) throw std::runtime_error("no token-type embeddings");
    auto typeRows = tensor("embeddings.token_type_embeddings.weight", {types->shape[0], H});
    weights->tokenTypeEmbedding.assign(typeRows.begin(), typeRows.begin() + static_cast<std::ptrdiff_t>(H));
    weights->embeddingNormWeight = tensor("embeddings.LayerNorm.weight", {H});
    weights->embeddingNormBias = tensor("embeddings.LayerNorm.bias", {H});

    for (std::size_t n = 0; file.find(prefix + "encoder.layer." + std::to_string(n) + ".attention.self.query.weight"); ++n) {
        if (n >= 64) throw std::runtime_error("too many layers");
        const std::string layer = "encoder.layer." + std::to_string(n) + ".";
        MiniLMLayerWeights w;
        for (const char* part : {"query", "key", "value"}) {
            auto matrix = tensor(layer + "attention.self." + part + ".weight", {H, H});
            auto bias = tensor(layer + "attention.self." + part + ".bias", {H});
            w.qkvWeight.insert(w.qkvWeight.end(), matrix.begin(), matrix.end());
            w.qkvBias.insert(w.qkvBias.end(), bias.begin(), bias.end());
        }
        w.attentionOutWeight = tensor(layer + "attention.output.dense.weight", {H, H});
        w.attentionOutBias = tensor(layer + "attention.output.dense.bias", {H});
        w.attentionNormWeight = tensor(layer + "attention.output.LayerNorm.weight", {H});
        w.attentionNormBias = tensor(layer + "attention.output.LayerNorm.bias", {H});
        w.intermediateWeight = tensor(layer + "intermediate.dense.weight", {I, H});
        w.intermediateBias = tensor(layer + "intermediate.dense.bias", {I});
        w.outputWeight = tensor(layer + "output.dense.weight", {H, I});
        w.outputBias = tensor(layer + "output.dense.bias", {H});
        w.outputNormWeight = tensor(layer + "output.LayerNorm.weight", {H});
        w.outputNormBias = tensor(layer + "output.LayerNorm.bias", {H});
        weights->layers.push_back(std::move(w));
    }
    if (weights->layers.empty()) throw std::runtime_error("no encoder layers");
    return MiniLMModel(std::move(weights));
}

std::optional<std::vector<float>> MiniLMModel::embed(std::span<const std::int32_t> inputIds,
                                                     std::span<const std::int32_t> attentionMask) const {
    const Weights& w = *weights_;
    if (inputIds.size() != attentionMask.size()) return std::nullopt;
    // The positions that take part. Padding is masked out of every attention row and out
    // of the pooling, so the real tokens' states do not depend on it: the encoder runs
    // over the real tokens alone, at their own positions.
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < inputIds.size(); ++i) {
        if (attentionMask[i] == 0) continue;
        if (inputIds[i] < 0 || static_cast<std::size_t>(inputIds[i]) >= w.vocabulary || i >= w.positions)
            return std::nullopt;
        positions.push_back(i);
    }
    const std::size_t L = positions.size();
    if (L == 0) return std::nullopt;
    const std::size_t H = w.hidden, I = w.intermediate, heads = H / kHeadWidth;

    std::vector<float> x(L * H), qkv(L * 3 * H), context(L * H), scratch(L * std::max(H, I)), scores(L * L);
    for (std::size_t t = 0; t < L; ++t) {
        const float* token = w.wordEmbeddings.data() + static_cast<std::size_t>(inputIds[positions[t]]) * H;
        const float* place = w.positionEmbeddings.data() + positions[t] * H;
        for (std::size_t k = 0; k < H; ++k) x[t * H + k] = token[k] + place[k] + w.tokenTypeEmbedding[k];
    }
    layerNorm(x.data(), L, H, w.embeddingNormWeight, w.embeddingNormBias);

    const float scale = 1.0f / std::sqrt(static_cast<float>(kHeadWidth));
    const int n = static_cast<int>(L), d = static_cast<int>(kHeadWidth), stride = static_cast<int>(3 * H);
    for (const auto& layer : w.layers) {
        linear(x.data(), L, H, layer.qkvWeight, layer.qkvBias, 3 * H, qkv.data());
        for (std::size_t h = 0; h < heads; ++h) {
            const float* q = qkv.data() + h * kHeadWidth;
            const float* k = qkv.data() + H + h * kHeadWidth;
            const float* v = qkv.data() + 2 * H + h * kHeadWidth;
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, n, d, scale, q, stride, k, stride, 0.0f,
                        scores.data(), n);
            for (std::size_t r = 0; r < L; ++r) {
                float* row = scores.data() + r * L;
                const float top = *std::max_element(row, row + L);
                float sum = 0;
                for (std::size_t c = 0; c < L; ++c) sum += (row[c] = std::exp(row[c] - top));
                for (std::size_t c = 0; c < L; ++c) row[c] /= sum;
            }
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, d, n, 1.0f, scores.data(), n, v, stride, 0.0f,
                        context.data() + h * kHeadWidth, static_cast<int>(H));
        }
        linear(context.data(), L, H, layer.attentionOutWeight, layer.attentionOutBias, H, scratch.data());
        for (std::size_t i = 0; i < L * H; ++i) x[i] += scratch[i];
        layerNorm(x.data(), L, H, layer.attentionNormWeight, layer.attentionNormBias);

        std::vector<float>& inner = qkv;  // L × 3H holds L × I when I ≤ 3H; sized below otherwise
        if (inner.size() < L * I) inner.resize(L * I);
        linear(x.data(), L, H, layer.intermediateWeight, layer.intermediateBias, I, inner.data());
        for (std::size_t i = 0; i < L * I; ++i) inner[i] = gelu(inner[i]);
        linear(inner.data(), L, I, layer.outputWeight, layer.outputBias, H, scratch.data());
        for (std::size_t i = 0; i < L * H; ++i) x[i] += scratch[i];
        layerNorm(x.data(), L, H, layer.outputNormWeight, layer.outputNormBias);
    }

    std::vector<float> pooled(H, 0.0f);
    for (std::size_t t = 0; t < L; ++t)
        for (std::size_t k = 0; k < H; ++k) pooled[k] += x[t * H + k];
    double squares = 0;
    for (auto& value : pooled) {
        value /= static_cast<float>(L);
        squares += static_cast<double>(value) * value;
    }
    const double norm = std::sqrt(squares);
    if (norm > 1e-12)
        for (auto& value : pooled) value = static_cast<float>(value / norm);
    return pooled;
}

}  // namespace ombrel::platform
