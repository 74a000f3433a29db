// The sentence embedder and the page-vector search (`make bench`).
//
// BM_MiniLMEmbed128Tokens: one 128-token text through the encoder of the real shape
// (all-MiniLM-L6-v2: 30,522 × 384 embeddings, 6 layers, 12 heads, feed-forward 1,536),
// random weights made here; BM_MiniLMBlasFloor: the same matrix products done by BLAS
// alone, nothing around them. Both on one core (the serial OpenBLAS); each names the
// processor kernel OpenBLAS ran (`OPENBLAS_CORETYPE` forces one, see `make bench`).
// BM_PageVectorTopMatches100k: the cache's ranking of 100,000 normalised 384-float rows
// for one query (the matrix built, the database unchanged); BM_PageVectorMatrixReadFloor:
// reading that matrix once.
#include "Database/PageEmbeddingCache.h"
#include "Platform/MiniLMModel.h"
#include "Platform/SafeTensorsFile.h"
#include "Platform/VectorMath.h"

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <nlohmann/json.hpp>

#include <map>
#include <random>

using namespace ombrel;

namespace {

constexpr std::size_t kHidden = 384, kLayers = 6, kIntermediate = 1536, kVocabulary = 30522, kPositions = 512;
constexpr std::size_t kTokens = 128;

// Builds a safetensors file in memory: an 8-byte header length, the JSON header, then the raw
// floats. The fixed seed gives the same weights on each run with the same standard library.
std::string realShapeWeights() {
    std::mt19937 random(11);
    std::normal_distribution<float> normal(0.0f, 0.05f);
    // The map sorts by name, and that order, not the order of insertion, decides which random
    // values a tensor gets and where its data lies.
    std::map<std::string, std::vector<std::size_t>> shapes = {
        {"embeddings.word_embeddings.weight", {kVocabulary, kHidden}},
        {"embeddings.position_embeddings.weight", {kPositions, kHidden}},
        {"embeddings.token_type_embeddings.weight", {2, kHidden}},
        {"embeddings.LayerNorm.weight", {kHidden}},
        {"embeddings.LayerNorm.bias", {kHidden}},
    };
    for (std::size_t n = 0; n < kLayers; ++n) {
        const std::string p = "encoder.layer." + std::to_string(n) + ".";
        for (const char* part : {"query", "key", "value"}) {
            shapes[p + "attention.self." + part + ".weight"] = {kHidden, kHidden};
            shapes[p + "attention.self." + part + ".bias"] = {kHidden};
        }
        shapes[p + "attention.output.dense.weight"] = {kHidden, kHidden};
        shapes[p + "attention.output.dense.bias"] = {kHidden};
        shapes[p + "attention.output.LayerNorm.weight"] = {kHidden};
        shapes[p + "attention.output.LayerNorm.bias"] = {kHidden};
        // Shapes are output size first, then input size: this layer widens 384 to 1,536 and
        // `output.dense` brings it back.
        shapes[p + "intermediate.dense.weight"] = {kIntermediate, kHidden};
        shapes[p + "intermediate.dense.bias"] = {kIntermediate};
        shapes[p + "output.dense.weight"] = {kHidden, kIntermediate};
        shapes[p + "output.dense.bias"] = {kHidden};
        shapes[p + "output.LayerNorm.weight"] = {kHidden};
        shapes[p + "output.LayerNorm.bias"] = {kHidden};
    }
    nlohmann::json header = nlohmann::json::object();
    std::string data;
    for (const auto& [name, shape] : shapes) {
        std::size_t count = 1;
        for (auto d : shape) count *= d;
        std::vector<float> values(count);
        for (auto& v : values) v = normal(random);
        // Offsets count from the start of the data, not of the file, so they must be taken before
        // the append below. The first tensor, with 384 floats, spans 0 to 1536 and the next one
        // starts at 1536.
        header[name] = {{"dtype", "F32"}, {"shape", shape}, {"data_offsets", {data.size(), data.size() + count * 4}}};
        data.append(reinterpret_cast<const char*>(values.data()), count * 4);
    }
    const std::string text = header.dump();
    std::string bytes(8, '\0');
    // The length is stored lowest byte first, whatever the machine's own order: 300 becomes 2C 01
    // and six zero bytes.
    for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((text.size() >> (8 * i)) & 0xFF);
    return bytes + text + data;
}

const platform::MiniLMModel& realShapeModel() {
    // Generated and parsed once, on the first call, which the benchmark makes before its timed
    // loop.
    static const platform::MiniLMModel model =
        platform::MiniLMModel::load(platform::SafeTensorsFile::parse(realShapeWeights()));
    return model;
}

void BM_MiniLMEmbed128Tokens(benchmark::State& state) {
    const auto& model = realShapeModel();
    std::vector<std::int32_t> ids(kTokens), mask(kTokens, 1);
    // Ids run from 1000 to 5699 in steps of 37: all distinct and below the vocabulary's 30,522.
    // The mask is all ones, so no token is padding.
    for (std::size_t i = 0; i < kTokens; ++i) ids[i] = static_cast<std::int32_t>(1000 + i * 37);
    for (auto _ : state) benchmark::DoNotOptimize(model.embed(ids, mask));
    state.SetLabel("BLAS kernel " + platform::blasCoreName());
}
BENCHMARK(BM_MiniLMEmbed128Tokens)->Unit(benchmark::kMillisecond);

void BM_MiniLMBlasFloor(benchmark::State& state) {
    // All buffers are allocated before the loop, so only the products are timed.
    std::vector<float> x(kTokens * kHidden, 0.5f), qkv(kTokens * 3 * kHidden), wide(kTokens * kIntermediate),
        out(kTokens * kHidden), scores(kTokens * kTokens);
    std::vector<float> wQkv(3 * kHidden * kHidden, 0.01f), wOut(kHidden * kHidden, 0.01f),
        wIn(kIntermediate * kHidden, 0.01f), wDown(kHidden * kIntermediate, 0.01f);
    // `d` is the width of one head, 384 / 12 = 32. `stride` is 1,152 because a row of `qkv` holds
    // query, key and value side by side.
    const int n = kTokens, h = kHidden, i = kIntermediate, d = 32, stride = 3 * kHidden;
    for (auto _ : state) {
        for (std::size_t layer = 0; layer < kLayers; ++layer) {
            // One product makes all three projections. Beta is 0 here and below, so each output is
            // overwritten and its old content is not read.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, 3 * h, h, 1, x.data(), h, wQkv.data(), h, 0,
                        qkv.data(), 3 * h);
            for (int head = 0; head < h / d; ++head) {
                // Query times key for one head, taken in place as column slices of `qkv`. Head 2
                // reads query columns 64 to 95 and key columns 448 to 479.
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, n, d, 1, qkv.data() + head * d, stride,
                            qkv.data() + h + head * d, stride, 0, scores.data(), n);
                // The 128 × 128 scores weight the value columns, 832 to 863 for head 2, and the
                // result fills columns 64 to 95 of `out`. The twelve heads together fill its whole
                // width.
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, d, n, 1, scores.data(), n,
                            qkv.data() + 2 * h + head * d, stride, 0, out.data() + head * d, h);
            }
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, h, h, 1, out.data(), h, wOut.data(), h, 0,
                        x.data(), h);
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, i, h, 1, x.data(), h, wIn.data(), h, 0,
                        wide.data(), i);
            // The result lands back in `x`, which is the next layer's input, so the layers can't
            // be reordered or run side by side.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, h, i, 1, wide.data(), i, wDown.data(), i, 0,
                        x.data(), h);
        }
        benchmark::DoNotOptimize(x.data());
    }
    state.SetLabel("BLAS kernel " + platform::blasCoreName());
}
BENCHMARK(BM_MiniLMBlasFloor)->Unit(benchmark::kMillisecond);

