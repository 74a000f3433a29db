/*
 * Turns a node character into its text and back through one shared table, so the two directions
 * agree.
 */
#include "Models/NodeCharacter.h"

#include "Platform/RawValueEnum.h"

namespace ombrel {

namespace {
// Listed in the enumerators' order; a new character needs its text at the same position.
constexpr auto kNodeCharacterRawValues =
    rawValuesInOrder<NodeCharacter>("spiky", "wavy", "cloud", "sketchy", "plain");
}  // namespace

std::string_view rawValue(NodeCharacter character) { return kNodeCharacterRawValues.raw(character); }

std::optional<NodeCharacter> nodeCharacterFromRaw(std::string_view raw) {
    return kNodeCharacterRawValues.fromRaw(raw);
}

}  // namespace ombrel
