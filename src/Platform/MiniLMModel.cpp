/*
 * Turns token ids into one sentence vector with a BERT encoder whose weights come from a
 * safetensors file. `load` derives the sizes from three tensor shapes, fills `Weights` and packs
 * each layer's query, key and value matrices into one. `embed` drops the masked positions, sums
 * the embeddings into a matrix with a row per token, passes it through the layers in order, then
 * averages the rows and scales the result. Large products go through BLAS, while the small helpers
 * do biases, norms, GELU and softmax in place. The weights are only read after loading, and the
 * working buffers belong to the call.
 */
#include "Platform/MiniLMModel.h"

#include "Platform/BlasLibrary.h"
#include "Platform/SafeTensorsFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace ombrel::platform {

namespace {

// Matrices are row-major with a row per output and a column per input, as `product` expects.
// Packing query, key and value together lets one product compute all three for every token.
struct MiniLMLayerWeights {
    std::vector<float> qkvWeight;  // [3H, H]: query, key, value rows one after the other
    std::vector<float> qkvBias;    // [3H]
    std::vector<float> attentionOutWeight, attentionOutBias;
    std::vector<float> attentionNormWeight, attentionNormBias;
    std::vector<float> intermediateWeight, intermediateBias;  // [I, H]
    std::vector<float> outputWeight, outputBias;              // [H, I]
    std::vector<float> outputNormWeight, outputNormBias;
};

// out[rows × outWidth] = in[rows × inWidth] · weight[outWidth × inWidth]ᵀ (the bias is
// added by the pass that reads the product next).
void product(const float* in, std::size_t rows, std::size_t inWidth, const std::vector<float>& weight,
             std::size_t outWidth, float* out) {
    // With beta 0 the old contents of `out` are ignored, so `embed` can reuse its buffers from
    // layer to layer without clearing them. `in` and `out` must not overlap.
    BlasLibrary::shared().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(rows),
                                static_cast<int>(outWidth), static_cast<int>(inWidth), 1.0f, in,
                                static_cast<int>(inWidth), weight.data(), static_cast<int>(inWidth), 0.0f, out,
                                static_cast<int>(outWidth));
}

// rows[r] += bias, for each row.
void addBias(float* rows, std::size_t count, const std::vector<float>& bias) {
    // The row width is taken from the bias, so its length must equal the spacing of the rows: 3H
    // for the packed projections.
    const std::size_t width = bias.size();
    for (std::size_t r = 0; r < count; ++r)
        for (std::size_t k = 0; k < width; ++k) rows[r * width + k] += bias[k];
}

// The residual connection: x[r] += product[r] + bias, for each row.
void addResidual(float* x, const float* product, std::size_t count, const std::vector<float>& bias) {
    const std::size_t width = bias.size();
    for (std::size_t r = 0; r < count; ++r)
        for (std::size_t k = 0; k < width; ++k) x[r * width + k] += product[r * width + k] + bias[k];
}

// Brings each row to mean 0 and variance 1, then scales by `gamma` and shifts by `beta`. The sums
// run in double to limit rounding over a wide row, and the variance divides by `width`, not
// `width` - 1. The row {1, 3} has mean 2 and variance 1, so it becomes {-1, 1} before `gamma` and
// `beta`.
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
        // The epsilon keeps a constant row finite: variance 0 gives a scale of about 1e6, which
        // multiplies differences of 0, and the row becomes `beta`.
        const double scale = 1.0 / std::sqrt(variance + MiniLMModel::kLayerNormEpsilon);
        for (std::size_t k = 0; k < width; ++k)
            row[k] = static_cast<float>((row[k] - mean) * scale) * gamma[k] + beta[k];
    }
}

// Four floats at a time, with the compiler's vector extensions: SSE2 or NEON, both in
// every baseline this builds for, so no run-time dispatch.
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = std::int32_t __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 4;

// `memcpy` accepts any address, whereas reading through a `Floats4*` would need 16-byte alignment,
// which a row inside a `std::vector<float>` need not have.
Floats4 load4(const float* from) {
    Floats4 v;
    std::memcpy(&v, from, sizeof v);
    return v;
}
void store4(float* to, Floats4 v) { std::memcpy(to, &v, sizeof v); }
Floats4 splat4(float value) { return Floats4{} + value; }
// The comparison gives a mask per lane and `?:` picks each lane by itself. If either value is NaN
// the comparison is false and `b` is taken.
Floats4 min4(Floats4 a, Floats4 b) { return a < b ? a : b; }
Floats4 max4(Floats4 a, Floats4 b) { return a > b ? a : b; }

