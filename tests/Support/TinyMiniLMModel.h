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

/// The same encoder of another shape: `hidden` wide (a multiple of 32), `layers` deep,
/// `intermediate` in the feed-forward.
void writeMiniLMModelOfShape(const std::filesystem::path& folder, std::size_t hidden, std::size_t layers,
                             std::size_t intermediate);

/// The NumPy reference's sentence vectors of each id list (ids without padding), for
/// the model in `folder`.
std::vector<std::vector<double>> referenceMiniLMEmbeddings(const std::filesystem::path& folder,
                                                           const std::vector<std::vector<std::int32_t>>& idLists);

}  // namespace ombrel::test
