#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ombrel::platform {

class SafeTensorsFile;

/// The MiniLM sentence encoder (a BERT encoder: word, position and token-type
/// embeddings; layers of self-attention and a GELU feed-forward block, each followed by
/// a residual LayerNorm), its sentence vector the mean of the last layer's token states
/// under the attention mask, scaled to unit length. Matrix products run on BLAS in
/// single precision. Sizes come from the weights (hidden width, layer count,
/// feed-forward width, vocabulary); heads are `kHeadWidth` wide.
/// Immutable once loaded: any thread may run `embed` at the same time; each call works
/// in buffers of its own and runs on its caller's thread.
class MiniLMModel {
public:
    static constexpr std::size_t kHeadWidth = 32;
    static constexpr float kLayerNormEpsilon = 1e-12f;

    /// Loads the weights of a safetensors file ("embeddings.*", "encoder.layer.N.*",
    /// with or without a "bert." prefix). Throws std::runtime_error with the reason.
    static MiniLMModel load(const SafeTensorsFile& weights);
    static MiniLMModel load(const std::filesystem::path& path);

    MiniLMModel(MiniLMModel&&) noexcept;
    MiniLMModel& operator=(MiniLMModel&&) noexcept;
    ~MiniLMModel();

    std::size_t hiddenSize() const;
    std::size_t layerCount() const;
    std::size_t vocabularySize() const;
    std::size_t maxPositions() const;

    /// The unit-length sentence vector of `inputIds` under `attentionMask` (the two of
    /// equal length; only positions whose mask is 1 take part). Nothing when no position
    /// is on, an id is out of the vocabulary, or there are more tokens than positions.
    std::optional<std::vector<float>> embed(std::span<const std::int32_t> inputIds,
                                            std::span<const std::int32_t> attentionMask) const;

private:
    struct Weights;
    explicit MiniLMModel(std::unique_ptr<Weights> weights);
    std::unique_ptr<Weights> weights_;
};

}  // namespace ombrel::platform