constexpr std::size_t kPages = 100000;

struct HundredThousandVectors {
    PageEmbeddingCache cache;
    std::vector<float> query;
    std::vector<Uuid> ids;
    // Keeps the source vectors outside the cache, standing in for the database that the loaders
    // would read.
    std::unordered_map<Uuid, std::vector<float>> vectors;
    HundredThousandVectors() {
        std::mt19937 random(5);
        std::normal_distribution<float> normal;
        for (std::size_t p = 0; p < kPages; ++p) {
            ids.push_back(Uuid::random());
            std::vector<float> v(kHidden);
            for (auto& x : v) x = normal(random);
            vectors.emplace(ids.back(), std::move(v));
        }
        query.resize(kHidden);
        for (auto& x : query) x = normal(random);
        // reconcileLocked works on the cache's shared state, so the lock is taken first. It is
        // held to the end of the constructor.
        std::lock_guard lock(cache.lock());
        // The 1 matches the value the ranking benchmark passes to topMatches; the two must stay
        // equal for the matrix built here to be reused.
        cache.reconcileLocked(1, attributes(), loader());
    }
    PageEmbeddingCache::AttributeLoader attributes() const {
        // The lambda keeps `this`, so it must not outlive the object or see it moved. The same
        // holds for loader(); the static instance below meets both.
        return [this] {
            std::vector<PageEmbeddingCache::AttributeRow> rows;
            for (const auto& id : ids) rows.push_back({id, 1, false});
            return rows;
        };
    }
    PageEmbeddingCache::VectorLoader loader() const {
        return [this](const std::vector<Uuid>& wanted) {
            std::unordered_map<Uuid, std::vector<float>> out;
            // Hands out copies. at() throws for an id that `ids` never held, so a wrong request
            // fails loudly instead of giving an empty vector.
            for (const auto& id : wanted) out.emplace(id, vectors.at(id));
            return out;
        };
    }
};

