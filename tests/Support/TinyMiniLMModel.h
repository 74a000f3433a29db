#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ombrel::test {

/// A small sentence encoder of the real architecture (6 layers, 64 wide, two heads of
/// 32) and its vocabulary, written by `tests/Platform/minilm_reference.py` from a fixed
/// seed into `folder` as "model.safetensors" and "vocab.txt". Fails the calling test
/// when the script cannot run (it needs /usr/bin/python3 with NumPy). `realWidth`
/// writes one layer of the real width instead (384, feed-forward 1,536): vectors of the
/// program's size from a file of a few megabytes.
void writeTinyMiniLMModel(const std::filesystem::path& folder, bool realWidth = false);

/// The bag-of-words form of the encoder, of the same shapes: `words` appended to its
/// vocabulary (the vocabulary's own ids stay), each token left by the encoder as its
/// word embedding (orthogonal to the others while the vocabulary is narrower than the
/// width, as it is at the real width), [CLS] and [SEP] embedding as nothing. A
/// one-word text then has a cosine with another text of that word's share of its
/// tokens, and 0 with a text without the word: a word ranks the texts holding it first.
void writeBagOfWordsMiniLMModel(const std::filesystem::path& folder, const std::vector<std::string>& words,
                                bool realWidth = false);

/// The same encoder of another shape: `hidden` wide (a multiple of 32), `layers` deep,
/// `intermediate` in the feed-forward.
void writeMiniLMModelOfShape(const std::filesystem::path& folder, std::size_t hidden, std::size_t layers,
                             std::size_t intermediate);

/// The NumPy reference's sentence vectors of each id list (ids without padding), for
/// the model in `folder`.
std::vector<std::vector<double>> referenceMiniLMEmbeddings(const std::filesystem::path& folder,
                                                           const std::vector<std::vector<std::int32_t>>& idLists);

}  // namespace ombrel::test
