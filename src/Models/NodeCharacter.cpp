#include "Models/NodeCharacter.h"

namespace ombrel {

std::string_view rawValue(NodeCharacter character) {
    switch (character) {
        case NodeCharacter::spiky: return "spiky";
        case NodeCharacter::wavy: return "wavy";
        case NodeCharacter::cloud: return "cloud";
        case NodeCharacter::sketchy: return "sketchy";
        case NodeCharacter::plain: return "plain";
    }
    return "plain";
}

std::optional<NodeCharacter> nodeCharacterFromRaw(std::string_view raw) {
    for (const auto c : kAllNodeCharacters)
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

}  // namespace ombrel