HundredThousandVectors& hundredThousandVectors() {
    // Built on the first call, before either benchmark's timed loop, and shared by both. Callers
    // must take it by reference.
    static HundredThousandVectors vectors;
    return vectors;
}

void BM_PageVectorTopMatches100k(benchmark::State& state) {
    auto& v = hundredThousandVectors();
    for (auto _ : state)
        benchmark::DoNotOptimize(v.cache.topMatches(v.query, 20, false, std::nullopt, 1, v.attributes(), v.loader()));
}
BENCHMARK(BM_PageVectorTopMatches100k)->Unit(benchmark::kMillisecond);

void BM_PageVectorMatrixReadFloor(benchmark::State& state) {
    auto& v = hundredThousandVectors();
    // Held for the whole run, since `matrix` points into the cache's own storage and a rebuild
    // could move it.
    std::lock_guard lock(v.cache.lock());
    const std::size_t rows = v.cache.rowCountLocked();
    const float* matrix = v.cache.rowLocked(0).data();  // rows are one contiguous block
    // With all 100,000 rows present this is 38,400,000 floats, about 154 MB, so the pass has to go
    // out to main memory on caches smaller than that.
    const std::size_t count = rows * kHidden;
    for (auto _ : state) {
        // Sixteen independent sums: one pass at the speed of memory, not of an add chain.
        float lanes[16] = {};
        // The bound would leave out a tail of fewer than 16 floats, but 384 is a multiple of 16,
        // so there is none.
        for (std::size_t i = 0; i + 16 <= count; i += 16)
            for (std::size_t k = 0; k < 16; ++k) lanes[k] += matrix[i + k];
        benchmark::DoNotOptimize(lanes);
    }
}
BENCHMARK(BM_PageVectorMatrixReadFloor)->Unit(benchmark::kMillisecond);

}  // namespace