// erf to a few units in the last place of a float: a rational fit over [-4, 4], where
// erf reaches ±1 in single precision.
Floats4 erf4(Floats4 a) {
    const Floats4 x = max4(min4(a, splat4(4.0f)), splat4(-4.0f));
    const Floats4 x2 = x * x;
    Floats4 p = x2 * -2.72614225801306e-10f + 2.77068142495902e-08f;
    p = x2 * p + -2.10102402082508e-06f;
    p = x2 * p + -5.69250639462346e-05f;
    p = x2 * p + -7.34990630326855e-04f;
    p = x2 * p + -2.95459980854025e-03f;
    p = x2 * p + -1.60960333262415e-02f;
    // Both polynomials are in x², and only the numerator is multiplied by x, so the result is odd,
    // as erf is. Near 0 the quotient tends to x · 0.0160960 / 0.0142647, about 1.1284·x, which
    // matches erf's slope of 2/√π.
    p = x * p;
    Floats4 q = x2 * -1.45660718464996e-05f + -2.13374055278905e-04f;
    q = x2 * q + -1.68282697438203e-03f;
    q = x2 * q + -7.37332916720468e-03f;
    q = x2 * q + -1.42647390514189e-02f;
    return p / q;
}

// e^x to about one unit in the last place: x = n·ln 2 + r, a polynomial for e^r, n put
// in the exponent bits. Clamped to the normal floats (a softmax's smallest terms then
// read as e^-87 instead of less: nothing next to its largest, which is 1).
Floats4 exp4(Floats4 x) {
    x = max4(min4(x, splat4(88.3762626647949f)), splat4(-87.3365447504f));
    // Adding a half before the floor rounds x / ln 2 to the nearest integer, which keeps r within
    // about ±0.35. For x = -2, `fx` is about -2.385; truncation gives -2, which is greater than
    // `fx`, so n becomes -3 and r is -2 + 3 · 0.6931, about 0.079.
    const Floats4 fx = x * 1.44269504088896341f + 0.5f;
    Ints4 n = __builtin_convertvector(fx, Ints4);
    n = n + (__builtin_convertvector(n, Floats4) > fx);  // truncation to floor: true is -1
    const Floats4 nf = __builtin_convertvector(n, Floats4);
    // ln 2 is subtracted in two parts. 0.693359375 has so few significant bits that n times it is
    // exact in a float, and the second constant corrects the small excess. A single step with a
    // rounded ln 2 would lose the low digits of r.
    x = x - nf * 0.693359375f;
    x = x - nf * -2.12194440e-4f;
    Floats4 y = x * 1.9875691500e-4f + 1.3981999507e-3f;
    y = y * x + 8.3334519073e-3f;
    y = y * x + 4.1665795894e-2f;
    y = y * x + 1.6666665459e-1f;
    y = y * x + 5.0000001201e-1f;
    y = y * x * x + x + 1.0f;
    // Puts n + 127 into the exponent field, which builds 2^n directly: n = -3 gives 124 << 23,
    // read back as 0.125. The lower clamp holds n at -126 or above, so the field does not drop to
    // 0.
    const Ints4 bits = (n + 127) << 23;
    Floats4 scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return y * scale;
}

// x·Φ(x) of each row plus the bias, in place; a row's tail goes through the same
// four-wide code.
void biasGeluInPlace(float* rows, std::size_t count, const std::vector<float>& bias) {
    const std::size_t width = bias.size(), whole = width - width % kLanes;
    // Φ(x) is (1 + erf(x / √2)) / 2, and 0.7071 is 1 / √2. For x = 1 this gives 0.5 · (1 +
    // 0.6827), about 0.841.
    auto apply = [](Floats4 x) { return x * 0.5f * (1.0f + erf4(x * 0.70710678118654752f)); };
    for (std::size_t r = 0; r < count; ++r) {
        float* row = rows + r * width;
        for (std::size_t k = 0; k < whole; k += kLanes) store4(row + k, apply(load4(row + k) + load4(bias.data() + k)));
        if (whole == width) continue;
        // Loading four floats at the end of a row would reach into the next row, or past the
        // buffer on the last one. With width 10, `whole` is 8 and two values go through `tail`;
        // its spare lanes are not copied back.
        float tail[kLanes] = {};
        for (std::size_t k = whole; k < width; ++k) tail[k - whole] = row[k] + bias[k];
        store4(tail, apply(load4(tail)));
        std::copy(tail, tail + (width - whole), row + whole);
    }
}

