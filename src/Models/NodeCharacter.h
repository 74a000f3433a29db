#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace ombrel {

/// The outline character of a topic box or site-node box.
enum class NodeCharacter : int { spiky, wavy, cloud, sketchy, plain };

inline constexpr std::array<NodeCharacter, 5> kAllNodeCharacters = {
    NodeCharacter::spiky, NodeCharacter::wavy, NodeCharacter::cloud, NodeCharacter::sketchy, NodeCharacter::plain};

/// "spiky", "wavy", "cloud", "sketchy" or "plain".
std::string_view rawValue(NodeCharacter character);
/// Matches the raw value exactly (letter case included); no value for any other text.
std::optional<NodeCharacter> nodeCharacterFromRaw(std::string_view raw);

}  // namespace ombrel
