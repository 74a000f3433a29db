#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ombrel::platform {

/// Decoders of the formats other browsers keep their data in: property lists (libplist)
/// and raw LZ4 blocks (liblz4). Pure functions of the bytes given; any thread. Every
/// input is a file another program wrote, so each is bounded and a damaged one gives
/// nothing.
namespace ImportFileDecoders {

/// A property list of either encoding (XML or binary) as JSON: dictionaries become
/// objects, arrays arrays, strings, Booleans, integers and reals themselves; dates,
/// data, UIDs and anything nested deeper than `kMaxPropertyListDepth` become null.
/// None when the bytes are no property list (empty bytes included).
std::optional<nlohmann::json> propertyList(std::string_view bytes);
inline constexpr int kMaxPropertyListDepth = 256;

/// The content of one raw LZ4 block (no frame header) that decodes to exactly
/// `decodedSize` bytes; none when it decodes to another length or not at all.
std::optional<std::string> lz4Block(std::string_view block, std::size_t decodedSize);

}  // namespace ImportFileDecoders

}  // namespace ombrel::platform