// The row's softmax in place.
void softmaxInPlace(float* row, std::size_t count) {
    // Subtracting the largest score leaves the softmax unchanged but keeps the exponents at 0 or
    // below, so nothing overflows and the sum cannot be 0. {1000, 1001} becomes e^-1 and 1, then
    // about 0.269 and 0.731. `count` must be at least 1, since the maximum of an empty row cannot
    // be read.
    const float top = *std::max_element(row, row + count);
    const std::size_t whole = count - count % kLanes;
    Floats4 sums{};
    for (std::size_t c = 0; c < whole; c += kLanes) {
        const Floats4 e = exp4(load4(row + c) - top);
        store4(row + c, e);
        sums += e;
    }
    float sum = sums[0] + sums[1] + sums[2] + sums[3];
    if (whole < count) {
        float tail[kLanes];
        std::fill(tail, tail + kLanes, top - 1000.0f);  // lanes past the row give 0 (as e^-87)
        std::copy(row + whole, row + count, tail);
        const Floats4 e = exp4(load4(tail) - top);
        // Stores and sums only the lanes that belong to the row; the padding lanes enter neither.
        for (std::size_t c = whole; c < count; ++c) sum += (row[c] = e[c - whole]);
    }
    const float inverse = 1.0f / sum;
    for (std::size_t c = 0; c < count; ++c) row[c] *= inverse;
}

}  // namespace

// The embedding tables are row-major with `hidden` floats per row, so the row of an id or position
// starts at its index times `hidden`. `embed` checks both indexes against `vocabulary` and
// `positions` before it reads.
struct MiniLMModel::Weights {
    std::size_t hidden = 0, intermediate = 0, vocabulary = 0, positions = 0;
    std::vector<float> wordEmbeddings, positionEmbeddings, tokenTypeEmbedding;  // type 0's row only
    std::vector<float> embeddingNormWeight, embeddingNormBias;
    std::vector<MiniLMLayerWeights> layers;
};

MiniLMModel::MiniLMModel(std::unique_ptr<Weights> weights) : weights_(std::move(weights)) {}
// The special members are defined here because `std::unique_ptr` needs the complete `Weights` to
// destroy it. A moved-from model holds a null pointer: it may be destroyed or assigned to, but its
// size getters and `embed` would dereference null.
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
    // The plain name wins when both are present. The chosen prefix then applies to every tensor,
    // so a file that mixes the two styles is not supported.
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
    // H must divide evenly into heads, as a remainder would leave columns that no head fills; 384
    // gives 12 heads of 32. The upper bounds also keep widths such as 3H well inside the `int`
    // that BLAS takes.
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
    // Every token is given type 0, so the input is treated as one segment and the other rows are
    // not kept.
    weights->tokenTypeEmbedding.assign(typeRows.begin(), typeRows.begin() + static_cast<std::ptrdiff_t>(H));
    weights->embeddingNormWeight = tensor("embeddings.LayerNorm.weight", {H});
    weights->embeddingNormBias = tensor("embeddings.LayerNorm.bias", {H});

    // Layers are counted from 0 up to the first missing query weight, so any layer numbered after
    // a gap is ignored. Up to 64 layers are accepted.
    for (std::size_t n = 0; file.find(prefix + "encoder.layer." + std::to_string(n) + ".attention.self.query.weight"); ++n) {
        if (n >= 64) throw std::runtime_error("too many layers");
        const std::string layer = "encoder.layer." + std::to_string(n) + ".";
        MiniLMLayerWeights w;
        // The order matters: `embed` finds query, key and value at columns 0, H and 2H of the
        // packed product.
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
        // Ids at masked positions are not checked, so padding may hold any value. The limit
        // applies to the original index, not to the number of tokens kept: the mask {1, 0, 1}
        // keeps indexes 0 and 2, and the second token uses the embedding of position 2.
        if (inputIds[i] < 0 || static_cast<std::size_t>(inputIds[i]) >= w.vocabulary || i >= w.positions)
            return std::nullopt;
        positions.push_back(i);
    }
    const std::size_t L = positions.size();
    if (L == 0) return std::nullopt;
    const std::size_t H = w.hidden, I = w.intermediate, heads = H / kHeadWidth;

    // Allocated once per call and reused by each layer. `scores` grows with the square of the
    // token count: 512 tokens need 262,144 floats, or 1 MiB.
    std::vector<float> x(L * H), qkv(L * 3 * H), context(L * H), scratch(L * std::max(H, I)), scores(L * L);
    for (std::size_t t = 0; t < L; ++t) {
        const float* token = w.wordEmbeddings.data() + static_cast<std::size_t>(inputIds[positions[t]]) * H;
        const float* place = w.positionEmbeddings.data() + positions[t] * H;
        for (std::size_t k = 0; k < H; ++k) x[t * H + k] = token[k] + place[k] + w.tokenTypeEmbedding[k];
    }
    layerNorm(x.data(), L, H, w.embeddingNormWeight, w.embeddingNormBias);

    // Passed to BLAS as the factor of the score product, so dividing by √32 needs no pass of its
    // own.
    const float scale = 1.0f / std::sqrt(static_cast<float>(kHeadWidth));
    const int n = static_cast<int>(L), d = static_cast<int>(kHeadWidth), stride = static_cast<int>(3 * H);
    const auto sgemm = BlasLibrary::shared().sgemm;
    for (const auto& layer : w.layers) {
        product(x.data(), L, H, layer.qkvWeight, 3 * H, qkv.data());
        addBias(qkv.data(), L, layer.qkvBias);
        for (std::size_t h = 0; h < heads; ++h) {
            // A head's share is addressed in place: the pointer selects its first column and the
            // stride of 3H steps to the next token, so nothing is copied. With H = 384, head 2
            // starts at column 64 for the query, 448 for the key and 832 for the value.
            const float* q = qkv.data() + h * kHeadWidth;
            const float* k = qkv.data() + H + h * kHeadWidth;
            const float* v = qkv.data() + 2 * H + h * kHeadWidth;
            sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, n, d, scale, q, stride, k, stride, 0.0f, scores.data(),
                  n);
            // Row r now holds token r's scores against all the kept tokens, and the softmax turns
            // them into weights that sum to 1. No mask is needed, as padding was left out at the
            // start.
            for (std::size_t r = 0; r < L; ++r) softmaxInPlace(scores.data() + r * L, L);
            // Each head writes its own 32 columns of `context`, and together the heads fill all H,
            // so nothing is left over from the layer before.
            sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, d, n, 1.0f, scores.data(), n, v, stride, 0.0f,
                  context.data() + h * kHeadWidth, static_cast<int>(H));
        }
        product(context.data(), L, H, layer.attentionOutWeight, H, scratch.data());
        // The norm follows the residual sum, as in BERT; weights trained for this order would give
        // wrong states with the two swapped.
        addResidual(x.data(), scratch.data(), L, layer.attentionOutBias);
        layerNorm(x.data(), L, H, layer.attentionNormWeight, layer.attentionNormBias);

        std::vector<float>& inner = qkv;  // L × 3H holds L × I when I ≤ 3H; sized below otherwise
        // Attention has finished with `qkv`, so its memory can be overwritten. With H = 384 and I
        // = 1536, L × 1152 is too small and the buffer grows in the first layer, then keeps that
        // size. Growing may move it, which is why the head pointers are taken afresh in each
        // layer.
        if (inner.size() < L * I) inner.resize(L * I);
        product(x.data(), L, H, layer.intermediateWeight, I, inner.data());
        biasGeluInPlace(inner.data(), L, layer.intermediateBias);
        product(inner.data(), L, I, layer.outputWeight, H, scratch.data());
        addResidual(x.data(), scratch.data(), L, layer.outputBias);
        layerNorm(x.data(), L, H, layer.outputNormWeight, layer.outputNormBias);
    }

    std::vector<float> pooled(H, 0.0f);
    for (std::size_t t = 0; t < L; ++t)
        for (std::size_t k = 0; k < H; ++k) pooled[k] += x[t * H + k];
    double squares = 0;
    for (auto& value : pooled) {
        // L counts only the kept tokens and is at least 1 here, so padding does not dilute the
        // mean.
        value /= static_cast<float>(L);
        squares += static_cast<double>(value) * value;
    }
    const double norm = std::sqrt(squares);
    // A mean of almost zero length has no usable direction and is returned unscaled, which avoids
    // dividing by 0. Otherwise {3, 4} has norm 5 and becomes {0.6, 0.8}.
    if (norm > 1e-12)
        for (auto& value : pooled) value = static_cast<float>(value / norm);
    return pooled;
}

}  // namespace ombrel::platform
